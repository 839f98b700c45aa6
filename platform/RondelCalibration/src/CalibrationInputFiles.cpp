/*
 * Turns the solver's input files into planes, scan lines and a start matrix. The plane of an SMR
 * file and the lines of a binary file are read separately, and the plane index handed to
 * readLineFile ties them together; the plane output file yields both at once as a complete fit
 * problem. Planes are kept as a unit normal and an offset, so a point's signed distance is normal
 * . point - offset.
 */
#include "CalibrationInputFiles.h"

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "GeometryLib/LeastSqFit.h"
#include "TVNSVII/TVNScanRecords.h"

namespace SVII_RondelCalibration {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::optional<FitPlane> readSmrPlane(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<GeometryLib::Point3D> set0;
    long set = 0, count = 0;
    while (in >> set >> count) {
        // A negative count cannot be a set header, so reading ends here and the points gathered so
        // far are used.
        if (count < 0) break;
        bool whole = true;
        for (long i = 0; i < count; ++i) {
            double x, y, z;
            if (!(in >> x >> y >> z)) {
                whole = false;
                break;
            }
            // Points of other sets are still read, to bring the stream to the next set header, but
            // not stored.
            if (set == 0) set0.emplace_back(x, y, z);
        }
        if (!whole) break;
    }
    GeometryLib::Point3D normal, point;
    if (set0.size() < 3 || !GeometryLib::LeastSqFit::fitPlane(set0, normal, point)) return std::nullopt;
    FitPlane plane;
    plane.normal = Eigen::Vector3d(normal.x, normal.y, normal.z).normalized();
    // Any point of the plane gives the same offset, so the fitted point is enough.
    plane.offset = plane.normal.dot(Eigen::Vector3d(point.x, point.y, point.z));
    return plane;
}

// Appends to `out` as it reads, so after a false return the lines of the records already read are
// still in it. A stop requested by keepGoing and a read failure give the same answer; the caller
// must know which it asked for.
bool readLineFile(const std::string& path, int plane, int record, std::vector<FitLine>& out,
                  const std::function<bool()>& keepGoing) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    // One record of about 48 KB is reused for the whole file and kept off the stack.
    auto data = std::make_unique<TVNSVII::QuarlData>();
    for (;;) {
        if (!keepGoing()) return false;
        const std::size_t got = std::fread(data.get(), 1, sizeof *data, f.get());
        // Only an end of file exactly on a record boundary is success; a read error with no bytes
        // falls through to the next test and fails.
        if (got == 0 && std::feof(f.get())) return true;
        if (got != sizeof *data) return false;
        // The count comes from the file, so it is capped at the size of the points array before it
        // is used as a loop bound.
        const uint32_t n = std::min(data->count, TVNSVII::kScanLinePoints);
        if (n == 0) continue;
        FitLine line;
        line.plane = plane;
        line.record = record;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) line.headRotation(r, c) = data->rotation[3 * r + c];
            line.headTranslation(r) = data->translation[r];
        }
        line.scannerPoints.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            const Eigen::Vector3d p(data->points[i][0], data->points[i][1], data->points[i][2]);
            // Drops single non-finite points, so a line may end up with fewer points than its
            // record counts.
            if (p.allFinite()) line.scannerPoints.push_back(p);
        }
        if (!line.headRotation.allFinite() || !line.headTranslation.allFinite()) continue;
        out.push_back(std::move(line));
    }
}

FitProblem readPlaneOutput(const std::string& path) {
    FitProblem problem;
    std::ifstream in(path);
    if (!in) return problem;
    // Each tag with the number of values after its line number.
    const auto expected = [](const std::string& tag) { return tag == "Lines" || tag == "Plane" ? 6 : tag == "Endpt" ? 3 : -1; };
    // Number of parts of the current triple already held: 0 waits for Lines, 1 for Endpt, 2 for
    // Plane.
    int stage = 0;
    double current = -1.0;
    // One row per tag; Endpt fills only the first three values of its row.
    double values[3][6] = {};
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string tag;
        double k = 0.0;
        // Rows without a tag and number, and rows with an unknown tag, are passed over without
        // disturbing a triple in progress.
        if (!(row >> tag >> k)) continue;
        const int count = expected(tag);
        if (count < 0) continue;
        const int position = tag == "Lines" ? 0 : tag == "Endpt" ? 1 : 2;
        bool finite = true;
        for (int i = 0; i < count; ++i)
            if (!(row >> values[position][i]) || !std::isfinite(values[position][i])) finite = false;
        if (!finite || position != (position == 0 ? 0 : stage) || (position > 0 && k != current)) {
            stage = 0;
            continue;
        }
        current = k;
        stage = position + 1;
        if (stage < 3) continue;
        stage = 0;
        const double* plane = values[2];
        const Eigen::Vector3d normal = Eigen::Vector3d(plane[3], plane[4], plane[5]);
        // A zero normal cannot be normalized, so the triple is dropped before a plane or line is
        // added.
        if (!(normal.norm() > 0.0)) continue;
        FitPlane p;
        p.normal = normal.normalized();
        p.offset = p.normal.dot(Eigen::Vector3d(plane[0], plane[1], plane[2]));
        problem.planes.push_back(p);
        FitLine line;
        line.headRotation.setIdentity();
        line.headTranslation.setZero();
        // Each triple gets its own plane, the one just pushed, so line and plane indices run in
        // step.
        line.plane = int(problem.planes.size() - 1);
        line.scannerPoints = {Eigen::Vector3d(values[0][0], values[0][1], values[0][2]),
                              Eigen::Vector3d(values[1][0], values[1][1], values[1][2])};
        problem.lines.push_back(std::move(line));
    }
    return problem;
}

std::optional<Eigen::Matrix4d> readCalibrationMatrix(const std::string& path) {
    File f(std::fopen(path.c_str(), "r"));
    if (!f) return std::nullopt;
    Eigen::Matrix4d m;
    for (int i = 0; i < 16; ++i) {
        double v = 0.0;
        if (std::fscanf(f.get(), "%lf", &v) != 1) return std::nullopt;
        m(i / 4, i % 4) = v;
    }
    return m;
}

std::string calibrationFileBeside(const std::string& planeOutputPath, int accessoryId) {
    const std::filesystem::path outputFolder = std::filesystem::path(planeOutputPath).parent_path();
    // Both folder levels must be named in the path: for accessory 7, "/prm/out/planes.txt" gives
    // "/prm/7-Quarl.txt", while "out/planes.txt" gives an empty string.
    if (outputFolder.empty() || !outputFolder.has_parent_path()) return {};
    return (outputFolder.parent_path() / (std::to_string(accessoryId) + "-Quarl.txt")).string();
}

}  // namespace SVII_RondelCalibration
