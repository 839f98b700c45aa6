#include "sim/accessories/ScanningProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNSVIITypes.h"

namespace sim::accessories {

namespace {

constexpr uint8_t kButtonReleased = 0x01;
constexpr double kGravityMmS2 = 9806.65;

int16_t Word(int raw) {
    return int16_t(std::clamp(raw, int(std::numeric_limits<int16_t>::min()), int(std::numeric_limits<int16_t>::max())));
}

}  // namespace

ScanningProbe::ScanningProbe(const Family& family, int32_t id, bool nexilFile, bool hasYawEncoder)
    : HandAccessory(family, id, {}), nexilFile_(nexilFile), hasYawEncoder_(hasYawEncoder) {}

bool ScanningProbe::load(const std::filesystem::path& folder, std::string* error) {
    ProbePrmReader reader;
    const int code = reader.LoadPrmFile(folder.string().c_str(), accessoryId(), nexilFile_);
    if (code != 0) {
        if (error) *error = "cannot read the probe file of " + std::to_string(accessoryId()) + " in " + folder.string() +
                            " (" + std::to_string(code) + ")";
        return false;
    }
    ProbeCompensationTables tables;
    tables.yawColumn1 = reader.yawEncoder.column1;
    tables.yawColumn2 = reader.yawEncoder.column2;
    for (int k = 0; k < ProbeCompensation::kLevelAngles; ++k) {
        tables.levels[k].rawBits = reader.levels[k].rawBits;
        tables.levels[k].angles = reader.levels[k].angles;
        tables.levels[k].conversionFactor = reader.levels[k].conversionFactor;
    }
    tables.correction2D = reader.correction2D;
    compensation_ = std::make_unique<ProbeCompensation>(tables);
    for (size_t k = 0; k < 3 && k < reader.levelVectors.size(); ++k) {
        const auto& row = reader.levelVectors[k];
        if (row.size() < 3) continue;
        const double n = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        if (n > 0.0) levelAxes_[k] = {row[0] / n, row[1] / n, row[2] / n};
    }
    const int current = reader.getCurrentStylusIndex();
    if (current >= 0 && size_t(current) < reader.stylusList.size()) {
        const TVNSVII::CTipOffset& s = reader.stylusList[size_t(current)];
        motion().setStylusOffset({s.x, s.y, s.z});
    }
    return true;
}

void ScanningProbe::writeFields(const Reading& r, const TrackerTruth& truth, TCKRTDATA& frame) {
    const Rotation toProbe = Transposed(r.rotation);
    const Vec3 beam = BeamDirection(truth.azimuthDeg, truth.elevationDeg);
    const Vec3 back = Apply(toProbe, {-beam[0], -beam[1], -beam[2]});
    frame.kv3CentroidX = frame.kv3CentroidY = 0.0f;
    if (r.onBeam && back[0] > 0.0) {
        const double yaw2D = std::atan(back[1] / back[0]) * kRadToDeg;
        const double pitch2D = std::atan(back[2] / back[0]) * kRadToDeg;
        double camX = 0.0, camY = 0.0;
        compensation_->CentroidFrom2DAngles(pitch2D, yaw2D, camX, camY);
        frame.kv3CentroidX = float(camX);
        frame.kv3CentroidY = float(camY);
    }
    frame.kv3CameraIntensity = r.onBeam ? kCameraIntensityOnBeam : 0;

    const Vec3 up = Apply(toProbe, {0.0, 0.0, 1.0});
    for (int k = 0; k < 3; ++k) {
        const Vec3& a = levelAxes_[k];
        const double elevation = std::asin(std::clamp(up[0] * a[0] + up[1] * a[1] + up[2] * a[2], -1.0, 1.0)) * kRadToDeg;
        frame.probeLevel[k] = Word(compensation_->LevelRawFromAngle(k, elevation));
    }
    frame.probeEncoder = hasYawEncoder_ ? compensation_->EncoderRawFromYaw(float(AnglesFromRotation(r.rotation).yaw)) : 0.0f;
    for (TCKGYRODATA& g : frame.gyro) {
        g = TCKGYRODATA{};
        for (int i = 0; i < 3; ++i) g.acceleration[i] = float(up[i] * kGravityMmS2);
        g.temperature = kGyroTemperature;
    }
    frame.gyro[1].temperature = int16_t(r.stylus);  // the stylus id pair shares its word
    frame.kv3Status[0] = r.encoderStatus;
    frame.kv3ButtonByte = r.pressed ? 0 : kButtonReleased;
    frame.probeSampleCounter = r.counter;
    frame.cameraFrameCounter = r.frameCounter;
    frame.probeScanState = r.scanMode;
}

Ql3Probe::Ql3Probe(int32_t id)
    : ScanningProbe({TVNSVII::TVN_PROBE_QL3, 8, ProbeMotion::Facing::Tracker, kScanStopped}, id, false, true) {}

Nx2Probe::Nx2Probe(int32_t id)
    : ScanningProbe({TVNSVII::TVN_PROBE_NX2, 9, ProbeMotion::Facing::Tracker, kScanStopped}, id, true, false) {}

}  // namespace sim::accessories
