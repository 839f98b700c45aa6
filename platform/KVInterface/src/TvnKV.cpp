/*
 * Converts probe readings (camera offsets, level, encoders, position) into an attitude, a rotation
 * and a tip position, and converts a wanted pose back into readings. Going forward, corrected()
 * subtracts the stored zeros, kvpose turns the result into angles and a matrix, and Place()
 * applies the tip offset; the inverse methods add the same zeros back, so both directions must
 * change together. The zeros, tip offsets, angle limits and log line are shared under lock_, and
 * the probe kind is switched atomically.
 */
#include "KVInterface/TvnKV.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "TVNSVII/TVNErrorCodes.h"

using TVNSVII::D_VECTOR3;
using kvpose::Finite;

// The four lists run in parallel, entry i of each belonging to pose i, so equal lengths are the
// invariant; an empty set is consistent.
bool KVPoseSet::consistent() const {
    return row1.size() == translation.size() && row2.size() == translation.size() &&
           row3.size() == translation.size();
}

// R is nine values row by row and t is three; neither pointer may be null.
void KVPoseSet::append(const double* R, const double* t) {
    translation.push_back(D_VECTOR3{t[0], t[1], t[2]});
    row1.push_back(D_VECTOR3{R[0], R[1], R[2]});
    row2.push_back(D_VECTOR3{R[3], R[4], R[5]});
    row3.push_back(D_VECTOR3{R[6], R[7], R[8]});
}

void KVPoseSet::clear() {
    translation.clear();
    row1.clear();
    row2.clear();
    row3.clear();
}

CTvnKV::CTvnKV() : prm_(std::make_unique<CKelvanePRM>()) {}
CTvnKV::~CTvnKV() = default;

// One kind holds at a time, so switching one on replaces the last. Switching off acts only if that
// kind is current: SetQL3(false) while NX2 is set leaves NX2 in place.
void CTvnKV::setKind(Kind kind, bool on) {
    if (on) {
        kind_.store(kind);
    } else {
        Kind expected = kind;
        kind_.compare_exchange_strong(expected, Kind::Other);
    }
    prm_->setNexil(IsNexil());
}

void CTvnKV::SetKV3(bool on) { setKind(Kind::KV3, on); }
void CTvnKV::SetNexil(bool on) { setKind(Kind::Nexil, on); }
void CTvnKV::SetQL3(bool on) { setKind(Kind::QL3, on); }
void CTvnKV::SetNX2(bool on) { setKind(Kind::NX2, on); }

// Copies the zeros under the lock and calculates outside it, so one reading is corrected with one
// consistent set.
kvpose::RawProbeReading CTvnKV::corrected(kvpose::RawProbeReading raw) const {
    std::array<double, kSystemParameterCount> sys;
    {
        std::lock_guard<std::mutex> guard(lock_);
        sys = sysParams_;
    }
    return corrected(raw, sys.data());
}

kvpose::RawProbeReading CTvnKV::corrected(kvpose::RawProbeReading raw, const double* sys) {
    raw.camX = Finite(raw.camX) - Finite(sys[0]);
    raw.camY = Finite(raw.camY) - Finite(sys[1]);
    raw.level = Finite(raw.level) - Finite(sys[2]);
    // Roll comes before yaw here, as in sample[3] and sample[4]; the inverse in KV3SampleFromPose
    // uses the same indices.
    raw.encRoll = Finite(raw.encRoll) - Finite(sys[3]);
    raw.encYaw = Finite(raw.encYaw) - Finite(sys[4]);
    return raw;
}

// Takes lock_, which is not recursive, so a method already holding it must read tipOffset_
// directly.
D_VECTOR3 CTvnKV::tip() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tipOffset_;
}

namespace {

constexpr int kCompensationSteps = 8;

// The acceleration along the probe's x axis: the first column of R against a.
double AlongProbeX(const double* R, double ax, double ay, double az) {
    return R[0] * Finite(ax) + R[3] * Finite(ay) + R[6] * Finite(az);
}

// A null destination is skipped, which makes firstR and secondR optional.
void Copy9(const double* from, double* to) {
    if (to) std::copy(from, from + 9, to);
}

}  // namespace

// Works in two passes, chosen by reference. With a reference, the pass stores pitch and yaw in
// latch and replaces the reference by its placed point; without one, it reads latch and
// compensates the roll for acceleration, so the first pass must have filled latch. Both passes
// overwrite sample[0] to sample[2] with angles, so a sample cannot be passed in twice.
int CTvnKV::CalculateKV3Pose(double* sample, double* t, double* R, double* tip, double* latch, double* reference,
                             double accX, double accY, double accZ, double* rollComp, double* firstR,
                             double* secondR) {
    if (!sample || !t || !R || !tip || !latch) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    const bool firstPass = reference != nullptr;
    kvpose::RawProbeReading raw = corrected({sample[0], sample[1], sample[2], sample[3], sample[4]});
    const double position[3] = {Finite(sample[5]), Finite(sample[6]), Finite(sample[7])};

    // The uncompensated pose gives the camera angles (latched in the first pass) and the axis
    // along which the level feels the acceleration.
    kvpose::Attitude attitude = kvpose::AttitudeFromRaw(raw, 0.0);
    if (!firstPass) {
        attitude.pitch = Finite(latch[0]);
        attitude.yaw = Finite(latch[1]);
    }
    // Kept apart from R because the loop below overwrites R, while firstR must return the pose
    // before compensation.
    double uncompensated[9];
    kvpose::RotationFromAttitude(attitude, uncompensated);
    kvpose::RotationFromAttitude(attitude, R);
    double along = 0.0;
    // The probe's x axis depends on the roll being corrected: a few fixed-point steps (the
    // correction is a small angle, so they converge quickly).
    for (int i = 0; !firstPass && i < kCompensationSteps; ++i) {
        along = AlongProbeX(R, accX, accY, accZ);
        // Only the roll is taken over, so the latched pitch and yaw survive the iteration.
        attitude.roll = kvpose::AttitudeFromRaw(raw, along).roll;
        kvpose::RotationFromAttitude(attitude, R);
    }
    std::copy(position, position + 3, t);
    const D_VECTOR3 offset = this->tip();
    const double p[3] = {offset.x, offset.y, offset.z};
    kvpose::Place(R, p, t, tip);
    sample[0] = attitude.pitch;
    sample[1] = attitude.yaw;
    sample[2] = attitude.roll;
    if (firstPass) {
        latch[0] = attitude.pitch;
        latch[1] = attitude.yaw;
        // Copied first because reference is both the input and the output of Place().
        const double q[3] = {Finite(reference[0]), Finite(reference[1]), Finite(reference[2])};
        kvpose::Place(R, q, t, reference);
    } else {
        if (rollComp) {
            // The level in arc seconds less the tilt that the acceleration feigns. With along at a
            // thousandth of gravity, atan gives 0.001 rad or about 206.3 arc seconds, so a level
            // of 500 becomes about 293.7.
            rollComp[0] = raw.level - kvpose::kArcSecondsPerDegree * kvpose::kDegreesPerRadian *
                                          std::atan(along / kvpose::kGravityMmS2);
            rollComp[1] = along;
        }
        Copy9(uncompensated, firstR);
        Copy9(R, secondR);
    }
    return TVNSVII::TVN_OK;
}

// raw holds the position in 0 to 2, the camera in 3 and 4 and the level in 5. The encoders count
// as 0, but corrected() still subtracts their zeros. The correction goes in where the KV3 path
// passes the acceleration.
int CTvnKV::CalculateProbePose(const double* raw, double correction, double* t, double* R, double* angles) {
    if (!raw || !t || !R) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    const kvpose::RawProbeReading reading = corrected({raw[3], raw[4], raw[5], 0.0, 0.0});
    const kvpose::Attitude attitude = kvpose::AttitudeFromRaw(reading, correction);
    kvpose::RotationFromAttitude(attitude, R);
    for (int i = 0; i < 3; ++i) t[i] = Finite(raw[i]);
    if (angles) {
        angles[0] = attitude.pitch;
        angles[1] = attitude.yaw;
        angles[2] = attitude.roll;
    }
    return TVNSVII::TVN_OK;
}

// Fills 11 values in the layout CalculateKV3Pose reads. The parameters name yaw before roll, while
// the sample stores roll first.
void CTvnKV::KV3SampleFromPose(const kvpose::Attitude& attitude, const double* t, double encYaw, double encRoll,
                               double acceleration, double* sample) const {
    std::array<double, kSystemParameterCount> sys;
    {
        std::lock_guard<std::mutex> guard(lock_);
        sys = sysParams_;
    }
    // The encoders read the model's angle plus their zero.
    const kvpose::RawProbeReading raw = kvpose::RawFromAttitude(attitude, encYaw, encRoll, acceleration);
    sample[0] = raw.camX + sys[0];
    sample[1] = raw.camY + sys[1];
    sample[2] = raw.level + sys[2];
    sample[3] = raw.encRoll + sys[3];
    sample[4] = raw.encYaw + sys[4];
    // The position is written twice, to 5 to 7 and to 8 to 10; CalculateKV3Pose reads the first
    // copy.
    for (int i = 0; i < 3; ++i) sample[5 + i] = sample[8 + i] = t[i];
}

void CTvnKV::ProbeRawFromPose(const kvpose::Attitude& attitude, const double* t, double correction,
                              double* raw) const {
    double sys[kSystemParameterCount];
    getSysParam(sys);
    // This probe has no encoders (they read 0): the camera and the level see the whole angles.
    double sample[11];
    // corrected() turns an encoder reading of 0 into minus its zero, so the inverse must start
    // from that angle: with a roll zero of 0.2 it passes -0.2.
    KV3SampleFromPose(attitude, t, -sys[4], -sys[3], correction, sample);
    for (int i = 0; i < 3; ++i) raw[i] = t[i];
    raw[3] = sample[0];
    raw[4] = sample[1];
    raw[5] = sample[2];
}

int CTvnKV::updateKVData(const KELVANE_RAWINFO& raw, KELVANE_INFO& result) {
    constexpr double kMilli = 1000.0;
    const bool kv3 = IsKV3();
    // The encoder fields count thousandths of a degree, so 90000 becomes 90.0. For other kinds
    // they are ignored and taken as 0.
    const double encRoll = kv3 ? raw.encoder[0] / kMilli : 0.0, encYaw = kv3 ? raw.encoder[1] / kMilli : 0.0;
    const kvpose::Attitude attitude =
        kvpose::AttitudeFromRaw(corrected({raw.centroid[0], raw.centroid[1], raw.level, encRoll, encYaw}), 0.0);
    double R[9];
    kvpose::RotationFromAttitude(attitude, R);
    const double t[3] = {Finite(raw.position[0]), Finite(raw.position[1]), Finite(raw.position[2])};
    const D_VECTOR3 offset = tip();
    const double p[3] = {offset.x, offset.y, offset.z};
    double placed[3];
    kvpose::Place(R, p, t, placed);
    // Starts at zero because Cal_TipVector leaves its output untouched on failure, and its code is
    // not checked here.
    D_VECTOR3 axis{};
    Cal_TipVector(axis, R);
    result.pitch = float(attitude.pitch);
    result.yaw = float(attitude.yaw);
    result.roll = float(attitude.roll);
    // The reported encoder angles are the readings before their zeros are subtracted, unlike the
    // ones behind the attitude.
    result.encoderRoll = float(kvpose::WrapDegrees(encRoll));
    result.encoderYaw = float(kvpose::WrapDegrees(encYaw));
    for (int i = 0; i < 3; ++i) result.tip[i] = float(Finite(placed[i]));
    result.axis[0] = float(axis.x);
    result.axis[1] = float(axis.y);
    result.axis[2] = float(axis.z);
    return TVNSVII::TVN_OK;
}

void CTvnKV::KVRawFromPose(const kvpose::Attitude& attitude, const double* t, double encYaw, double encRoll,
                           KELVANE_RAWINFO& raw) const {
    double sample[11];
    if (IsKV3()) {
        KV3SampleFromPose(attitude, t, encYaw, encRoll, 0.0, sample);
        // Rounds back to whole thousandths, so 12.3456 is stored as 12346.
        raw.encoder[0] = int32_t(std::lround(sample[3] * 1000.0));
        raw.encoder[1] = int32_t(std::lround(sample[4] * 1000.0));
    } else {
        double six[6];
        ProbeRawFromPose(attitude, t, 0.0, six);
        // Moves camera and level to the front of sample, where the shared code below expects them;
        // the remaining entries stay unset and must not be read.
        std::copy(six + 3, six + 6, sample);
        raw.encoder[0] = raw.encoder[1] = 0;
    }
    raw.centroid[0] = float(sample[0]);
    raw.centroid[1] = float(sample[1]);
    raw.level = float(sample[2]);
    for (int i = 0; i < 3; ++i) raw.position[i] = float(t[i]);
}

int CTvnKV::Cal_TipVector(D_VECTOR3& vector, const double* R) const {
    if (!R) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    const D_VECTOR3 offset = tip();
    double p[3] = {offset.x, offset.y, offset.z};
    // A zero or non-finite offset has no direction, so the probe's negative y axis stands in for
    // it.
    if (std::hypot(p[0], p[1], p[2]) == 0.0 || !std::isfinite(std::hypot(p[0], p[1], p[2]))) {
        p[0] = 0.0;
        p[1] = -1.0;
        p[2] = 0.0;
    }
    // With no translation Place() yields a pure direction, which is then scaled to length 1.
    const double zero[3] = {};
    double d[3];
    kvpose::Place(R, p, zero, d);
    const double n = std::hypot(d[0], d[1], d[2]);
    // Written as a negation so that a NaN length fails too.
    if (!(n > 0.0) || !std::isfinite(n)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    vector = D_VECTOR3{d[0] / n, d[1] / n, d[2] / n};
    return TVNSVII::TVN_OK;
}

// Builds a 4 x 4 matrix row by row with the translation in the last column, at m[3], m[7] and
// m[11].
int CTvnKV::GetTransformMatrix(const double* R, const double* t, double* m) {
    if (!R || !t || !m) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[4 * r + c] = R[3 * r + c];
        m[4 * r + 3] = t[r];
    }
    m[12] = m[13] = m[14] = 0.0;
    m[15] = 1.0;
    return TVNSVII::TVN_OK;
}

void CTvnKV::GetProbeTipOffset(D_VECTOR3& offset) const { offset = tip(); }

void CTvnKV::SetProbeTipOffset(D_VECTOR3 offset) {
    std::lock_guard<std::mutex> guard(lock_);
    tipOffset_ = D_VECTOR3{Finite(offset.x), Finite(offset.y), Finite(offset.z)};
}

void CTvnKV::setTipOffset(const float* three) {
    if (three) SetProbeTipOffset(D_VECTOR3{three[0], three[1], three[2]});
}

// Stores the default without touching the tip in use.
void CTvnKV::setDefTipOffset(D_VECTOR3 offset) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultTip_ = D_VECTOR3{Finite(offset.x), Finite(offset.y), Finite(offset.z)};
}

void CTvnKV::getDefTipOffset(D_VECTOR3& offset) const {
    std::lock_guard<std::mutex> guard(lock_);
    offset = defaultTip_;
}

int CTvnKV::useDefaultTip(unsigned slot) {
    TVNSVII::CTipOffset tip;
    // The slot is checked while still unsigned, since a huge value could turn negative as an int.
    if (slot >= unsigned(CKelvanePRM::kSlotCount) || prm_->getDefaultTip(tip, int(slot)) != 0)
        return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // A slot the file gives no stylus keeps the tip in use rather than a zero offset.
    if (tip.id == 0 && tip.x == 0 && tip.y == 0 && tip.z == 0) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    SetProbeTipOffset(D_VECTOR3{tip.x, tip.y, tip.z});
    return TVNSVII::TVN_OK;
}

// Limits are stored as upper then lower for each axis, both inclusive: with 30 and -30, 30 passes
// and 30.5 does not.
bool CTvnKV::IsAttitudeInRange(D_VECTOR3 attitude) const {
    std::lock_guard<std::mutex> guard(lock_);
    const double values[3] = {attitude.x, attitude.y, attitude.z};
    for (int i = 0; i < 3; ++i) {
        // A NaN fails both comparisons: out of range.
        if (!(values[i] <= angleRange_[2 * i] && values[i] >= angleRange_[2 * i + 1])) return false;
    }
    return true;
}

// Takes upper, lower pairs; a non-finite entry keeps the previous limit.
void CTvnKV::setAngleRange(const double* six) {
    if (!six) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < 6; ++i)
        if (std::isfinite(six[i])) angleRange_[size_t(i)] = six[i];
}

// The array must hold kSystemParameterCount values, as all of them are replaced.
void CTvnKV::setSysParam(const double* twenty) {
    if (!twenty) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < kSystemParameterCount; ++i) sysParams_[size_t(i)] = Finite(twenty[i]);
}

void CTvnKV::getSysParam(double* twenty) const {
    if (!twenty) return;
    std::lock_guard<std::mutex> guard(lock_);
    std::copy(sysParams_.begin(), sysParams_.end(), twenty);
}

// Reads sysParams_ directly because getSysParam would lock the same mutex again.
std::wstring CTvnKV::GlbLogInfo(const wchar_t* path) {
    std::lock_guard<std::mutex> guard(lock_);
    std::wostringstream line;
    line << L"Global compensation of " << (path ? path : L"") << L":";
    for (double v : sysParams_) line << L' ' << v;
    glbLog_ = line.str();
    return glbLog_;
}

std::wstring CTvnKV::lastGlbLog() const {
    std::lock_guard<std::mutex> guard(lock_);
    return glbLog_;
}

// Clears the global compensation block alone; parameters outside it keep their values.
void CTvnKV::ResetCalibParam() {
    std::lock_guard<std::mutex> guard(lock_);
    std::fill_n(sysParams_.begin() + kFirstGlobalCompParameter, kGlobalCompParameters, 0.0);
}

void CTvnKV::getKVShift(int& shift) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto word = [](double px) {
        // Clamping keeps the rounded value within 16 bits, and the step through uint16_t stops a
        // negative low word from spilling its sign into the high one. Shifts of 3.4 and -2 give
        // the words 0x0003 and 0xFFFE, packed as 0xFFFE0003.
        return uint32_t(uint16_t(int16_t(std::lround(std::clamp(px, -32768.0, 32767.0)))));
    };
    shift = int(word(sysParams_[0]) | (word(sysParams_[1]) << 16));
}
