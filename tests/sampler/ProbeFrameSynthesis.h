#pragma once
// A scanning probe's calibration that every pose can be read back from, and the probe fields of
// a kernel frame that show a chosen pose through the inverses of the probe compensation.
//
// The six level sensors come in opposite pairs: sensors k and k + 3 share the raw level word k,
// so the second of a pair reads the first's table mirrored.
#include <vector>

#include "KVInterface/ProbeCompensation.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "ProbeSynthesis.h"
#include "TVNSVII/TckRtData.h"

namespace posepath_test {

using attitude_test::Matrix3d;

constexpr double kZeroOffset = 0.25, kScale = 1.02;
constexpr uint16_t kVerticalWord = 0x0500;  // the stylus the calibration knows: vertical id 5
constexpr float kStylusOffset[3] = {10.0f, -20.0f, 150.0f};

inline void SetReadableCalibration(ProbePrmReader& reader, int tipWindow, int window) {
    reader.levelVectors.assign(6, {});
    for (int k = 0; k < 6; ++k) {
        const int base = k % 3;
        const double b = -30.0 * base + (k >= 3 ? 180.0 : 0.0);
        reader.levelVectors[size_t(k)] = {20.0 * base, 15.0, -8.0, base % 2 ? 1.5 : -1.0, b, kZeroOffset, kScale};
        prmfile::LevelCalibration& level = reader.levels[k];
        level.rawBits = {-30000.0, 30000.0};
        level.angles = k < 3 ? std::vector<double>{-30.0, 30.0}
                             : std::vector<double>{2 * kZeroOffset + 30.0, 2 * kZeroOffset - 30.0};
    }
    reader.tipAveragingWindow = tipWindow;
    reader.realTimeAveragingWindow = window;
    TVNSVII::CTipOffset stylus;
    stylus.kind = 2;
    stylus.length = 150.0f;
    stylus.x = kStylusOffset[0];
    stylus.y = kStylusOffset[1];
    stylus.z = kStylusOffset[2];
    stylus.setName(u"Down");
    stylus.id = kVerticalWord;
    reader.stylusList.push_back(stylus);
}

// The probe fields of `f` for a probe at `rotation` (probe to tracker) on the beam the head
// angles give: level words, camera centroid, gyro gravity, stylus word, camera intensity on the
// beam, button up.
inline void WriteProbeFields(const Matrix3d& rotation, float azimuth, float elevation,
                             const TVNSVII::ProbeParameters& parameters, const ProbeCompensation& compensation,
                             uint16_t stylusWord, TCKRTDATA& f) {
    attitude_test::Pose pose;
    pose.rotation = rotation;
    pose.azimuth = azimuth;
    pose.elevation = elevation;
    TVNSVII::REALTIME_INFO rt;
    TVNSVII::REALTIMEINFOINTERNAL in;
    attitude_test::synthesise(pose, parameters, rt, in);
    for (int k = 0; k < 3; ++k) f.probeLevel[k] = int16_t(compensation.LevelRawFromAngle(k, in.level[k]));
    double camX, camY;
    compensation.CentroidFrom2DAngles(in.pitch2d, in.yaw2d, camX, camY);
    f.kv3CentroidX = float(camX);
    f.kv3CentroidY = float(camY);
    f.gyro[0] = in.gyro[0];
    f.gyro[1].temperature = int16_t(stylusWord);
    f.kv3CameraIntensity = 900;
    f.kv3ButtonByte = 0x01;
}

}  // namespace posepath_test
