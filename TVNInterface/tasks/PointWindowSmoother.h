#pragma once
// PointWindowSmoother: smooths a stream of 3-D points, one in and at most one out, with a
// delay of about half a window. Over a sliding window of w1 points the deviation of the points
// from their principal line is fitted by quadratics and its noise part replaced by a moving
// average of w2 points; a window that bends too much is narrowed, and one that bends at every
// width passes through as it came. Used by one thread at a time.
#include <memory>
#include <vector>

#include "TVNSVII/TVNSVIITypes.h"

namespace NEWMAT {
class RowVector;
}  // namespace NEWMAT

namespace TVNSVII {

struct PolyFitState;

class PointWindowSmoother {
public:
    // w1: the sliding window, w2: the moving average of the residuals (odd widths; an even
    // one acts as the next smaller odd one; w1 below 3 acts as 3).
    PointWindowSmoother(int w1, int w2);
    ~PointWindowSmoother();
    PointWindowSmoother(const PointWindowSmoother&) = delete;
    PointWindowSmoother& operator=(const PointWindowSmoother&) = delete;

    // Takes one point. When a smoothed point is available, ready is true and point is
    // replaced by the oldest one; otherwise ready is false and point is unchanged. 0.
    int filter(D_VECTOR3& point, bool& ready);
    // Empties both rings. 0.
    int reset();
    // Smooths what is still buffered into the output, which later filter calls deliver: every
    // buffered point not yet delivered goes out once, in order, and the input ring is left
    // empty. Fewer than 15 buffered points are not flushed (they stay buffered). As with
    // filter, the points of a stream before the centre of its first window never come out. 0.
    int flush();

    // v at positions 1..h and n-h+1..n; elsewhere the mean of v over i-h..i+h. result is
    // another vector than v.
    static void movingAverage(const NEWMAT::RowVector& v, int h, NEWMAT::RowVector& result);

    // Points in the input ring.
    int bufferedCount() const;

private:
    // One window pass per step points while the input ring holds a window, at most 96 points.
    void process();
    // Fits the window in the fit state with residual half width h, narrowing it (one point
    // off each end) while it bends, down to a half width of (e - 1) / 2 + h for e emitted
    // points. Windows under 7 points stay as they are.
    void fitWindow(int h, int e);
    enum class StepResult { smoothed, bends, alike };
    // One fit of the whole window. Unless smoothed the window is unchanged: it bends in both
    // cross directions, cannot be fitted (singular, not a number), or its points are all alike.
    StepResult fitStep(int h, double tolerance);
    // The principal axes of the window about its centroid, and the window along them.
    void principalAxes();
    // The n oldest buffered points into the fit state's window.
    void loadWindow(int n);
    void emit(int position);  // a window position into the output ring
    void pushOutput(const D_VECTOR3& point);  // the oldest output goes when the ring is full
    void advanceInput(int count);

    std::vector<D_VECTOR3> input_;
    int inputRead_ = 0;
    int inputWrite_ = 0;
    std::vector<D_VECTOR3> output_;
    int outputRead_ = 0;
    int outputWrite_ = 0;
    int step_ = 3;
    int halfWindow_;
    int smoothHalfWindow_;
    int capacity_;
    // Buffered points at the front of the input ring that a window pass already emitted.
    int emittedAhead_ = 0;
    std::unique_ptr<PolyFitState> fit_;
};

}  // namespace TVNSVII
