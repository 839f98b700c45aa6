/*
 * Simulates a sensor whose two-axis head follows the tracker's beam, and writes what it would
 * report into a sample frame. load copies the calibration from the parameter file into maths_;
 * writeFields then works backwards from the true pose to the tilts and encoder readings that
 * belong to it under that calibration. The handlers set by installOperations just record an index
 * start or a target, and later samples act on them. Head, target, sample time and index start are
 * shared under lock_, while maths_ is read outside it, so load must not run alongside sampling.
 */
#include "sim/accessories/TrackingSensor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "KVInterface/ProbePose.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sim/TrackerSimulator.h"

namespace sim::accessories {

namespace {

kvpose::Attitude BodyAngles(const Rotation& r) { return kvpose::AttitudeFromRotation(r.data()); }

}  // namespace

TrackingSensor::TrackingSensor(int32_t id)
    : HandAccessory({TVNSVII::TVN_PNT, 4, ProbeMotion::Facing::CameraCentre, kScanStopped}, id, {}) {}

// Runs as a chain in which a nonzero code skips the remaining steps, so the first failure is the
// one reported. Values set before a failure stay in maths_; after false the calibration may be
// half old, half new.
bool TrackingSensor::load(const std::filesystem::path& folder, std::string* error) {
    PNTPrmReader& reader = *maths_.getPrmReader();
    int code = reader.LoadPrmFile(folder.string().c_str(), accessoryId(), false);
    float pair[2];
    double matrix[9], vector[3];
    if (!code) code = reader.getEncoderOffset(pair);
    if (!code) code = maths_.setEncoderOffset(pair[0], pair[1]);
    if (!code) code = reader.getLocalMatrix(matrix, 3);
    if (!code) code = maths_.setLocalMatrix(matrix, 3);
    if (!code) code = reader.getMachineMatrix(matrix, 3);
    if (!code) code = maths_.setMachineMatrix(matrix, 3);
    if (!code) code = reader.getKnownVector(vector);
    if (!code) code = maths_.setKnownVector(vector);
    if (!code) code = reader.getTiltOffset(pair);
    if (!code) code = maths_.setTiltOffset(pair[0], pair[1]);
    using TiltGetter = int (PNTPrmReader::*)(int&, float*, double*) const;
    using TiltSetter = int (CPnt::*)(int, const float*, const double*);
    const std::pair<TiltGetter, TiltSetter> tilts[] = {{&PNTPrmReader::getLevelXComp, &CPnt::setLevelXComp},
                                                       {&PNTPrmReader::getLevelYComp, &CPnt::setLevelYComp}};
    for (const auto& [get, set] : tilts) {
        int n = 0;
        if (code) break;
        (reader.*get)(n, nullptr, nullptr);  // the size only
        // A table needs two points to interpolate between. A missing or oversized one is passed
        // over without failing the load, and that correction keeps whatever maths_ already had.
        if (n < 2 || n > CPnt::kMaxTablePoints) continue;
        std::vector<float> points(size_t(n) + 3);
        std::vector<double> coefficients(4 * size_t(n));
        code = (reader.*get)(n, points.data(), coefficients.data());
        if (!code) code = (maths_.*set)(n, points.data(), coefficients.data());
    }
    using AngleGetter = int (PNTPrmReader::*)(int&, float*) const;
    using AngleSetter = int (CPnt::*)(int, const float*);
    const std::pair<AngleGetter, AngleSetter> angles[] = {{&PNTPrmReader::getAzimuthComp, &CPnt::setAzimuthComp},
                                                          {&PNTPrmReader::getElevationComp, &CPnt::setElevationComp}};
    for (const auto& [get, set] : angles) {
        int n = 0;
        if (code) break;
        (reader.*get)(n, nullptr);  // the size only
        if (n < 2 || n > CPnt::kMaxTablePoints) continue;
        std::vector<float> pairs(2 * size_t(n));
        code = (reader.*get)(n, pairs.data());
        if (!code) code = (maths_.*set)(n, pairs.data());
    }
    if (code && error)
        *error = "cannot read the sensor file Tg" + std::to_string(accessoryId()) + ".prm in " + folder.string() + " (" +
                 std::to_string(code) + ")";
    return code == 0;
}

// Gives the head angles that point at the reflector: the beam's azimuth less the body's yaw, and
// the tracker's elevation negated because the head looks back along the beam. With the beam at 90
// degrees, a yaw of 30 and the tracker at elevation 10, the head stands at 60 and -10.
TrackingSensor::Head TrackingSensor::facingTheBeam(const Rotation& r, const SphericalPoint& reflector,
                                                   double trackerElevation) const {
    const CPnt::Calibration c = maths_.calibration();
    Rotation level = r;
    if (c.matricesSet) {
        Rotation machine, local;
        std::copy(c.machine, c.machine + 9, machine.begin());
        std::copy(c.local, c.local + 9, local.begin());
        // Transposing a rotation inverts it, so this takes the machine and local matrices off both
        // sides of r before the yaw is read.
        level = Multiply(Multiply(Transposed(machine), r), Transposed(local));
    }
    const Vec3 p = TrackerPosition(reflector);
    // Zero azimuth lies along negative y: p = (0, -1) gives 0 and p = (1, 0) gives 90. A reflector
    // on the vertical axis has no azimuth, so 0 is chosen.
    const double beamAzimuth = (p[0] == 0.0 && p[1] == 0.0) ? 0.0 : std::atan2(p[0], -p[1]) * kRadToDeg;
    return {kvpose::WrapDegrees(beamAzimuth - BodyAngles(level).yaw), -trackerElevation};
}

// Finds the raw reading for a true angle, axis 0 being azimuth and 1 elevation. The offset is
// added first, then the table error, which is looked up at the reading still being sought.
double TrackingSensor::encoderOf(int axis, double angle) const {
    const CPnt::Calibration c = maths_.calibration();
    const std::vector<double>& index = c.angleIndex[axis];
    const std::vector<double>& error = c.angleError[axis];
    // The table error depends on the reading itself: a few fixed-point steps (small errors).
    auto tableError = [&](double e) {
        if (index.size() < 2 || error.size() != index.size()) return 0.0;
        if (e <= index.front()) return error.front();
        if (e >= index.back()) return error.back();
        // The two returns above leave e strictly inside the table, so k is at least 1 and below
        // the size, and both neighbours exist.
        const size_t k = size_t(std::upper_bound(index.begin(), index.end(), e) - index.begin());
        const double f = (e - index[k - 1]) / (index[k] - index[k - 1]);
        return error[k - 1] + f * (error[k] - error[k - 1]);
    };
    const double base = angle + c.encoderOffset[axis] * kRadToDeg;
    double e = base;
    // With errors 0 at index 0 and 1 at index 100, a base of 50 goes to 50.5, 50.505 and on
    // towards 50.50505. This settles only while the error changes more slowly than the reading.
    for (int i = 0; i < 8; ++i) e = base + tableError(e);
    return e;
}

void TrackingSensor::writeFields(const Reading& r, const TrackerTruth& truth, TCKRTDATA& frame) {
    const kvpose::Attitude a = BodyAngles(r.rotation);
    const double origin[3] = {};
    PNT_RAWINFO raw;
    maths_.rawFromPNTData(a.pitch, a.yaw, a.roll, 0.0, origin, raw);  // for the tilts
    uint16_t status = kNotIndexed;
    Head head;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A sample time that steps back counts as no elapsed time; a negative step would hand
        // std::clamp a lower bound above its upper one.
        const double dtS = std::max(0.0, r.timeMs - nowMs_) / 1000.0;
        nowMs_ = r.timeMs;
        // A negative start means no index search was requested, and the status stays kNotIndexed.
        if (indexStartMs_ >= 0.0)
            status = r.timeMs - indexStartMs_ < kIndexSearchMs                   ? kIndexing
                     : r.onBeam && truth.mode == OpMode::Track ? kMeasuring
                                                               : kIdle;
        if (status == kMeasuring) {
            // Moving the target along with the head makes it stay where the beam was lost, instead
            // of driving back to an older target.
            head_ = target_ = facingTheBeam(r.rotation, r.reflector, truth.elevationDeg);
        } else {
            const double step = kHeadSpeedDegPerS * dtS;
            // Each axis moves on its own by at most one step: with a step of 2 and 5 degrees to
            // go, it takes 2, 2 and 1.
            head_.azimuth += std::clamp(target_.azimuth - head_.azimuth, -step, step);
            head_.elevation += std::clamp(target_.elevation - head_.elevation, -step, step);
        }
        head = head_;
    }
    // The frame has elevation first, the reverse of Head's order.
    frame.pntAngle[0] = float(encoderOf(1, head.elevation));
    frame.pntAngle[1] = float(encoderOf(0, head.azimuth));
    frame.accessoryValue[0] = raw.tilt[0];
    frame.accessoryValue[1] = raw.tilt[1];
    frame.probeCamera[0] = frame.probeCamera[1] = 0.0f;
    frame.pntValue = 0.0f;
    frame.accessoryStatus = status;
}

void TrackingSensor::fillState(SimState& s) const {
    HandAccessory::fillState(s);
    std::lock_guard<std::mutex> g(lock_);
    s.sensorHead = std::array<double, 2>{head_.azimuth, head_.elevation};
}

// The handlers hold a weak pointer, so the simulator does not keep the accessory alive; once it is
// gone they answer 0. self must refer to a TrackingSensor, as the static cast does not check.
void TrackingSensor::installOperations(TrackerSimulator& simulator, const std::weak_ptr<HandAccessory>& self) {
    simulator.setOperationHandler(tck3::Op::TgIdxSearch, [self](tck3::PayloadReader&, tck3::PayloadWriter&) {
        const auto held = std::static_pointer_cast<TrackingSensor>(self.lock());
        if (!held) return int32_t{0};
        std::lock_guard<std::mutex> g(held->lock_);
        // Counts from the latest sample's time, the clock writeFields compares with; a repeated
        // request starts the search over.
        held->indexStartMs_ = held->nowMs_;
        return int32_t{1};
    });
    // {current elevation, current azimuth, target elevation, target azimuth}, degrees.
    simulator.setOperationHandler(tck3::Op::AccessoryServoMoveTo, [self](tck3::PayloadReader& args, tck3::PayloadWriter&) {
        TVNSVII::F_VECTOR4 move{};
        if (!args.getBytes(move.v, sizeof move.v)) return int32_t{-1};
        const auto held = std::static_pointer_cast<TrackingSensor>(self.lock());
        // A NaN target would pass through std::clamp into the head angle and stay there.
        if (!held || !std::isfinite(move.v[2]) || !std::isfinite(move.v[3])) return int32_t{0};
        std::lock_guard<std::mutex> g(held->lock_);
        // Sets the target alone; writeFields drives the head there, or overwrites the target if
        // the sensor is measuring.
        held->target_ = {move.v[3], move.v[2]};
        return int32_t{1};
    });
}

}  // namespace sim::accessories
