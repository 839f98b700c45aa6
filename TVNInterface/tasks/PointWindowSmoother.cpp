/*
 * Points enter an input ring through filter; once the ring holds a full window, process copies the
 * window into the fit state, fits it and emits its three middle points into an output ring, from
 * which filter returns one per call. Fitting turns the window into principal axes, smooths the two
 * cross directions and turns it back; a window that bends is trimmed at both ends and tried again.
 * At the end of a stream flush does the same with the remainder. The fit state is shared scratch:
 * loadWindow must run before fitWindow, and fitWindow before emit.
 */
#include "tasks/PointWindowSmoother.h"

#include <algorithm>
#include <cmath>

#include "tasks/QuadraticFit.h"

#include <newmat.h>
#include <newmatap.h>

namespace TVNSVII {

namespace {

constexpr int kMaxEmittedPerCall = 96;
constexpr int kFlushMinimum = 15;
constexpr int kFlushHalfWidth = 3;

}  // namespace

struct PolyFitState {
    NEWMAT::RowVector X, Y, Z;  // the window, oldest point first
    float tolerance = 0.05f;    // largest quadratic coefficient of a window that is smoothed
    NEWMAT::ColumnVector centroid{3};
    NEWMAT::Matrix axes{3, 3};  // principal axes as columns, largest spread first
    NEWMAT::RowVector P1, P2, P3;  // the window along the three axes
    // Scratch of fitStep, kept to spare allocations.
    NEWMAT::Matrix coefficients;
    NEWMAT::RowVector residuals, averaged;
};

// capacity_ is computed from halfWindow_, which works because the class declares halfWindow_
// first. For w1 = 21 the half window is 10 and each ring has 168 slots.
PointWindowSmoother::PointWindowSmoother(int w1, int w2)
    : halfWindow_(std::max((w1 - 1) / 2, 1)),
      smoothHalfWindow_((w2 - 1) / 2),
      capacity_(16 * halfWindow_ + 8) {
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    fit_ = std::make_unique<PolyFitState>();
    input_.resize(capacity_);
    output_.resize(capacity_);
}

PointWindowSmoother::~PointWindowSmoother() {
    // The fit state is freed here explicitly, because the member itself would be destroyed after
    // this guard has released the newmat lock.
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    fit_.reset();
}

int PointWindowSmoother::bufferedCount() const {
    // Adding the capacity keeps the difference positive after the write index has wrapped: with
    // 168 slots, read 165 and write 2 give 5 points.
    return (inputWrite_ - inputRead_ + capacity_) % capacity_;
}

int PointWindowSmoother::reset() {
    inputRead_ = inputWrite_ = 0;
    outputRead_ = outputWrite_ = 0;
    emittedAhead_ = 0;
    return 0;
}

int PointWindowSmoother::filter(D_VECTOR3& point, bool& ready) {
    input_[inputWrite_] = point;
    inputWrite_ = (inputWrite_ + 1) % capacity_;
    // Equal indices mean an empty ring, so one slot always stays free. When the write index
    // catches up, the oldest point is dropped, and emittedAhead_ shrinks with it because it counts
    // from the front of the ring.
    if (inputWrite_ == inputRead_) {
        inputRead_ = (inputRead_ + 1) % capacity_;
        emittedAhead_ = std::max(emittedAhead_ - 1, 0);
    }
    process();
    ready = outputRead_ != outputWrite_;
    if (ready) {
        point = output_[outputRead_];
        outputRead_ = (outputRead_ + 1) % capacity_;
    }
    return 0;
}

void PointWindowSmoother::advanceInput(int count) {
    inputRead_ = (inputRead_ + count) % capacity_;
}

void PointWindowSmoother::pushOutput(const D_VECTOR3& point) {
    output_[outputWrite_] = point;
    outputWrite_ = (outputWrite_ + 1) % capacity_;
    if (outputWrite_ == outputRead_) outputRead_ = (outputRead_ + 1) % capacity_;
}

void PointWindowSmoother::emit(int position) {
    // The position counts within the window as fitWindow left it, possibly narrowed, and not
    // within the input ring.
    const PolyFitState& f = *fit_;
    pushOutput({f.X.Store()[position], f.Y.Store()[position], f.Z.Store()[position]});
}

void PointWindowSmoother::loadWindow(int n) {
    PolyFitState& f = *fit_;
    if (f.X.Ncols() != n) {
        f.X.ReSize(n);
        f.Y.ReSize(n);
        f.Z.ReSize(n);
    }
    double* x = f.X.Store();
    double* y = f.Y.Store();
    double* z = f.Z.Store();
    for (int i = 0; i < n; ++i) {
        const D_VECTOR3& p = input_[(inputRead_ + i) % capacity_];
        x[i] = p.x;
        y[i] = p.y;
        z[i] = p.z;
    }
}

void PointWindowSmoother::process() {
    const int n = 2 * halfWindow_ + 1;
    if (bufferedCount() < n) return;
    // The lock is taken after the cheap count test, so calls that cannot fill a window do not wait
    // for other users of newmat. It is recursive because movingAverage takes it again further
    // down.
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    for (int emitted = 0; bufferedCount() >= n && emitted < kMaxEmittedPerCall; emitted += step_) {
        loadWindow(n);
        fitWindow(smoothHalfWindow_, step_);
        // Trimming takes one point off each end, so the middle of a narrowed window is still the
        // middle of the loaded one. With 21 points positions 9 to 11 go out; narrowed to 15, the
        // same points stand at 6 to 8.
        const int first = (fit_->X.Ncols() - step_) / 2;
        for (int i = 0; i < step_; ++i) emit(first + i);
        advanceInput(step_);
        // After the window moves on by three, the points before the next one due are still
        // buffered as left context. For 21 points that is 9, which flush must not deliver a second
        // time.
        emittedAhead_ = (n - step_) / 2;
    }
}

int PointWindowSmoother::flush() {
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    const int n = bufferedCount();
    if (n >= kFlushMinimum) {
        loadWindow(n);
        fitWindow(kFlushHalfWidth, step_);
        // The window may have narrowed by the same count at both ends: outside it the points
        // go out as they came.
        const int m = fit_->X.Ncols();
        const int offset = (n - m) / 2;
        // After full passes emittedAhead_ decides: with 18 points left of a 21-point window, 9
        // beats (18 - 3) / 2 = 7. If no window was ever filled it is 0, and output starts near the
        // middle of the remainder.
        const int first = std::max((n - step_) / 2, emittedAhead_);
        for (int i = first; i < n; ++i) {
            // With 18 points narrowed to 14, offset is 2: positions 2 to 15 come from the fitted
            // window, 16 and 17 straight from the input ring.
            if (i >= offset && i < offset + m) {
                emit(i - offset);
            } else {
                pushOutput(input_[(inputRead_ + i) % capacity_]);
            }
        }
        advanceInput(n);
        emittedAhead_ = 0;
    }
    return 0;
}

void PointWindowSmoother::fitWindow(int h, int e) {
    PolyFitState& f = *fit_;
    const int n = f.X.Ncols();
    if (n < 7 || h < 1 || e < 1) return;
    int m = (n - 1) / 2;
    // Since h is at least 1, even the last trim leaves a half width of at least (e - 1) / 2, so
    // the e points to be emitted remain inside. For e = 3 and h = 2 the limit is 3, and the
    // narrowest window of odd length has 5 points.
    const int limit = (e - 1) / 2 + h;
    if (m < limit) return;
    for (;;) {
        const StepResult result = fitStep(h, f.tolerance);
        // Points that are all alike stay alike in every narrower window.
        if (result != StepResult::bends) break;
        const int len = f.X.Ncols();
        f.X = f.X.Columns(2, len - 1);
        f.Y = f.Y.Columns(2, len - 1);
        f.Z = f.Z.Columns(2, len - 1);
        --m;
        if (m < limit) break;
    }
}

void PointWindowSmoother::principalAxes() {
    PolyFitState& f = *fit_;
    const int n = f.X.Ncols();
    const double* xyz[3] = {f.X.Store(), f.Y.Store(), f.Z.Store()};
    const double* c = f.centroid.Store();
    double s[3][3] = {};
    for (int i = 0; i < n; ++i) {
        const double d[3] = {xyz[0][i] - c[0], xyz[1][i] - c[1], xyz[2][i] - c[2]};
        // The upper triangle is enough, as the sums are symmetric; they are not divided by n,
        // which would scale the eigenvalues but not change the axes.
        for (int r = 0; r < 3; ++r)
            for (int k = r; k < 3; ++k) s[r][k] += d[r] * d[k];
    }
    NEWMAT::SymmetricMatrix sums(3);
    for (int r = 0; r < 3; ++r)
        for (int k = r; k < 3; ++k) sums(k + 1, r + 1) = s[r][k];
    NEWMAT::DiagonalMatrix eigenvalues;
    NEWMAT::Matrix eigenvectors;
    NEWMAT::EigenValues(sums, eigenvalues, eigenvectors);  // ascending
    double a[3][3];  // a[r][k]: row r of the axis of the k-th largest spread
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // newmat counts from 1 and the eigenvalues ascend, so column 3 - k puts the direction
            // of largest spread first.
            a[r][k] = eigenvectors(r + 1, 3 - k);
            f.axes(r + 1, k + 1) = a[r][k];
        }
    if (f.P1.Ncols() != n) {
        f.P1.ReSize(n);
        f.P2.ReSize(n);
        f.P3.ReSize(n);
    }
    double* along[3] = {f.P1.Store(), f.P2.Store(), f.P3.Store()};
    for (int i = 0; i < n; ++i) {
        const double d[3] = {xyz[0][i] - c[0], xyz[1][i] - c[1], xyz[2][i] - c[2]};
        for (int k = 0; k < 3; ++k) along[k][i] = a[0][k] * d[0] + a[1][k] * d[1] + a[2][k] * d[2];
    }
}

PointWindowSmoother::StepResult PointWindowSmoother::fitStep(int h, double tolerance) {
    PolyFitState& f = *fit_;
    const int n = f.X.Ncols();
    double* xyz[3] = {f.X.Store(), f.Y.Store(), f.Z.Store()};
    double sums[3] = {};
    bool alike = true;
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r) {
            sums[r] += xyz[r][i];
            alike = alike && xyz[r][i] == xyz[r][0];
        }
    if (alike) return StepResult::alike;  // no principal line
    // A point that is not a number spoils every fit of a window that holds it.
    if (!std::isfinite(sums[0] + sums[1] + sums[2])) return StepResult::bends;
    for (int r = 0; r < 3; ++r) f.centroid.Store()[r] = sums[r] / n;
    bool smoothed = false;
    try {
        principalAxes();
        const double* t = f.P1.Store();
        for (NEWMAT::RowVector* pk : {&f.P2, &f.P3}) {
            // Leaving here, even after P2 was smoothed, is harmless to the window: X, Y and Z are
            // written only after both directions are done.
            if (fitQuadratic(f.P1, *pk, f.coefficients, f.residuals) != 0) return StepResult::bends;
            const double a = f.coefficients(1, 1);
            const double b = f.coefficients(2, 1);
            const double c = f.coefficients(3, 1);
            // Written as a negation so that a coefficient that is not a number is refused too. The
            // refused direction keeps its values while the other may still be smoothed.
            if (!(std::fabs(c) < tolerance)) continue;
            smoothed = true;
            movingAverage(f.residuals, h, f.averaged);
            const double* r = f.averaged.Store();
            double* p = pk->Store();
            // The averaged residual is put back onto the fitted curve. The h points at each end
            // have no full average and keep their coordinates.
            for (int i = h; i < n - h; ++i) p[i] = r[i] + a + b * t[i] + c * t[i] * t[i];
        }
    } catch (const NEWMAT::BaseException&) {
        return StepResult::bends;  // no fit: the window stays as it came
    }
    if (!smoothed) return StepResult::bends;
    const double* p[3] = {f.P1.Store(), f.P2.Store(), f.P3.Store()};
    const double* c = f.centroid.Store();
    const double* a = f.axes.Store();  // stored by rows
    // The axes are orthonormal, so the same matrix that projected the points by columns turns them
    // back by rows; the centroid is then added again.
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r)
            xyz[r][i] = a[3 * r] * p[0][i] + a[3 * r + 1] * p[1][i] + a[3 * r + 2] * p[2][i] + c[r];
    return StepResult::smoothed;
}

void PointWindowSmoother::movingAverage(const NEWMAT::RowVector& v, int h, NEWMAT::RowVector& result) {
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    const int n = v.Ncols();
    if (result.Ncols() != n) result.ReSize(n);
    const double* in = v.Store();
    double* out = result.Store();
    for (int i = 0; i < n; ++i) out[i] = in[i];
    if (h < 1 || n < 2 * h + 1) return;
    double sum = 0.0;
    for (int i = 0; i <= 2 * h; ++i) sum += in[i];
    for (int i = h; i < n - h; ++i) {
        out[i] = sum / (2 * h + 1);
        // The sum slides instead of being rebuilt: for h = 1 it holds values 0 to 2 at i = 1, then
        // gains value 3 and loses value 0. The test stops the read past the end after the last
        // average.
        if (i + h + 1 < n) sum += in[i + h + 1] - in[i - h];
    }
}

}  // namespace TVNSVII
