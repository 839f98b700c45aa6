/*
 * Converts raw probe sensor readings into angles and back, using calibration tables handed over at
 * construction. Encoder yaw and tabulated level angles go through Interpolate, while camera
 * positions go through the kvpose camera model plus a quadratic correction. The inverse methods
 * either swap a table's columns or iterate on the forward correction, so a change to a forward
 * method has to be matched in its inverse.
 */
#include "KVInterface/ProbeCompensation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KVInterface/ProbePose.h"

using kvpose::Finite;

namespace {

constexpr int kRawMin = std::numeric_limits<int16_t>::min(), kRawMax = std::numeric_limits<int16_t>::max();

// Piecewise-linear y(x) through the points of two columns (x ascending), ends extended flat
// for `flatEnds`, else extrapolated along the end segments. 0 without points.
double Interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x, bool flatEnds) {
    const size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return 0.0;
    if (n == 1) return Finite(ys[0]);
    if (flatEnds) {
        if (x <= xs[0]) return Finite(ys[0]);
        if (x >= xs[n - 1]) return Finite(ys[n - 1]);
    }
    // Picks the first segment whose right end reaches x, or the last one. For xs 0, 10, 20 and ys
    // 0, 1, 3, x = 15 gives 1 + 2 * 5 / 10 = 2, and x = 25 gives 4 extrapolated or 3 flat.
    size_t i = 1;
    while (i + 1 < n && xs[i] < x) ++i;
    const double dx = xs[i] - xs[i - 1];
    // Two equal x values would divide by zero; the right point's value is taken.
    if (!(std::fabs(dx) > 0.0) || !std::isfinite(dx)) return Finite(ys[i]);
    return Finite(ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / dx);
}

}  // namespace

ProbeCompensation::ProbeCompensation(ProbeCompensationTables tables) : tables_(std::move(tables)) {}

void ProbeCompensation::EncoderCompensation(float raw, float& yaw) const {
    const double r = Finite(raw);
    yaw = float(r + Interpolate(tables_.yawColumn1, tables_.yawColumn2, r, true));
}

float ProbeCompensation::EncoderRawFromYaw(float yaw) const {
    // The error is small against the angle: a fixed-point iteration converges in a few steps.
    double raw = Finite(yaw);
    // The table is indexed by raw, not by the corrected yaw, so each pass looks up the error at
    // the latest estimate of raw.
    for (int i = 0; i < 20; ++i) raw = Finite(yaw) - Interpolate(tables_.yawColumn1, tables_.yawColumn2, raw, true);
    return float(raw);
}

void ProbeCompensation::CalculateLevelAngles(int r0, int r1, int r2, float* sixAngles, uint32_t& insideMask,
                                             uint16_t& saturated) const {
    const int raw[3] = {r0, r1, r2};
    insideMask = 0;
    saturated = 0;
    // Counts sensors at the ends of the 16-bit range, where the true tilt may be larger than the
    // reading.
    for (int r : raw)
        if (r <= kRawMin || r >= kRawMax) ++saturated;
    // Angle k reads sensor k % 3, so angle 4 comes from r1 but through its own table.
    for (int k = 0; k < kLevelAngles; ++k) {
        const ProbeCompensationTables::Level& level = tables_.levels[size_t(k)];
        const double r = raw[k % 3];
        const size_t n = std::min(level.rawBits.size(), level.angles.size());
        double angle;
        if (n < 2) {
            // Without at least two points a plain factor is used, and the angle's bit in
            // insideMask stays clear.
            angle = r * Finite(level.conversionFactor);
        } else {
            angle = Interpolate(level.rawBits, level.angles, r, false);
            if (r >= level.rawBits.front() && r <= level.rawBits[n - 1]) insideMask |= 1u << k;
        }
        if (sixAngles) sixAngles[k] = float(angle);
    }
}

int ProbeCompensation::LevelRawFromAngle(int sensor, double angle) const {
    if (sensor < 0 || sensor > 2) return 0;
    const ProbeCompensationTables::Level& level = tables_.levels[size_t(sensor)];
    const size_t n = std::min(level.rawBits.size(), level.angles.size());
    double raw;
    if (n < 2) {
        const double f = Finite(level.conversionFactor);
        raw = f != 0.0 ? Finite(angle) / f : 0.0;
    } else {
        // Same table with the columns swapped, so the angles must rise along it too. Only the
        // first three tables take part in the inverse.
        const std::vector<double> bits(level.rawBits.begin(), level.rawBits.begin() + long(n));
        const std::vector<double> angles(level.angles.begin(), level.angles.begin() + long(n));
        raw = Interpolate(angles, bits, Finite(angle), false);
    }
    return int(std::lround(std::clamp(raw, double(kRawMin), double(kRawMax))));
}

double ProbeCompensation::correction(int row, double x, double y) const {
    if (size_t(row) >= tables_.correction2D.size()) return 0.0;
    const std::vector<double>& c = tables_.correction2D[size_t(row)];
    const double terms[6] = {1.0, x, y, x * x, x * y, y * y};
    double sum = 0.0;
    for (size_t i = 0; i < 6 && i < c.size(); ++i) sum += Finite(c[i]) * terms[i];
    return Finite(sum);
}

void ProbeCompensation::Calculate2DAngles(double camX, double camY, float& pitch, float& yaw) const {
    const double x = Finite(camX) - kImageCentrePx[0], y = Finite(camY) - kImageCentrePx[1];
    // Zero encoder angles leave only the camera's share of the attitude.
    const kvpose::Attitude a = kvpose::AttitudeFromRaw({x, y, 0.0, 0.0, 0.0}, 0.0);
    pitch = float(a.pitch + correction(0, x, y));
    yaw = float(a.yaw + correction(1, x, y));
}

void ProbeCompensation::CentroidFrom2DAngles(double pitch, double yaw, double& camX, double& camY) const {
    // Newton-free: the corrections are small, so iterating the uncorrected inverse converges.
    double x = 0.0, y = 0.0;
    for (int i = 0; i < 30; ++i) {
        // The first pass uses the corrections at the image centre, later ones those at the last
        // estimate.
        const kvpose::Attitude wanted{Finite(pitch) - correction(0, x, y), Finite(yaw) - correction(1, x, y), 0.0};
        const kvpose::RawProbeReading raw = kvpose::RawFromAttitude(wanted, 0.0, 0.0, 0.0);
        x = raw.camX;
        y = raw.camY;
    }
    camX = x + kImageCentrePx[0];
    camY = y + kImageCentrePx[1];
}
