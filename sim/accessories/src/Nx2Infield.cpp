// The NX2 probe's control commands for the in-field calibration: its positions and held levels.
#include <cmath>
#include <iterator>
#include <sstream>

#include "sim/accessories/Nx2InfieldPositions.h"
#include "sim/accessories/ScanningProbe.h"

namespace sim::accessories {

namespace {

constexpr uint32_t kTurnMs = 1000;    // a turn between two positions
// The reflector's place and the beam depend on each other: each pass shrinks the gap by about
// stylus / distance.
constexpr int kBeamIterations = 200;
constexpr double kBeamSettledMm = 1e-9;

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Scaled(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 Sum(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
bool Normalize(Vec3& a) {
    const double n = std::sqrt(Dot(a, a));
    if (!(n > 1e-12)) return false;
    a = Scaled(a, 1.0 / n);
    return true;
}

// The rotation whose camera sees the beam `d` (unit, tracker frame) at these 2-D angles
// (yaw = atan(v.y / v.x), pitch = atan(v.z / v.x) of the beam's direction v in probe
// coordinates) and whose level axis `axis` tilts by `tiltDeg` below the horizon: of the two
// rolls about the beam that do, the one nearer upright. False when no roll does.
bool AttitudeFor(double pitch2D, double yaw2D, const Vec3& d, Vec3 axis, double tiltDeg, Rotation& r) {
    Vec3 v{1.0, std::tan(yaw2D * kDegToRad), std::tan(pitch2D * kDegToRad)};
    if (!Normalize(v) || !Normalize(axis)) return false;
    // Down in probe coordinates: a v + b p + c w, with p the axis across the beam.
    const double a = -d[2];
    Vec3 p = Sum(axis, Scaled(v, -Dot(axis, v)));
    const double across = std::sqrt(Dot(p, p));
    if (!Normalize(p)) return false;
    const Vec3 w = Cross(v, p);
    const double b = (std::sin(tiltDeg * kDegToRad) - a * Dot(axis, v)) / across;
    const double c2 = 1.0 - a * a - b * b;
    if (c2 < 0.0) return false;
    const Vec3 first = Sum(Sum(Scaled(v, a), Scaled(p, b)), Scaled(w, std::sqrt(c2)));
    const Vec3 second = Sum(Sum(Scaled(v, a), Scaled(p, b)), Scaled(w, -std::sqrt(c2)));
    const Vec3 down = first[2] < second[2] ? first : second;
    // R takes v to d and down to the tracker's down.
    const Vec3 g{0.0, 0.0, -1.0};
    Vec3 e2 = Sum(down, Scaled(v, -Dot(down, v))), f2 = Sum(g, Scaled(d, -Dot(g, d)));
    if (!Normalize(e2) || !Normalize(f2)) return false;
    const Vec3 e[3] = {v, e2, Cross(v, e2)}, f[3] = {d, f2, Cross(d, f2)};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += f[k][size_t(row)] * e[k][size_t(col)];
            r[size_t(row * 3 + col)] = sum;
        }
    return true;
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
        std::size_t free = 0;
        for (std::size_t k = 1; k < 3; ++k)
            if (std::fabs(p.levels[k]) < std::fabs(p.levels[free])) free = k;
        const LevelSensor& sensor = levelSensor(free);
        const double tilt = (p.levels[free] - sensor.zeroOffset) * sensor.scaleFactor;
        // The tip stays where it is: the reflector moves, and with it the beam.
        const Vec3 reflector = TrackerPosition(now.reflector);
        const Vec3 tip = motion().tip(now.reflector);
        const Vec3 stylus = Apply(Transposed(RotationFromAngles(motion().attitude())), Sum(tip, Scaled(reflector, -1.0)));
        Rotation r{};
        Vec3 to = reflector;
        bool settled = false;
        for (int i = 0; i < kBeamIterations && !settled; ++i) {
            const SphericalPoint beam = SphericalOf(to);
            if (!AttitudeFor(p.pitch2D, p.yaw2D, BeamDirection(beam.azimuthDeg, beam.elevationDeg), sensor.axis, tilt, r))
                return "error no roll about the beam gives level " + std::to_string(free + 1) + " its reading";
            const Vec3 next = Sum(tip, Scaled(Apply(r, stylus), -1.0));
            const Vec3 gap = Sum(next, Scaled(to, -1.0));
            settled = std::sqrt(Dot(gap, gap)) < kBeamSettledMm;
            to = next;
        }
        if (!settled) return "error the stylus is too long for the tip's distance from the tracker";
        const SphericalPoint end = SphericalOf(to);
        const Angles a = AnglesFromRotation(r);
        std::ostringstream move;
        move.precision(17);
        move << "probe move " << end.azimuthDeg << ' ' << end.elevationDeg << ' ' << end.distanceMm << ' ' << a.pitch
             << ' ' << a.yaw << ' ' << a.roll << ' ' << kTurnMs;
        if (const std::string moved = ScanningProbe::command(move.str(), now); moved != "ok") return moved;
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
