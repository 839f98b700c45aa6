/*
 * Turns a probe's simulated pose into the raw values of a tracker frame. load must succeed before
 * writeFields runs, as it creates the compensation tables and fills the level sensors from the
 * probe file. writeFields then works backwards from true angles, through the compensation, to raw
 * camera, level and encoder values. holdLevels can put fixed level readings in place of the
 * computed ones and has its own lock.
 */
#include "sim/accessories/ScanningProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNSVIITypes.h"

namespace sim::accessories {

namespace {

constexpr uint8_t kButtonReleased = 0x01;
constexpr double kGravityMmS2 = 9806.65;

// Limits the value instead of letting it wrap: 40000 becomes 32767.
int16_t Word(int raw) {
    return int16_t(std::clamp(raw, int(std::numeric_limits<int16_t>::min()), int(std::numeric_limits<int16_t>::max())));
}

}  // namespace

ScanningProbe::ScanningProbe(const Family& family, int32_t id, bool nexilFile, bool hasYawEncoder)
    : HandAccessory(family, id, {}), nexilFile_(nexilFile), hasYawEncoder_(hasYawEncoder) {}

// A file that cannot be read returns before any member is changed.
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
    for (size_t k = 0; k < 3; ++k) {
        static const std::vector<double> kNone;
        const std::vector<double>& row = k < reader.levelVectors.size() ? reader.levelVectors[k] : kNone;
        // Missing or non-finite entries read as 0, so short or absent rows still give a usable
        // sensor.
        const auto at = [&row](size_t i) { return i < row.size() && std::isfinite(row[i]) ? row[i] : 0.0; };
        LevelSensor& sensor = levelSensors_[k];
        const double a = at(3) * kDegToRad, b = at(4) * kDegToRad;
        // The sensor's direction from two angles in degrees; with both at 0 it is the Y axis.
        const Vec3 axis{-std::tan(a) * std::cos(b), std::cos(b), std::sin(b)};
        const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        sensor.axis = n > 0.0 && std::isfinite(n) ? Vec3{axis[0] / n, axis[1] / n, axis[2] / n} : Vec3{0, 1, 0};
        sensor.zeroOffset = at(5);
        sensor.scaleFactor = at(6);
    }
    const int current = reader.getCurrentStylusIndex();
    // Without a valid current stylus the offset stays as it was.
    if (current >= 0 && size_t(current) < reader.stylusList.size()) {
        const TVNSVII::CTipOffset& s = reader.stylusList[size_t(current)];
        motion().setStylusOffset({s.x, s.y, s.z});
    }
    return true;
}

void ScanningProbe::writeFields(const Reading& r, const TrackerTruth& truth, TCKRTDATA& frame) {
    const Rotation toProbe = Transposed(r.rotation);
    // The beam's direction as seen from the probe, whose X axis is its forward side.
    const Vec3 v = Apply(toProbe, BeamDirection(truth.azimuthDeg, truth.elevationDeg));
    frame.kv3CentroidX = frame.kv3CentroidY = 0.0f;
    // The angles come from ratios to v[0], so a beam from behind would look like one from the
    // front. In that case, or off the beam, the centroid stays 0. A direction of (1, 0.1, 0) gives
    // a yaw of about 5.71 degrees and no pitch.
    if (r.onBeam && v[0] > 0.0) {
        const double yaw2D = std::atan(v[1] / v[0]) * kRadToDeg;
        const double pitch2D = std::atan(v[2] / v[0]) * kRadToDeg;
        double camX = 0.0, camY = 0.0;
        compensation_->CentroidFrom2DAngles(pitch2D, yaw2D, camX, camY);
        frame.kv3CentroidX = float(camX);
        frame.kv3CentroidY = float(camY);
    }
    frame.kv3CameraIntensity = r.onBeam ? kCameraIntensityOnBeam : 0;

    const Vec3 down = Apply(toProbe, {0.0, 0.0, -1.0});
    // Copied once under the lock, so the three levels of a frame come from the same set.
    std::optional<std::array<double, 3>> held;
    {
        std::lock_guard<std::mutex> g(heldLock_);
        held = heldLevels_;
    }
    for (int k = 0; k < 3; ++k) {
        const LevelSensor& s = levelSensors_[k];
        // The angle by which the sensor's axis dips below the horizontal. The clamp keeps rounding
        // just past 1 from making asin return NaN.
        const double tilt =
            std::asin(std::clamp(down[0] * s.axis[0] + down[1] * s.axis[1] + down[2] * s.axis[2], -1.0, 1.0)) * kRadToDeg;
        // Held readings replace the whole sum, zero offset included. Otherwise a tilt of 2 with
        // scale factor 0.5 and zero offset 0.1 reads 4.1; a scale factor of 0 leaves only the
        // offset.
        const double reading = held ? (*held)[size_t(k)] : (s.scaleFactor != 0.0 ? tilt / s.scaleFactor : 0.0) + s.zeroOffset;
        frame.probeLevel[k] = Word(compensation_->LevelRawFromAngle(k, reading));
    }
    // The joint stands at one fixed angle, which the QL3 also uses for its scanner pose; the two
    // must agree.
    frame.probeEncoder = hasYawEncoder_ ? compensation_->EncoderRawFromYaw(float(kYawJointDeg)) : 0.0f;
    // For a level probe, down is (0, 0, -1) and gravity falls wholly on the second axis, as +1.
    const Vec3 gravity{down[1], -down[2], down[0]};  // the gyro unit's axes
    for (TCKGYRODATA& g : frame.gyro) {
        // Clears the speeds as well, so fields set by a derived probe must be written after this
        // call.
        g = TCKGYRODATA{};
        for (int i = 0; i < 3; ++i) g.acceleration[i] = float(gravity[i] * kGravityMmS2);
        g.temperature = kGyroTemperature;
    }
    // Must follow the loop, which writes a temperature into this word.
    frame.gyro[1].temperature = int16_t(r.stylus);  // the stylus id pair shares its word
    frame.kv3Status[0] = r.encoderStatus;
    frame.kv3ButtonByte = r.pressed ? 0 : kButtonReleased;
    frame.probeSampleCounter = r.counter;
    frame.cameraFrameCounter = r.frameCounter;
    // The probe triggers itself on each camera frame and the tracker counts the same pulses
    // (the QL3's triggers are its lines).
    if (camerasTrigger()) frame.probeTriggerCounter = frame.trackerTriggerCounter = uint16_t(r.frameCounter);
    frame.probeScanState = r.scanMode;
}

// An empty value returns the levels to those computed from the pose.
void ScanningProbe::holdLevels(const std::optional<std::array<double, 3>>& readings) {
    std::lock_guard<std::mutex> g(heldLock_);
    heldLevels_ = readings;
}

// Has no yaw encoder, so its frames carry 0 there.
Nx2Probe::Nx2Probe(int32_t id)
    : ScanningProbe({TVNSVII::TVN_PROBE_NX2, 9, ProbeMotion::Facing::Tracker, kScanStopped}, id, true, false) {}

}  // namespace sim::accessories
