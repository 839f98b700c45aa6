/*
 * Turns one raw sample into the attitude and position of the sensor's body in the tracker's frame,
 * and back again. The setters fill m_calibration; updatePNTData corrects the encoder, PSD and tilt
 * readings with it, builds a rotation from them and shifts the reflector's position to the
 * reference point. That rotation stays in m_rotation for ReadMatrix. rawFromPNTData runs the same
 * steps backwards, so a change to a sign, an order or a unit in one direction has to be made in
 * the other too.
 */
#include "PNTInterface/Pnt.h"

#include <algorithm>
#include <cmath>

#include "TVNSVII/TVNErrorCodes.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kArcSecondsPerDegree = 3600.0;
constexpr int kInverseSteps = 30;

// A NaN or infinity becomes 0, so that one bad reading does not spread through the matrix products
// into every result.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// Counts become millimetres on the PSD, then an angle through the focal length; the scale applies
// to the angle, not to the offset. An offset as long as the focal length gives 45 degrees at scale
// 1. A gain below 1 counts as 1, which also rules out a division by zero.
double PsdAngle(float reading, int gain, double scale) {
    const double offsetMm = Finite(reading) / ((gain < 1 ? 1.0 : double(gain)) * CPnt::kPsdCountsPerMm);
    return std::atan(offsetMm / CPnt::kPsdFocalLengthMm) * kDegreesPerRadian * scale;
}

// Into (-180, 180].
double Wrap180(double degrees) {
    // fmod leaves a value strictly between -360 and 360, so one correction is enough: 190 becomes
    // -170, and -180 becomes 180.
    double r = std::fmod(Finite(degrees), 360.0);
    if (r > 180.0) r -= 360.0;
    else if (r <= -180.0) r += 360.0;
    return r;
}

// Linear interpolation between neighbouring entries, holding the end values outside the table.
// With indexes 0 and 10 and errors 1 and 3, a reading of 5 gives 2. Without a table the error is
// 0.
double TableError(const std::vector<double>& index, const std::vector<double>& error, double at) {
    const size_t n = std::min(index.size(), error.size());
    if (n == 0) return 0.0;
    if (at <= index[0]) return error[0];
    if (at >= index[n - 1]) return error[n - 1];
    // The reading lies strictly inside the table here, so the search ends with index[i - 1] < at
    // <= index[i].
    size_t i = 1;
    while (i + 1 < n && index[i] < at) ++i;
    const double span = index[i] - index[i - 1];
    return span > 0.0 ? Finite(error[i - 1] + (error[i] - error[i - 1]) * (at - index[i - 1]) / span) : error[i];
}

double TiltValue(const CPnt::Calibration::Tilt& tilt, double reading) {
    const size_t n = tilt.points.size();
    // Without a table the reading is taken as arc seconds already.
    if (n < 2) return reading;
    // n points make n - 1 intervals; beyond the ends the end intervals go on.
    const bool rising = tilt.points[1] > tilt.points[0];
    // The search stops at interval n - 2, the last one. With points 0, 100, 200, a reading of 250
    // uses the interval from 100 with d = 150, and a reading of -20 uses the first with d = -20.
    size_t i = 0;
    while (i + 2 < n && (rising ? tilt.points[i + 1] <= reading : tilt.points[i + 1] >= reading)) ++i;
    const double d = reading - tilt.points[i];
    // Four coefficients per interval, constant term first, in powers of the distance from the
    // interval's starting point.
    const double* c = &tilt.coefficients[4 * i];
    return Finite(c[0] + d * (c[1] + d * (c[2] + d * c[3])));
}

// The raw tilt whose value is `value`: bisection over the table's span (a tilt table rises).
double TiltReading(const CPnt::Calibration::Tilt& tilt, double value) {
    const size_t n = tilt.points.size();
    if (n < 2) return value;
    // The forward model extends the end segments: so does the search.
    const double span = tilt.points.back() - tilt.points.front();
    // Ten spans are added at both ends: points from 0 to 100 are searched from -1000 to 1100. If
    // the points fall, span is negative and lo starts above hi, which the halving handles just as
    // well.
    double lo = tilt.points.front() - 10.0 * span, hi = tilt.points.back() + 10.0 * span;
    const bool rising = TiltValue(tilt, hi) >= TiltValue(tilt, lo);
    // 200 halvings exhaust the precision of a double. A value beyond the search range ends at one
    // of its bounds.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((TiltValue(tilt, mid) < value) == rising) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

void Multiply(const double* a, const double* b, double* out) {
    // The product is collected in a local array, so out may be the same matrix as a or b;
    // updatePNTData relies on this.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::copy(r, r + 9, out);
}

// Writes straight into out, so unlike Multiply it needs separate matrices for input and output.
void Transposed(const double* a, double* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * j + i] = a[3 * i + j];
}

// R = Rz(yaw) Rx(pitch) Ry(roll), degrees.
void Rotation(double pitch, double yaw, double roll, double* R) {
    const double p = pitch / kDegreesPerRadian, y = yaw / kDegreesPerRadian, r = roll / kDegreesPerRadian;
    const double cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y), cr = std::cos(r),
                 sr = std::sin(r);
    const double m[9] = {cy * cr - sy * sp * sr, -sy * cp, cy * sr + sy * sp * cr,
                         sy * cr + cy * sp * sr, cy * cp,  sy * sr - cy * sp * cr,
                         -cp * sr,               sp,       cp * cr};
    std::copy(m, m + 9, R);
}

void Angles(const double* R, double& pitch, double& yaw, double& roll) {
    // Element 7 is sin(pitch) in Rotation's layout. Rounding in the matrix products can push it
    // just past 1, where asin would give NaN, hence the clamp.
    pitch = std::asin(std::clamp(Finite(R[7]), -1.0, 1.0)) * kDegreesPerRadian;
    // Elements 6 and 8 share the factor cos(pitch), as do 1 and 4, and atan2 cancels it. Near a
    // pitch of 90 degrees that factor vanishes, and roll and yaw can no longer be told apart.
    roll = std::atan2(-Finite(R[6]), Finite(R[8])) * kDegreesPerRadian;
    yaw = std::atan2(-Finite(R[1]), Finite(R[4])) * kDegreesPerRadian;
}

// A missing, zero or non-finite factor counts as 1, so an empty list leaves the PSD angles
// unscaled.
double Scale(const std::vector<float>& scale, size_t i) {
    return i < scale.size() && std::isfinite(scale[i]) && scale[i] != 0.0f ? double(scale[i]) : 1.0;
}

}  // namespace

CPnt::CPnt() : m_prmReader(std::make_unique<PNTPrmReader>()) {}

CPnt::~CPnt() = default;

// Drops the reader and puts the PSD settings back; m_calibration and the last rotation are kept.
void CPnt::Destroy() {
    m_prmReader.reset();
    m_psdGain[0] = m_psdGain[1] = 1;
    m_psdSetting = 0;
}

int CPnt::setPSDParameters(int gainX, int gainY, int setting) {
    m_psdGain[0] = gainX;
    m_psdGain[1] = gainY;
    m_psdSetting = setting;
    return 0;
}

int CPnt::updatePNTData(const PNT_RAWINFO& raw, PNT_INFO& result) {
    std::lock_guard<std::mutex> guard(m_lock);
    const Calibration& c = m_calibration;
    const double rawAz = Finite(raw.azimuth), rawEl = Finite(raw.elevation);
    // The error table is entered with the uncorrected reading. A reading of 30 with no offset and
    // a table error of 0.5 gives 29.5.
    const double headAz = rawAz - c.encoderOffset[0] * kDegreesPerRadian - TableError(c.angleIndex[0], c.angleError[0], rawAz);
    const double headEl = rawEl - c.encoderOffset[1] * kDegreesPerRadian - TableError(c.angleIndex[1], c.angleError[1], rawEl);
    const double azimuth = Finite(headAz + PsdAngle(raw.psd[0], m_psdGain[0], Scale(c.scale, 0)));
    const double elevation = Finite(headEl + PsdAngle(raw.psd[1], m_psdGain[1], Scale(c.scale, 1)));
    const double levelX = Finite(TiltValue(c.tilt[0], Finite(raw.tilt[0])) - c.tiltOffset[0]);
    const double levelY = Finite(TiltValue(c.tilt[1], Finite(raw.tilt[1])) - c.tiltOffset[1]);
    const double x = Finite(raw.trackerX), y = Finite(raw.trackerY), z = Finite(raw.trackerZ);

    // Seen from the sensor, the tracker lies at -(x, y, z).
    const double beamAzimuth = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(x, -y) * kDegreesPerRadian;
    // 3600 arc seconds of level make one degree: X tilts the pitch, Y the roll.
    double pitch = levelX / kArcSecondsPerDegree, roll = levelY / kArcSecondsPerDegree;
    // The same beam is seen in both frames, so the difference of its two azimuths is the body's
    // yaw. A beam azimuth of 0 measured by the head as 20 means a yaw of -20.
    double yaw = Wrap180(beamAzimuth - azimuth);
    double R[9];
    Rotation(pitch, yaw, roll, R);
    // Until a matrix is set, the rotation from the levels stands as it is. Afterwards the angles
    // are taken from the product again, so that they agree with the matrix.
    if (c.matricesSet) {
        Multiply(c.machine, R, R);
        Multiply(R, c.local, R);
        Angles(R, pitch, yaw, roll);
    }
    std::copy(R, R + 9, m_rotation);
    const double* k = c.knownVector;

    result.azimuth = float(azimuth);
    result.elevation = float(elevation);
    result.levelX = float(levelX);
    result.levelY = float(levelY);
    result.pitch = float(pitch);
    result.roll = float(roll);
    result.yaw = float(yaw);
    // The known vector leads from the reflector to the reference point in the body's axes, so it
    // is rotated before it is added. Unrotated, a vector of (0, 0, 100) lifts z from 50 to 150.
    result.x = float(Finite(x + R[0] * k[0] + R[1] * k[1] + R[2] * k[2]));
    result.y = float(Finite(y + R[3] * k[0] + R[4] * k[1] + R[5] * k[2]));
    result.z = float(Finite(z + R[6] * k[0] + R[7] * k[1] + R[8] * k[2]));
    return 0;
}

// Elevation is asked for separately because the attitude and the point do not determine it. Fields
// of raw other than the angles, tilts, PSD values and coordinates are left as they were.
int CPnt::rawFromPNTData(double pitch, double yaw, double roll, double elevation, const double* point,
                         PNT_RAWINFO& raw) const {
    if (!point) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(m_lock);
    const Calibration& c = m_calibration;
    double R[9];
    Rotation(Finite(pitch), Finite(yaw), Finite(roll), R);
    double levelPitch = Finite(pitch), levelYaw = Finite(yaw), levelRoll = Finite(roll);
    if (c.matricesSet) {
        // Undoes machine * level * local. The transposes serve as inverses, which holds only for
        // pure rotations.
        double mt[9], lt[9], level[9];
        Transposed(c.machine, mt);
        Transposed(c.local, lt);
        Multiply(mt, R, level);
        Multiply(level, lt, level);
        Angles(level, levelPitch, levelYaw, levelRoll);
    }
    const double* k = c.knownVector;
    // The full rotation R is used here, not the level rotation, just as updatePNTData adds the
    // vector after applying the matrices.
    const double reflector[3] = {Finite(point[0]) - (R[0] * k[0] + R[1] * k[1] + R[2] * k[2]),
                                 Finite(point[1]) - (R[3] * k[0] + R[4] * k[1] + R[5] * k[2]),
                                 Finite(point[2]) - (R[6] * k[0] + R[7] * k[1] + R[8] * k[2])};
    // Without this case atan2(0, -0.0) would return 180 degrees for a reflector straight above or
    // below.
    const double beamAzimuth = (reflector[0] == 0.0 && reflector[1] == 0.0)
                                   ? 0.0
                                   : std::atan2(reflector[0], -reflector[1]) * kDegreesPerRadian;
    const double head[2] = {Wrap180(beamAzimuth - levelYaw), Finite(elevation)};
    double encoder[2];
    for (int axis = 0; axis < 2; ++axis) {
        // The table error depends on the reading itself: a fixed-point iteration (small errors).
        double e = head[axis] + c.encoderOffset[axis] * kDegreesPerRadian;
        // Each pass looks the error up at the last estimate, which settles as long as the error
        // changes more slowly than the reading. With a head angle of 10 and an error of 1 percent
        // of the reading: 10, 10.1, 10.101.
        for (int i = 0; i < kInverseSteps; ++i)
            e = head[axis] + c.encoderOffset[axis] * kDegreesPerRadian +
                TableError(c.angleIndex[axis], c.angleError[axis], e);
        encoder[axis] = e;
    }
    raw.azimuth = float(encoder[0]);
    raw.elevation = float(encoder[1]);
    // The offset goes back on before the curve is inverted, since updatePNTData subtracts it after
    // applying the curve.
    raw.tilt[0] = float(TiltReading(c.tilt[0], levelPitch * kArcSecondsPerDegree + c.tiltOffset[0]));
    raw.tilt[1] = float(TiltReading(c.tilt[1], levelRoll * kArcSecondsPerDegree + c.tiltOffset[1]));
    // The beam is taken as centred, so the encoders carry the whole angle.
    raw.psd[0] = raw.psd[1] = raw.psd[2] = 0.0f;
    raw.trackerX = float(reflector[0]);
    raw.trackerY = float(reflector[1]);
    raw.trackerZ = float(reflector[2]);
    return 0;
}

// Gives the rotation from the latest updatePNTData as nine doubles, row by row; rawFromPNTData
// does not change it.
int CPnt::ReadMatrix(double* m) const {
    if (!m) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(m_lock);
    std::copy(m_rotation, m_rotation + 9, m);
    return 0;
}

// Expects radians, although the encoder readings themselves are in degrees.
int CPnt::setEncoderOffset(float azimuth, float elevation) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calibration.encoderOffset[0] = Finite(azimuth);
    m_calibration.encoderOffset[1] = Finite(elevation);
    return 0;
}

int CPnt::setLocalMatrix(const double* m, int n) {
    if (!m || n != 3) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < 9; ++i) m_calibration.local[i] = Finite(m[i]);
    // Setting either matrix switches both into the calculation, the other one with whatever it
    // holds at that moment.
    m_calibration.matricesSet = true;
    return 0;
}

int CPnt::setMachineMatrix(const double* m, int n) {
    if (!m || n != 3) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < 9; ++i) m_calibration.machine[i] = Finite(m[i]);
    m_calibration.matricesSet = true;
    return 0;
}

int CPnt::setKnownVector(const double* three) {
    if (!three) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < 3; ++i) m_calibration.knownVector[i] = Finite(three[i]);
    return 0;
}

int CPnt::setTiltOffset(float x, float y) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calibration.tiltOffset[0] = Finite(x);
    m_calibration.tiltOffset[1] = Finite(y);
    return 0;
}

int CPnt::setThermalFactor(const float* four) {
    if (!four) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < 4; ++i) m_calibration.thermal[i] = float(Finite(four[i]));
    return 0;
}

// Does not lock, because its callers already hold m_lock and a std::mutex must not be locked twice
// by one thread. A refused call leaves the list unchanged; a count of 0 with a valid pointer
// empties it.
int CPnt::setValues(std::vector<float>& to, const float* values, int count) {
    if (!values || count < 0 || count > kMaxTablePoints) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    to.assign(values, values + count);
    for (float& v : to) v = float(Finite(v));
    return 0;
}

int CPnt::setScaleFactors(const float* values, int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    return setValues(m_calibration.scale, values, count);
}

int CPnt::setQVCParameters(const float* values, int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    return setValues(m_calibration.qvc, values, count);
}

int CPnt::setLevel1Parameters(const float* values, int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    return setValues(m_calibration.level1, values, count);
}

int CPnt::setLevel2Parameters(const float* values, int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    return setValues(m_calibration.level2, values, count);
}

int CPnt::setMountMode(int mode) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calibration.mountMode = mode;
    return 0;
}

int CPnt::setTilt(int axis, int n, const float* values, const double* coefficients) {
    // values must hold n points followed by three limits, and coefficients 4 * n doubles: for n =
    // 2 that is 5 floats and 8 doubles.
    if (!values || !coefficients || n < 2 || n > kMaxTablePoints) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    Calibration::Tilt tilt;
    tilt.points.resize(size_t(n));
    for (int i = 0; i < n; ++i) tilt.points[size_t(i)] = Finite(values[i]);
    // The raw points must rise or fall steadily for the intervals to be found.
    const bool rising = tilt.points[1] > tilt.points[0];
    for (int i = 1; i < n; ++i) {
        const double step = tilt.points[size_t(i)] - tilt.points[size_t(i) - 1];
        if (!(rising ? step > 0.0 : step < 0.0)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    }
    for (int i = 0; i < 3; ++i) tilt.limits[i] = float(Finite(values[n + i]));
    tilt.coefficients.assign(coefficients, coefficients + 4 * size_t(n));
    for (double& c : tilt.coefficients) c = Finite(c);
    // The table is built and checked before the lock is taken, then moved in whole: a sample sees
    // the old table or the new one, and a refused table changes nothing.
    std::lock_guard<std::mutex> guard(m_lock);
    m_calibration.tilt[axis] = std::move(tilt);
    return 0;
}

int CPnt::setLevelXComp(int n, const float* values, const double* coefficients) {
    return setTilt(0, n, values, coefficients);
}

int CPnt::setLevelYComp(int n, const float* values, const double* coefficients) {
    return setTilt(1, n, values, coefficients);
}

int CPnt::setAngleTable(int axis, int n, const float* pairs) {
    if (!pairs || n < 2 || n > kMaxTablePoints) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::vector<double> index(static_cast<size_t>(n)), error(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        index[size_t(i)] = Finite(pairs[2 * i]);
        error[size_t(i)] = Finite(pairs[2 * i + 1]);
        // Indexes must rise strictly; falling ones are refused here, unlike in setTilt, because
        // TableError searches upwards only.
        if (i > 0 && !(index[size_t(i)] > index[size_t(i) - 1])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_calibration.angleIndex[axis] = std::move(index);
    m_calibration.angleError[axis] = std::move(error);
    return 0;
}

// Axis 0 is azimuth and 1 elevation, the same order as in the encoder offsets, PSD gains and scale
// factors.
int CPnt::setAzimuthComp(int n, const float* pairs) { return setAngleTable(0, n, pairs); }
int CPnt::setElevationComp(int n, const float* pairs) { return setAngleTable(1, n, pairs); }

// Returns a copy taken under the lock, so the caller can read it while the setters go on working.
CPnt::Calibration CPnt::calibration() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calibration;
}
