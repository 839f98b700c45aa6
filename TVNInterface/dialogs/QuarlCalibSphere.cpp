// The sphere check's scan and offset: the scanner's lines of a calibration sphere placed at the
// measured SMR position give, line by line, the SMR position in the probe frame and the sphere's
// centre in the scanner frame; their mean difference is the matrix's translation.
#include <cmath>
#include <cstring>
#include <vector>

#include "dialogs/QuarlCalibMath.h"
#include "dialogs/QuarlCalibModel.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr const wchar_t* kResultCaption = L"Result";
constexpr const wchar_t* kErrorCaption = L"TVN Error Message";

double Distance(const GeometryLib::Point3D& a, const double b[3]) {
    const double dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Accepts null because the scan goes on when a log file could not be opened.
void Append(std::FILE* f, const char* text) {
    if (f) std::fputs(text, f);
}
}  // namespace

// Blocks the calling thread until 200 lines are kept, the run flag is cleared or the scanner stays
// quiet too long. False means the device did not start scanning; true says nothing about the
// result, which appears in the message boxes. The matrix changes only when the solver accepts the
// new offset.
bool QuarlCalibModel::runSphereScan() {
    if (services_->ADMAutoSet(true) != 0 || services_->QLScan() != 0) return false;
    // The log grows over repeated checks, while the scan file is replaced by the latest one.
    std::FILE* info = std::fopen(outputFile("Sphere_Info_Output.txt").c_str(), "a");
    std::FILE* scan = std::fopen(outputFile("Sphere_Scan_Output.txt").c_str(), "wb");
    if (!scan) win32::MessageBoxW(nullptr, L"Calibration output is not opened!", kErrorCaption,
                                  win32::MB_ICONWARNING | win32::MB_TOPMOST);
    std::vector<std::unique_ptr<QuarlData>> kept;
    uint32_t lastLine = win32::GetTickCount();
    while (run_ && kept.size() < std::size_t(kSphereLines)) {
        if (win32::TickDiff(win32::GetTickCount(), lastLine) > kSphereQuietLimitMs) break;
        if (!services_->isScanning()) {
            win32::Sleep(1);
            continue;
        }
        auto line = std::make_unique<QuarlData>();
        if (!services_->getNextQuarlData(*line)) {
            win32::Sleep(1);
            continue;
        }
        // An empty line also restarts the quiet period, although it is not kept.
        lastLine = win32::GetTickCount();
        if (line->count > 0) {
            if (scan) std::fwrite(line.get(), sizeof(QuarlData), 1, scan);
            // Logged before the line is added, so the numbers run from 0 to 199.
            if (info)
                std::fprintf(info, "%d Add scan points, length = %d bytes\n", int(kept.size()), int(sizeof(QuarlData)));
            kept.push_back(std::move(line));
        }
        win32::Sleep(10);
    }
    // A scan that ended early gives no offset and no result, just the closing message.
    if (kept.size() == std::size_t(kSphereLines)) {
        std::vector<const QuarlData*> lines;
        for (const auto& l : kept) lines.push_back(l.get());
        float offset[3];
        if (computeSphereOffset(lines, smr_, sphereSize_, offset)) {
            int id = 0;
            services_->getAccID(id);
            double trial[16];
            // The offset is tried on a copy, so a rejected one leaves matrix_ as it was. Elements
            // 3, 7 and 11 are the translation column of the row-major matrix.
            std::memcpy(trial, matrix_, sizeof trial);
            trial[3] = offset[0], trial[7] = offset[1], trial[11] = offset[2];
            if (services_->calibrate(planeOutput_, id, trial)) {
                win32::MessageBoxW(nullptr, L"PASSED", kResultCaption, win32::MB_OK);
                Append(info, "Passed\n");
                // Copies the offset rather than the trial matrix, so the rotation stays as the
                // solve left it.
                matrix_[3] = offset[0], matrix_[7] = offset[1], matrix_[11] = offset[2];
            } else {
                win32::MessageBoxW(nullptr, L"FAILED", kResultCaption, win32::MB_OK);
                Append(info, "Failed\n");
            }
        } else {
            win32::MessageBoxW(nullptr, L"Please rescan the sphere", kResultCaption, win32::MB_OK);
            Append(info, "Failed\n");
        }
    }
    if (scan) std::fclose(scan);
    if (info) std::fclose(info);
    // Cleared before the closing message, which waits for the user, so running() is already false
    // while the box is open.
    run_ = false;
    win32::MessageBoxW(nullptr, L"Calibration Finished!", L"TVN Message", win32::MB_TOPMOST | win32::MB_SETFOREGROUND);
    return true;
}

// Averages, over the usable lines, the shift that brings the rotated sphere centre onto the SMR
// position. When too few lines are usable it returns false and leaves offset untouched.
bool QuarlCalibModel::computeSphereOffset(const std::vector<const QuarlData*>& lines, const float smr[3],
                                          const double& size, float offset[3]) {
    std::FILE* out = std::fopen(outputFile("Sphere_Center_Output.txt").c_str(), "a");
    Append(out, " Index\t\tNear\t\tFar\t\tdx\t\tdy\t\tdz\n");
    // The rotation alone turns the scanner's centres into the probe frame.
    double rotation[16];
    std::memcpy(rotation, matrix_, sizeof rotation);
    rotation[3] = rotation[7] = rotation[11] = 0.0;
    double sum[3] = {};
    int fits = 0, accepted = 0;
    for (const QuarlData* line : lines) {
        const uint32_t n = std::min<uint32_t>(line->count, kScanLinePoints);
        std::vector<GeometryLib::Point3D> points;
        points.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            points.emplace_back(line->points[i][0], line->points[i][1], line->points[i][2]);
        GeometryLib::Point3D first, second;
        // A line without a sphere fit is skipped and takes no index in the output file.
        if (!services_->sphereCenterFromPoints(points, size, first, second)) continue;
        ++fits;
        const GeometryLib::Point3D p = services_->trackerToProbe(smr, line->rotation, line->translation);
        double c1[3] = {first.x, first.y, first.z}, c2[3] = {second.x, second.y, second.z};
        TransformPoints(c1, nullptr, rotation, 1);
        TransformPoints(c2, nullptr, rotation, 1);
        const double d1 = Distance(p, c1), d2 = Distance(p, c2);
        // Of the two candidate centres the one nearer to the SMR position is taken. With d1 = 3
        // and d2 = 40, c is the first centre, near is 3 and far is 40.
        const double* c = d2 > d1 ? c1 : c2;
        const double near = d2 > d1 ? d1 : d2, far = d2 > d1 ? d2 : d1;
        // With the translation zeroed in rotation, this difference is what must be added to the
        // rotated centre to reach p, that is, the translation itself.
        const double d[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
        if (out)
            std::fprintf(out, "%5d%15.10g%15.10g%15.10g%15.10g%15.10g\n", fits, near, far, d[0], d[1], d[2]);
        // The rejected candidate must lie clearly away: far = 40 counts, while far = 8 is written
        // to the file but left out of the mean.
        if (far > kSphereFar) {
            for (int i = 0; i < 3; ++i) sum[i] += d[i];
            ++accepted;
        }
    }
    // Eleven accepted lines are the least that pass, which also keeps the division below from
    // meeting a zero.
    const bool enough = accepted > kSphereAccepted;
    if (enough) {
        const double mean[3] = {sum[0] / accepted, sum[1] / accepted, sum[2] / accepted};
        if (out) std::fprintf(out, "Average Offset:\n%15.10g%15.10g%15.10g\n", mean[0], mean[1], mean[2]);
        for (int i = 0; i < 3; ++i) offset[i] = float(mean[i]);
    }
    if (out) std::fclose(out);
    return enough;
}

}  // namespace TVNSVII
