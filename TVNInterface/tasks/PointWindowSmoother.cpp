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
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    fit_.reset();
}

int PointWindowSmoother::bufferedCount() const {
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

void PointWindowSmoother::emit(int position) {
    const PolyFitState& f = *fit_;
    output_[outputWrite_] = D_VECTOR3{f.X(position + 1), f.Y(position + 1), f.Z(position + 1)};
    outputWrite_ = (outputWrite_ + 1) % capacity_;
    if (outputWrite_ == outputRead_) outputRead_ = (outputRead_ + 1) % capacity_;
}

void PointWindowSmoother::loadWindow(int n) {
    PolyFitState& f = *fit_;
    if (f.X.Ncols() != n) {
        f.X.ReSize(n);
        f.Y.ReSize(n);
        f.Z.ReSize(n);
    }
    for (int i = 0; i < n; ++i) {
        const D_VECTOR3& p = input_[(inputRead_ + i) % capacity_];
        f.X(i + 1) = p.x;
        f.Y(i + 1) = p.y;
        f.Z(i + 1) = p.z;
    }
}

void PointWindowSmoother::process() {
    const int n = 2 * halfWindow_ + 1;
    if (bufferedCount() < n) return;
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    for (int emitted = 0; bufferedCount() >= n && emitted < kMaxEmittedPerCall; emitted += step_) {
        loadWindow(n);
        fitWindow(smoothHalfWindow_, step_);
        const int first = (fit_->X.Ncols() - step_) / 2;
        for (int i = 0; i < step_; ++i) emit(first + i);
        advanceInput(step_);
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
        const int first = std::max((n - step_) / 2, emittedAhead_);
        for (int i = first; i < n; ++i) {
            if (i >= offset && i < offset + m) {
                emit(i - offset);
            } else {
                output_[outputWrite_] = input_[(inputRead_ + i) % capacity_];
                outputWrite_ = (outputWrite_ + 1) % capacity_;
                if (outputWrite_ == outputRead_) outputRead_ = (outputRead_ + 1) % capacity_;
            }
        }
        advanceInput(n);
    }
    emittedAhead_ = 0;
    return 0;
}

int PointWindowSmoother::fitWindow(int h, int e) {
    PolyFitState& f = *fit_;
    const int n = f.X.Ncols();
    if (n < 7 || h < 1 || e < 1) return e;
    int m = (n - 1) / 2;
    const int limit = (e - 1) / 2 + h;
    if (m < limit) return 2 * (m - h) + 1;
    for (;;) {
        if (fitStep(h, f.tolerance)) break;
        const int len = f.X.Ncols();
        f.X = f.X.Columns(2, len - 1);
        f.Y = f.Y.Columns(2, len - 1);
        f.Z = f.Z.Columns(2, len - 1);
        --m;
        if (m < limit) break;
    }
    return 2 * (m - h) + 1;
}

void PointWindowSmoother::principalAxes() {
    PolyFitState& f = *fit_;
    const int n = f.X.Ncols();
    const double c[3] = {f.centroid(1), f.centroid(2), f.centroid(3)};
    double s[3][3] = {};
    for (int i = 1; i <= n; ++i) {
        const double d[3] = {f.X(i) - c[0], f.Y(i) - c[1], f.Z(i) - c[2]};
        for (int r = 0; r < 3; ++r)
            for (int k = r; k < 3; ++k) s[r][k] += d[r] * d[k];
    }
    NEWMAT::SymmetricMatrix sums(3);
    for (int r = 0; r < 3; ++r)
        for (int k = r; k < 3; ++k) sums(k + 1, r + 1) = s[r][k];
    NEWMAT::DiagonalMatrix eigenvalues;
    NEWMAT::Matrix eigenvectors;
    NEWMAT::EigenValues(sums, eigenvalues, eigenvectors);  // ascending
    for (int r = 1; r <= 3; ++r)
        for (int k = 1; k <= 3; ++k) f.axes(r, k) = eigenvectors(r, 4 - k);
    if (f.P1.Ncols() != n) {
        f.P1.ReSize(n);
        f.P2.ReSize(n);
        f.P3.ReSize(n);
    }
    NEWMAT::RowVector* along[3] = {&f.P1, &f.P2, &f.P3};
    for (int i = 1; i <= n; ++i) {
        const double d[3] = {f.X(i) - c[0], f.Y(i) - c[1], f.Z(i) - c[2]};
        for (int k = 0; k < 3; ++k)
            (*along[k])(i) = f.axes(1, k + 1) * d[0] + f.axes(2, k + 1) * d[1] + f.axes(3, k + 1) * d[2];
    }
}

bool PointWindowSmoother::fitStep(int h, double tolerance) {
    PolyFitState& f = *fit_;
    const int n = f.X.Ncols();
    for (int i = 1; i <= n; ++i)
        if (!std::isfinite(f.X(i)) || !std::isfinite(f.Y(i)) || !std::isfinite(f.Z(i))) return false;
    f.centroid(1) = f.X.Sum() / n;
    f.centroid(2) = f.Y.Sum() / n;
    f.centroid(3) = f.Z.Sum() / n;
    bool smoothed = false;
    try {
        principalAxes();
        for (NEWMAT::RowVector* pk : {&f.P2, &f.P3}) {
            if (fitQuadratic(f.P1, *pk, f.coefficients, f.residuals) != 0) return false;
            const double a = f.coefficients(1, 1);
            const double b = f.coefficients(2, 1);
            const double c = f.coefficients(3, 1);
            if (!(std::fabs(c) < tolerance)) continue;
            smoothed = true;
            movingAverage(f.residuals, h, f.averaged);
            for (int i = h + 1; i <= n - h; ++i) {
                const double t = f.P1(i);
                (*pk)(i) = f.averaged(i) + a + b * t + c * t * t;
            }
        }
    } catch (const NEWMAT::BaseException&) {
        return false;  // a degenerate window (all points alike) has no principal line
    }
    if (!smoothed) return false;
    for (int i = 1; i <= n; ++i) {
        const double p[3] = {f.P1(i), f.P2(i), f.P3(i)};
        NEWMAT::RowVector* xyz[3] = {&f.X, &f.Y, &f.Z};
        for (int r = 0; r < 3; ++r)
            (*xyz[r])(i) = f.axes(r + 1, 1) * p[0] + f.axes(r + 1, 2) * p[1] +
                           f.axes(r + 1, 3) * p[2] + f.centroid(r + 1);
    }
    return true;
}

void PointWindowSmoother::movingAverage(const NEWMAT::RowVector& v, int h, NEWMAT::RowVector& result) {
    std::lock_guard<std::recursive_mutex> guard(newmatMutex());
    const int n = v.Ncols();
    if (result.Ncols() != n) result.ReSize(n);
    for (int i = 1; i <= n; ++i) result(i) = v(i);
    if (h < 1 || n < 2 * h + 1) return;
    double sum = 0.0;
    for (int i = 1; i <= 2 * h + 1; ++i) sum += v(i);
    for (int i = h + 1; i <= n - h; ++i) {
        result(i) = sum / (2 * h + 1);
        if (i + h + 1 <= n) sum += v(i + h + 1) - v(i - h);
    }
}

}  // namespace TVNSVII
