/*
 * Turns the results of an accessory verification into a tab-separated text report and a
 * time-stamped file name. VerifyReportText assembles the sections in order through Add and ends
 * with the spread that DistanceDeviation computes; nothing is written to disk here.
 */
#include "dialogs/VerifyReport.h"

#include <cmath>
#include <cstdio>

namespace TVNSVII {

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

template <typename... Args> void Add(std::string& out, const char* format, Args... args) {
    char line[512];
    // snprintf returns the length the full text would have had, so a 600-character line is cut to
    // the 511 that fit; an error, returned as a negative number, adds nothing.
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1);
}

double Length(const D_VECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Divides by n, not n - 1: distances 1 and 3 have mean 2 and squares summing to 2, which gives 1.
// An empty list gives 0.
double DistanceDeviation(const std::vector<double>& distances) {
    if (distances.empty()) return 0.0;
    const double n = double(distances.size());
    double sum = 0.0;
    for (const double d : distances) sum += d;
    const double mean = sum / n;
    double squares = 0.0;
    for (const double d : distances) squares += (d - mean) * (d - mean);
    return std::sqrt(squares / n);
}

// The layout's "\n" are written as the text mode writes them: CR LF.
std::string VerifyReportText(const VerifyReportData& data) {
    std::string out;
    Add(out, "Accessory Name : %s\r\n\r\n", data.tipName.c_str());
    out += "SMR data\r\nX\tY\tZ\tDistance\r\n";
    for (const D_VECTOR3& p : data.smrPositions) Add(out, "%f\t%f\t%f\t%f\r\n", p.x, p.y, p.z, Length(p));
    out += "\r\n\r\nSMR Reference data:\r\nX:\t\tY:\t\tZ:\t\tAzimuth:\tElevation:\r\n";
    Add(out, "%f\t%f\t%f\t%f\t%f\r\n\r\n", data.reference.x, data.reference.y, data.reference.z, data.azimuth,
        data.elevation);
    out += "Accessory Delta Value:\r\n";
    out += "Delta X:\tDelta Y:\tDelta Z;\tDelta Mag:\t  Pitch:\t   Yaw:\t\tEncYaw:\t\tEncRoll\r\n";
    for (std::size_t i = 0; i < data.deltas.size(); ++i) {
        const D_VECTOR3& d = data.deltas[i];
        // The deltas set the number of rows. A missing length is computed from the delta, and
        // missing attitudes print as zeros.
        const double length = i < data.deltaLengths.size() ? data.deltaLengths[i] : Length(d);
        const D_VECTOR8 a = i < data.attitudes.size() ? data.attitudes[i] : D_VECTOR8{};
        // The four angle columns take elements 0, 1, 3 and 4; element 2 is not printed.
        Add(out, "%f\t %f\t %f\t %f\t %f\t %f \t%f \t%f\r\n", d.x, d.y, d.z, length, a.v[0], a.v[1], a.v[3], a.v[4]);
    }
    Add(out, "\r\nAccessory distance measure standard deviation:\t%f\r\n", DistanceDeviation(data.tipDistances));
    return out;
}

std::string VerifyReportName(const std::tm& local) {
    // A month outside 0 to 11 falls back to January, which keeps the table lookup in range.
    const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    char name[64];
    std::snprintf(name, sizeof name, "TipVer__%02d%s%04d_%02d%02d%02d.txt", local.tm_mday, kMonths[month],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

}  // namespace TVNSVII
