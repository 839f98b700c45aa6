#pragma once
// The stylus verification report: a plain-text file with CR LF line ends, tab-separated "%f"
// numbers, and its default name "TipVer__<day><English month><year>_<hhmmss>.txt".
#include <ctime>
#include <string>
#include <vector>

#include "TVNSVII/TVNVectors.h"

namespace TVNSVII {

struct VerifyReportData {
    std::string tipName;
    std::vector<D_VECTOR3> smrPositions;  // every SMR measured in this opening, full precision
    D_VECTOR3 reference;
    double azimuth = 0.0, elevation = 0.0;  // of the reference's SMR entry; 0 when it has none
    std::vector<D_VECTOR3> deltas;          // reference minus tip, per verification point
    std::vector<double> deltaLengths;
    std::vector<D_VECTOR8> attitudes;       // pitch, yaw, roll, encoder yaw, encoder roll, 0, 0, 0
    std::vector<double> tipDistances;       // |tip| per verification point
};

// The population deviation sqrt(sum (d - mean)^2 / n) of the tip distances; 0 without any.
double DistanceDeviation(const std::vector<double>& distances);
std::string VerifyReportText(const VerifyReportData& data);
// Month names are the C locale's, whatever locale the process runs in.
std::string VerifyReportName(const std::tm& local);

}  // namespace TVNSVII
