// The NX2 probe's control commands for the in-field calibration: its positions and held levels.
#include <cmath>
#include <iterator>
#include <sstream>

#include "sim/accessories/Nx2InfieldPositions.h"
#include "sim/accessories/ScanningProbe.h"

namespace sim::accessories {

namespace {

// The smallest rotation taking the unit vector `from` onto the unit vector `to`.
Rotation RotationTaking(const Vec3& from, const Vec3& to) {
    Vec3 k{from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2], from[0] * to[1] - from[1] * to[0]};
    const double s = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    const double c = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    if (s < 1e-12) {
        if (c > 0.0) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Opposite: half a turn about an axis across `from`.
        k = std::fabs(from[2]) < 0.9 ? Vec3{-from[1], from[0], 0.0} : Vec3{0.0, -from[2], from[1]};
        const double n = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        for (double& x : k) x /= n;
        return {2 * k[0] * k[0] - 1, 2 * k[0] * k[1],     2 * k[0] * k[2],     2 * k[1] * k[0], 2 * k[1] * k[1] - 1,
                2 * k[1] * k[2],     2 * k[2] * k[0],     2 * k[2] * k[1],     2 * k[2] * k[2] - 1};
    }
    for (double& x : k) x /= s;
    const double t = 1.0 - c;
    return {c + k[0] * k[0] * t,        k[0] * k[1] * t - k[2] * s, k[0] * k[2] * t + k[1] * s,
            k[1] * k[0] * t + k[2] * s, c + k[1] * k[1] * t,        k[1] * k[2] * t - k[0] * s,
            k[2] * k[0] * t - k[1] * s, k[2] * k[1] * t + k[0] * s, c + k[2] * k[2] * t};
}

// The attitude whose camera sees the beam at these 2-D angles (yaw = atan(v.y / v.x),
// pitch = atan(v.z / v.x) of the beam's direction v in probe coordinates).
Angles AttitudeFor2DAngles(double pitch2D, double yaw2D, double azimuthDeg, double elevationDeg) {
    Vec3 v{1.0, std::tan(yaw2D * kDegToRad), std::tan(pitch2D * kDegToRad)};
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& x : v) x /= n;
    const Rotation r = Multiply(RotationTaking({1, 0, 0}, BeamDirection(azimuthDeg, elevationDeg)), RotationTaking(v, {1, 0, 0}));
    return AnglesFromRotation(r);
}

}  // namespace

std::string Nx2Probe::command(const std::string& line, const SimState& now) {
    std::istringstream in(line);
    std::string word, sub, arg;
    in >> word >> sub;
    if (sub == "infield") {
        std::size_t n = 0;
        in >> arg >> n;
        const std::size_t count = arg == "vertical" ? kVerticalInfieldPositions : arg == "horizontal" ? kHorizontalInfieldPositions : 0;
        std::string rest;
        if (in.fail() || n < 1 || n > count || (in >> rest)) return "error usage: probe infield vertical 1..17 | horizontal 1..5";
        const InfieldPosition& p = kInfieldPositions[n - 1];
        motion().setAttitude(AttitudeFor2DAngles(p.pitch2D, p.yaw2D, now.azimuthDeg, now.elevationDeg));
        holdLevels(p.levels);
        return "ok";
    }
    if (sub == "levels") {
        std::array<double, 3> v{};
        if (in >> arg && arg == "off") {
            holdLevels(std::nullopt);
            return "ok";
        }
        std::istringstream numbers(arg + " " + std::string(std::istreambuf_iterator<char>(in), {}));
        std::string rest;
        if (!(numbers >> v[0] >> v[1] >> v[2]) || (numbers >> rest) || !std::isfinite(v[0] + v[1] + v[2]) ||
            std::fabs(v[0]) > 90.0 || std::fabs(v[1]) > 90.0 || std::fabs(v[2]) > 90.0)
            return "error usage: probe levels <l1> <l2> <l3> (degrees, |l| <= 90) | probe levels off";
        holdLevels(v);
        return "ok";
    }
    return ScanningProbe::command(line, now);
}

}  // namespace sim::accessories
