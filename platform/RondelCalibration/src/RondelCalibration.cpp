/*
 * Fits the rigid scanner-to-probe matrix that puts scan lines on known planes, reading the lines
 * and planes from files. The plane-file pass either judges a matrix it is given or, handed all
 * zeros, fills in a start; the record pass refines a start into the final matrix. Both passes hold
 * one lock, so they run one at a time, while progress, result and cancel are atomics that another
 * thread can use during a solve. The record pass ends through finish, which publishes its result.
 */
#include "RondelCalibration/RondelCalibration.h"

#include <Eigen/Dense>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "CalibrationInputFiles.h"
#include "PlaneConstrainedFit.h"

namespace {

using namespace SVII_RondelCalibration;

constexpr int kMinPlaneOutputLines = 3;
constexpr double kStartLooseness = 10.0;  // the plane output's fit starts the final solve
// The fit has six unknowns and each point gives one equation, so fewer points cannot fix the pose.
constexpr std::size_t kMinPoints = 6;
constexpr int kDirections = 10;
// A rotation block whose R^T R is off the identity by more than this is not a rotation (the
// calibration file keeps six decimals).
constexpr double kRigidTolerance = 1e-4;
// A solved matrix this close to the one given leaves the existing calibration as good.
constexpr double kKeepTranslationMm = 1e-3, kKeepRotationRad = 1e-4 * 3.14159265358979 / 180.0;
constexpr int kReadShare = 20;  // percent of the progress given to reading the files

std::mutex solveLock;
std::atomic<int> progress{0};
std::atomic<int> lastResult{QUARL_CALIB_NONE};
// A standing switch: no solve clears it, so once set it also ends later record solves until
// fnRondelCalibCancel(false).
std::atomic<bool> cancelRequested{false};

Eigen::Matrix4d toMatrix(const double m[16]) {
    Eigen::Matrix4d out;
    // The caller's array is row by row, so elements 3, 7 and 11 are the translation. Element
    // access keeps this independent of Eigen's column-major storage.
    for (int i = 0; i < 16; ++i) out(i / 4, i % 4) = m[i];
    return out;
}

void fromMatrix(const Eigen::Matrix4d& m, double out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = m(i / 4, i % 4);
    // The last row is written as exact constants, whatever the matrix holds there.
    out[12] = out[13] = out[14] = 0.0;
    out[15] = 1.0;
}

bool isRigid(const Eigen::Matrix4d& m) {
    // The determinant test rejects mirrored axes, which pass the orthogonality test. The last row
    // is not looked at.
    const Eigen::Matrix3d r = m.topLeftCorner<3, 3>();
    return m.topRows<3>().allFinite() && r.determinant() > 0.0 &&
           (r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() <= kRigidTolerance;
}

bool allZero(const double m[16]) {
    return std::all_of(m, m + 16, [](double v) { return v == 0.0; });
}

std::string boundedString(const char* text, std::size_t size) {
    // The length is bounded by the field size, so a path that fills its array without a terminator
    // is not read past its end.
    return std::string(text, strnlen(text, size));
}

// Ends a solve: the result first, then the progress, so a reader that sees 100 sees the result.
bool finish(QUARL_CALIB_RESULT result) {
    lastResult.store(result);
    progress.store(100);
    return result == QUARL_CALIB_APPLY || result == QUARL_CALIB_KEEP;
}

// Per record below 10: the standard deviation of its distances, micrometres.
void writeStd(const FitProblem& problem, const Eigen::Matrix4d& m, int count, double stdValues[10]) {
    for (int d = 0; d < kDirections; ++d) {
        stdValues[d] = 0.0;
        if (d >= count) continue;
        // The index d is the record number stored in each line, so a skipped record keeps its slot
        // at 0. Records from the tenth slot on shape the fit but get no value here.
        const std::vector<double> r = planeDistances(problem, m, d);
        if (r.empty()) continue;
        double mean = 0.0;
        for (double v : r) mean += v;
        mean /= double(r.size());
        double sum = 0.0;
        for (double v : r) sum += (v - mean) * (v - mean);
        // The spread is about the record's own mean: distances of 0.01 and 0.03 mm have mean 0.02
        // and give 10 micrometres.
        stdValues[d] = 1000.0 * std::sqrt(sum / double(r.size()));
    }
}

bool closeTo(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b) {
    // For rotations the transpose is the inverse, so delta is the turn from b to a and its angle
    // is zero when they agree.
    const Eigen::Matrix3d delta = a.topLeftCorner<3, 3>() * b.topLeftCorner<3, 3>().transpose();
    const double angle = Eigen::AngleAxisd(delta).angle();
    return (a.topRightCorner<3, 1>() - b.topRightCorner<3, 1>()).norm() < kKeepTranslationMm && angle < kKeepRotationRad;
}

// The calibration the accessory uses, beside the run's output folder; the start matrix when none
// is found. The start may be the plane-file pass's guess, which is no calibration in use.
Eigen::Matrix4d calibrationInUse(const data_file_description* records, int count, int accessoryId,
                                 const Eigen::Matrix4d& start) {
    // The first record with a scan path decides; later records are not tried even when its
    // calibration is absent or not rigid.
    for (int i = 0; i < count; ++i) {
        const std::string scan = boundedString(records[i].scanFilePath, sizeof records[i].scanFilePath);
        if (scan.empty()) continue;
        const std::string file = calibrationFileBeside(scan, accessoryId);
        const std::optional<Eigen::Matrix4d> inUse = file.empty() ? std::nullopt : readCalibrationMatrix(file);
        return inUse && isRigid(*inUse) ? *inUse : start;
    }
    return start;
}

bool solve(const data_file_description* records, int count, int accessoryId, double matrix[16], double stdValues[10]) {
    if (cancelRequested.load()) return finish(QUARL_CALIB_NOT_CONVERGED);
    if (records == nullptr || count <= 0) return finish(QUARL_CALIB_NO_DATA);
    const Eigen::Matrix4d start = toMatrix(matrix);
    if (!isRigid(start)) return finish(QUARL_CALIB_NO_DATA);

    FitProblem problem;
    const auto keepGoing = [] { return !cancelRequested.load(); };
    std::size_t points = 0;
    for (int i = 0; i < count; ++i) {
        // Integer steps below the reading share: three records give 0, 6 and 13.
        progress.store(kReadShare * i / count);
        const std::string scan = boundedString(records[i].scanFilePath, sizeof records[i].scanFilePath);
        if (scan.empty()) continue;
        const std::optional<FitPlane> plane =
            readSmrPlane(boundedString(records[i].smrFilePath, sizeof records[i].smrFilePath));
        if (!plane) return finish(QUARL_CALIB_NO_DATA);
        problem.planes.push_back(*plane);
        const std::size_t before = problem.lines.size();
        // The plane index counts planes read, while i counts input records. With record 0 skipped,
        // record 1 gets plane 0 but keeps record number 1, which writeStd relies on.
        if (!readLineFile(scan, int(problem.planes.size() - 1), i, problem.lines, keepGoing))
            return finish(cancelRequested.load() ? QUARL_CALIB_NOT_CONVERGED : QUARL_CALIB_NO_DATA);
        for (std::size_t l = before; l < problem.lines.size(); ++l) points += problem.lines[l].scannerPoints.size();
    }
    if (points < kMinPoints) return finish(QUARL_CALIB_NO_DATA);

    progress.store(kReadShare);
    const FitResult fit = fitScannerToProbe(problem, start, [](int iteration) {
        // Runs from 20 at iteration 0 to 97 at iteration 59, so 100 is left for finish.
        progress.store(kReadShare + (99 - kReadShare) * iteration / kMaxIterations);
        return !cancelRequested.load();
    });
    switch (fit.outcome) {
        case FitOutcome::Degenerate: return finish(QUARL_CALIB_DEGENERATE);
        case FitOutcome::Cancelled:
        case FitOutcome::NotConverged: return finish(QUARL_CALIB_NOT_CONVERGED);
        case FitOutcome::Converged: break;
    }
    // Element 0 carries the caller's limit in micrometres on entry and must be read before
    // writeStd overwrites it.
    const double maxStd = stdValues[0];
    writeStd(problem, fit.transform, count, stdValues);
    if (std::any_of(stdValues, stdValues + kDirections, [&](double s) { return s > maxStd; }))
        return finish(QUARL_CALIB_REDO);
    const bool keep = closeTo(fit.transform, calibrationInUse(records, count, accessoryId, start));
    // The matrix is written on this path alone, for keep as well as apply; after any other result
    // the caller still has its start, though a redo has replaced the deviations.
    fromMatrix(fit.transform, matrix);
    return finish(keep ? QUARL_CALIB_KEEP : QUARL_CALIB_APPLY);
}

}  // namespace

bool fnRondelCalibration(const char* planeOutputPath, int accessoryId, double matrix[16]) try {
    if (planeOutputPath == nullptr || matrix == nullptr) return false;
    std::lock_guard<std::mutex> guard(solveLock);
    const FitProblem lines = readPlaneOutput(planeOutputPath);
    if (lines.lines.size() < std::size_t(kMinPlaneOutputLines)) return false;
    // All zeros asks for a start matrix; anything else is a trial to judge, and is left unchanged.
    if (!allZero(matrix)) {
        const Eigen::Matrix4d trial = toMatrix(matrix);
        if (!isRigid(trial)) return false;
        const std::vector<double> distances = planeDistances(lines, trial, 0);
        double sum = 0.0;
        for (const double d : distances) sum += d * d;
        // Root mean square about zero, so a constant offset from the planes counts against the
        // trial, unlike in writeStd. With no distances the quotient is NaN and the comparison
        // fails.
        return std::sqrt(sum / double(distances.size())) <= kTrialToleranceMm;
    }
    const std::string file = calibrationFileBeside(planeOutputPath, accessoryId);
    if (file.empty()) return false;
    const std::optional<Eigen::Matrix4d> inUse = readCalibrationMatrix(file);
    if (!inUse || !isRigid(*inUse)) return false;
    // Two points a line fix the matrix less tightly than the final solve's lines: a start for it.
    const FitResult fit = fitScannerToProbe(lines, *inUse, [](int) { return !cancelRequested.load(); }, kStartLooseness);
    // A start need not be a solved fit: after a degenerate, unconverged or cancelled one the
    // calibration in use is handed out and the call still succeeds.
    fromMatrix(fit.outcome == FitOutcome::Converged ? fit.transform : *inUse, matrix);
    return true;
} catch (...) {
    return false;
}

bool fnRondelCalibrationPro(const data_file_description* records, int count, int accessoryId, double matrix[16],
                            double stdValues[10]) try {
    if (matrix == nullptr || stdValues == nullptr) return finish(QUARL_CALIB_NO_DATA);
    std::lock_guard<std::mutex> guard(solveLock);
    progress.store(0);
    return solve(records, count, accessoryId, matrix, stdValues);
} catch (...) {
    // Going through finish brings progress to 100 after an exception too, so a polling caller does
    // not wait forever.
    return finish(QUARL_CALIB_NOT_CONVERGED);
}

int fnRondelCalibProgress() { return progress.load(); }

QUARL_CALIB_RESULT fnRondelCalibResult() {
    const int result = lastResult.load();
    // Collecting the result of a finished solve rewinds the progress; the result itself stays
    // readable.
    if (progress.load() >= 100) progress.store(0);
    return QUARL_CALIB_RESULT(result);
}

void fnRondelCalibCancel(bool on) { cancelRequested.store(on); }
