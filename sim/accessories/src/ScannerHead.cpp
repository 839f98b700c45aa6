/*
 * Models a scanner with a pinhole camera and two tilted laser sheets, carried on a probe through a
 * yaw joint. SheetPoint goes from a pixel to a point on a sheet; PixelLine goes the other way,
 * cutting the scene with each sheet and projecting the hits into the image. WriteScannerFiles
 * writes the same sheets and scanner-to-head transform as calibration files, so a change to the
 * geometry here reaches both the images and the files. WriteProbeFile supplies scale factors in
 * the order that Mount reads them.
 */
#include "sim/accessories/ScannerHead.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFileReader/ProbePrmFileNames.h"
#include "ScannerCalibrationFiles.h"

namespace sim::accessories::scanner {

namespace {

// A point p lies on the sheet when normal . p equals offset.
struct Sheet {
    Vec3 normal;  // unit
    double offset;  // normal . p on the sheet
};

// Both sheets meet the optical axis 200 mm deep; line 1 comes from (100, 0, 0), line 2 from
// (0, -100, 0).
const Sheet& SheetOf(bool line1) {
    static const double k = 1.0 / std::sqrt(5.0);
    static const Sheet sheets[2] = {{{2 * k, 0, k}, 200 * k}, {{0, -2 * k, k}, 200 * k}};
    return sheets[line1 ? 0 : 1];
}

Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Rotation AboutX(double deg) {
    const double c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}

// Every pixel the library reads around (u, v) is calibrated.
bool Readable(bool line1, double u, double v) {
    // The four corners a margin away must lie inside the image, and the whole pixel under each
    // must have a point on the sheet. The negated test also turns away a NaN.
    const double m = kPixelMargin;
    const double corners[4][2] = {{u + m, v + m}, {u + m, v - m}, {u - m, v + m}, {u - m, v - m}};
    for (const auto& c : corners) {
        if (!(c[0] > 0 && c[0] < kImageWidth && c[1] > 0 && c[1] < kImageHeight)) return false;
        if (!SheetPoint(line1, std::floor(c[0]), std::floor(c[1]))) return false;
    }
    return true;
}

}  // namespace

// Turns first, then shifts.
Vec3 Pose::apply(const Vec3& p) const { return Add(Apply(a, p), b); }

Mount Mount::FromScaleFactors(const std::vector<double>& values) {
    // A missing or non-finite value reads as 0, so a short list is accepted.
    const auto at = [&values](size_t i) { return i < values.size() && std::isfinite(values[i]) ? values[i] : 0.0; };
    Mount m;
    m.yawZeroDeg = at(0);
    m.axis = {at(1), at(2), at(3)};
    m.offset = {at(4), at(5), at(6)};
    return m;
}

// The turn of 190 degrees about X acts first, then the 15 degrees about the vertical.
Rotation ScannerToHeadRotation() { return Multiply(TurnAboutVertical(15.0), AboutX(190.0)); }
Vec3 ScannerToHeadTranslation() { return {20.0, -10.0, -60.0}; }

// Chains scanner to head, head to probe and probe to tracker. The result takes a point in scanner
// coordinates to tracker coordinates.
Pose ScannerPose(const Mount& mount, const Rotation& probe, const Vec3& reflector, double yawDeg) {
    const Vec3& v = mount.axis;
    const Vec3 a = Cross({0, 1, 0}, v), b = Cross(v, a);
    // The columns are a, b and v, so the head's Z axis goes to the mount's axis. This is a
    // rotation for a unit axis at right angles to Y; the axis (0, 0, 1) gives the identity.
    const Rotation m{a[0], b[0], v[0], a[1], b[1], v[1], a[2], b[2], v[2]};
    // Read from the right: the yaw counted from the mount's zero and turned backwards, then the
    // mount, then the probe.
    const Rotation head = Multiply(probe, Multiply(m, TurnAboutVertical(-(yawDeg - mount.yawZeroDeg))));
    // The offset is in probe coordinates and starts at the reflector, so it is turned by the probe
    // before the reflector's place is added.
    const Vec3 headOrigin = Add(Apply(probe, mount.offset), reflector);
    Pose pose;
    pose.a = Multiply(head, ScannerToHeadRotation());
    pose.b = Add(Apply(head, ScannerToHeadTranslation()), headOrigin);
    return pose;
}

// Stretches the pixel's ray until it meets the sheet. The centre pixel has the ray (0, 0, 1) and
// rate k, so 200 * k / k puts its point 200 mm deep.
std::optional<Vec3> SheetPoint(bool line1, double u, double v) {
    const Sheet& s = SheetOf(line1);
    const Vec3 ray{(u - kCentreU) / kFocalPx, (v - kCentreV) / kFocalPx, 1.0};
    const double rate = s.normal[0] * ray[0] + s.normal[1] * ray[1] + s.normal[2] * ray[2];
    // Such a ray runs along the sheet or meets it only behind the camera.
    if (rate <= 1e-9) return std::nullopt;
    const Vec3 p = Scaled(ray, s.offset / rate);
    // Points outside the measuring volume count as uncalibrated, which bounds what the map file
    // and PixelLine hold.
    if (p[2] < kMinDepthMm || p[2] > kMaxDepthMm || std::fabs(p[0]) > kMaxSideMm || std::fabs(p[1]) > kMaxSideMm)
        return std::nullopt;
    return p;
}

std::vector<Pixel> PixelLine(const ScanScene& scene, const Pose& pose, bool line1, double noisePx, std::mt19937& random) {
    std::vector<Pixel> line;
    if (scene.kind() == ScanScene::Kind::None) return line;
    const Sheet& s = SheetOf(line1);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const int count = line1 ? kImageHeight : kImageWidth;
    // Rows or columns at the edge are left out, as Readable needs a margin on both sides.
    for (int i = kPixelMargin + 1; i < count - kPixelMargin - 1; ++i) {
        // The sheet's points seen in image row (line 1) or column (line 2) i, at depth z.
        const double slope = (i - (line1 ? kCentreV : kCentreU)) / kFocalPx;
        const auto at = [&](double z) -> Vec3 {
            if (line1) return {(s.offset - (s.normal[1] * slope + s.normal[2]) * z) / s.normal[0], slope * z, z};
            return {slope * z, (s.offset - (s.normal[0] * slope + s.normal[2]) * z) / s.normal[1], z};
        };
        const Vec3 nearest = at(kMinDepthMm), farthest = at(kMaxDepthMm);
        const Vec3 from = pose.apply(nearest), to = pose.apply(farthest);
        // The direction is the whole segment from nearest to farthest, so a hit between 0 and 1 is
        // within the depth range. A rigid pose keeps such fractions, so the same one serves below
        // in scanner coordinates.
        const std::optional<double> hit = scene.firstHit(from, Sub(to, from), 0.0);
        if (!hit || *hit > 1.0) continue;
        const Vec3 p = Add(nearest, Scaled(Sub(farthest, nearest), *hit));
        Pixel px{kCentreU + kFocalPx * p[0] / p[2], kCentreV + kFocalPx * p[1] / p[2]};
        const double noise = noisePx > 0.0 ? noisePx * gauss(random) : 0.0;
        (line1 ? px.u : px.v) += noise;
        // Tested after the noise, since the shifted pixel is the one that gets looked up.
        if (Readable(line1, px.u, px.v)) line.push_back(px);
    }
    return line;
}

// Writes the map, the camera file and the transform in turn. It stops at the first failure and
// leaves the files already written in place; error may be null.
bool WriteScannerFiles(const std::filesystem::path& folder, int32_t id, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const std::filesystem::path mapPath = folder / (std::to_string(id) + "-QuarlMap.dat");
    {
        std::ofstream map(mapPath, std::ios::binary);
        const std::size_t pixels = std::size_t(kImageWidth) * kImageHeight;
        std::vector<float> axes(3 * pixels);
        for (bool line1 : {true, false}) {
            for (int v = 0; v < kImageHeight; ++v)
                for (int u = 0; u < kImageWidth; ++u) {
                    const std::optional<Vec3> p = SheetPoint(line1, u, v);
                    const std::size_t i = std::size_t(v) * kImageWidth + std::size_t(u);
                    for (int axis = 0; axis < 3; ++axis)
                        axes[std::size_t(axis) * pixels + i] = p ? float((*p)[size_t(axis)]) : kUncalibrated;
                }
            map.write(reinterpret_cast<const char*>(axes.data()), std::streamsize(axes.size() * sizeof(float)));
        }
        if (!map) return fail("cannot write " + mapPath.string());
    }
    if (!scannersim::WriteCameraFile(folder, id)) return fail("cannot write the camera file into " + folder.string());

    const std::filesystem::path path = folder / (std::to_string(id) + "-Quarl.txt");
    // The pointer closes the file on an early return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "w"), &std::fclose);
    if (!file) return fail("cannot write " + path.string());
    const Rotation r = ScannerToHeadRotation();
    const Vec3 t = ScannerToHeadTranslation();
    // The rotation and translation as one 4 x 4 matrix, row by row; it is printed twice below,
    // with spaces and then with tabs.
    const double m[16] = {r[0], r[1], r[2], t[0], r[3], r[4], r[5], t[1], r[6], r[7], r[8], t[2], 0, 0, 0, 1};
    for (int row = 0; row < 4; ++row)
        std::fprintf(file.get(), "%f %f %f %f \n", m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]);
    std::fprintf(file.get(), "c=%f %f %f\n//Error = %lf\nError2Pass=%f\nErrorFinalCheck=%f\n\n[M-Matrix]\n", 0.0, 0.0,
                 0.0, 0.0, 0.0, 0.0);
    for (int row = 0; row < 4; ++row)
        std::fprintf(file.get(), "%f\t%f\t%f\t%f\n", m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]);
    // After a write error the pointer still owns the file and closes it. Otherwise release hands
    // it over, so that it is closed once and a failed last flush is noticed.
    if (std::ferror(file.get()) || std::fclose(file.release()) != 0) return fail("cannot write " + path.string());
    return true;
}

bool WriteProbeFile(const std::filesystem::path& folder, int32_t id, std::string* error) {
    Json::Value document = prmfile::NominalProbeDocument(id);
    Json::Value factors(Json::arrayValue);
    // In the order of FromScaleFactors: yaw zero 0, axis (0, 0, 1), offset (0, 0, 0). That
    // function does not read the last two.
    for (double value : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0}) factors.append(value);
    document[prmfile::kScaleFactorKey] = factors;
    const std::filesystem::path path = folder / (std::to_string(id) + "-Kelvane.prm");
    if (prmfile::WriteJsonDocument(path, document) == 0) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

}  // namespace sim::accessories::scanner
