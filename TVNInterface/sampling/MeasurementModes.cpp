// The measurement modes: points and statistics instead of a capture buffer. Dynamic time (6),
// sigma (8), dynamic distance (9), nest reading (11), rate filter (15) and tracking-sensor
// dynamic (16). All of it runs on the sampling thread; results go to the result lists or,
// for 8 and 11, to the result members under `lock`.
#include <cmath>

#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

constexpr double kDegPerRad = 57.29577951308;
constexpr double kRadPerDeg = 0.01745329251994;
constexpr int kSigmaFilterKind = 1;

// v moved by whole turns to lie within half a turn of `about`.
double unwrapDegrees(double v, double about) { return v - 360.0 * std::round((v - about) / 360.0); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Modes 6 and 9: they arm themselves on the first sample.

void CDataCollection::measureDynamicTime(const REALTIME_INFO& rt) {
    {
        // The lock covers only the decision and the timing state; it is released before the row is
        // logged and the point pushed.
        std::lock_guard<win32::CriticalSection> guard(lock);
        // The first sample only starts the interval and yields no point, whether or not it is
        // valid.
        if (!started) {
            startStamp = rt.timeStamp;
            started = true;
            return;
        }
        // An invalid sample disarms the mode, so the next sample arms it again and a full interval
        // must pass before a point.
        if (!valid(rt)) {
            started = false;
            return;
        }
        if (rt.opticalReference) return;
        if (rt.timeStamp - startStamp < static_cast<uint32_t>(pointInterval)) return;
        // The next interval counts from the sample taken, not from the ideal due time. With an
        // interval of 10 and a start of 100, a sample at 113 is taken and the next is due from
        // 123.
        startStamp = rt.timeStamp;
    }
    logRow(rt);
    results.pushPoint(rt.x, rt.y, rt.z, static_cast<double>(rt.timeStamp));
}

// In this mode meanPosition holds the reference point from which the distance is measured, not a
// mean.
void CDataCollection::measureDynamicDistance(const REALTIME_INFO& rt) {
    std::lock_guard<win32::CriticalSection> guard(lock);
    if (!started) {
        startStamp = rt.timeStamp;
        meanPosition[0] = rt.x, meanPosition[1] = rt.y, meanPosition[2] = rt.z;
        started = true;
        return;
    }
    if (!valid(rt)) {
        started = false;
        return;
    }
    if (rt.opticalReference) return;
    const double dx = rt.x - meanPosition[0], dy = rt.y - meanPosition[1], dz = rt.z - meanPosition[2];
    const float step2 = distanceStep * distanceStep;
    // Comparing squares avoids a root. A step of 2 gives a limit of 4, so a move of exactly 2
    // yields no point and the probe must go beyond it.
    if (dx * dx + dy * dy + dz * dz <= step2) return;
    results.pushPoint(rt.x, rt.y, rt.z, static_cast<double>(rt.timeStamp));
    // The reference moves only when a point is taken, so slow motion adds up over many samples
    // until it exceeds the step.
    meanPosition[0] = rt.x, meanPosition[1] = rt.y, meanPosition[2] = rt.z;
}

// ---------------------------------------------------------------------------------------------
// Mode 15: the completion event after every sample taken is the data-ready signal.

void CDataCollection::measureRateFilter(const REALTIME_INFO& rt) {
    {
        std::unique_lock<win32::CriticalSection> guard(lock);
        // Until started is set, which this method does not do itself, each new stamp moves the
        // interval start along and empties the window.
        if (!started) {
            if (rt.timeStamp != startStamp) {
                startStamp = rt.timeStamp;
                windowCount = 0;
            }
            return;
        }
        // The lock is given up before the event is set, so a thread woken by it need not wait for
        // this one to leave.
        if (!valid(rt)) {
            started = false;
            guard.unlock();
            return setEvent();
        }
        if (rt.opticalReference) return;
        if (pointInterval == 1) {
            results.pushPoint(rt.x, rt.y, rt.z, static_cast<double>(rt.timeStamp));
            windowCount = 0;
            startStamp = rt.timeStamp;
        } else {
            // The sample enters the window before the interval is tested, so the one that
            // completes the interval counts in the mean. With an interval of 5 and a start of 100,
            // the sample at 105 still belongs to it.
            pushWindow(rt.x, rt.y, rt.z);
            if (rt.timeStamp - startStamp < static_cast<uint32_t>(pointInterval)) {
                guard.unlock();
                return setEvent();
            }
            const double x = filteredMean(windowA, validA.get(), windowCount, 2);
            const double y = filteredMean(windowB, validB.get(), windowCount, 2);
            const double z = filteredMean(windowC, validC.get(), windowCount, 2);
            results.pushPoint(x, y, z, static_cast<double>(rt.timeStamp));
            windowCount = 0;
            startStamp = rt.timeStamp;
        }
    }
    // The event comes last, when the point is already in the results and its stamp has been
    // logged.
    logStamp(rt.timeStamp);
    setEvent();
}

// ---------------------------------------------------------------------------------------------
// Mode 16

void CDataCollection::measurePntDynamic(const REALTIME_INFO& rt) {
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        // Unlike modes 6 and 9, this one does not arm itself: after a distance error or a loss of
        // track mode it stays idle until started is set again.
        if (!started) return;
        if (rt.laserDistanceError || rt.operationMode != TCK_MODE_TRACK) {
            started = false;
            return;
        }
        // A repeated stamp is the same sample seen again and must not yield a second record.
        if (rt.timeStamp == lastStamp) return;
        lastStamp = rt.timeStamp;
    }
    logRow(rt);
    D_VECTOR8 record;
    record.v[0] = rt.x, record.v[1] = rt.y, record.v[2] = rt.z;
    record.v[3] = rt.finalPitch, record.v[4] = rt.finalYaw, record.v[5] = rt.finalRoll;
    record.word[0] = rt.timeStamp;
    record.word[1] = 0;
    results.pushPntPoint(record);
}

// ---------------------------------------------------------------------------------------------
// Modes 8 and 11: after the trigger, windowLength valid samples are averaged in spherical
// coordinates. The sigma result is read and cleared by getSigmaMeasurement; the nest result
// (done, valid) stays until the next trigger or start.

void CDataCollection::measureSinglePoint(const REALTIME_INFO& rt, bool nest) {
    std::unique_lock<win32::CriticalSection> guard(lock);
    // Tested before started, so a reference sample empties the window even while no measurement is
    // running.
    if (rt.opticalReference) {
        // The count starts again, without the positions taken so far.
        windowCount = 0;
        sigmaPoints.clear();
        startTick = win32::GetTickCount();
        return;
    }
    if (!started) return;
    // An invalid sample ends the measurement at once: done is set with valid false, so a waiting
    // caller sees it finish, and the samples gathered so far are not averaged.
    if (!valid(rt)) {
        started = false;
        if (nest) {
            nestValid = false;
            nestDone = true;
        } else {
            resultValid = false;
            resultDone = true;
            sampleAccessoryValid = false;
        }
        guard.unlock();
        return setEvent();
    }
    // The smaller of the two limits ends the collection, which keeps the index inside the window
    // arrays.
    if (windowCount < windowLength && windowCount < kWindowSize) {
        const uint32_t i = windowCount;
        windowA[i] = rt.x, windowB[i] = rt.y, windowC[i] = rt.z;
        windowPitch[i] = rt.finalPitch, windowYaw[i] = rt.finalYaw, windowRoll[i] = rt.finalRoll;
        validA[i] = validB[i] = validC[i] = validPitch[i] = validYaw[i] = validRoll[i] = true;
        // The Cartesian positions are kept as well, because the deviations can be computed only
        // once the mean is known.
        sigmaPoints.push_back(D_VECTOR3{rt.x, rt.y, rt.z});
        ++windowCount;
        guard.unlock();
        return logRow(rt);
    }
    // Reached by the first valid sample after the window is full; that sample triggers the
    // averaging but is not part of it. With a windowLength of 3 it is the fourth. The count is
    // read after relocking, since the state may change while the line end is logged.
    guard.unlock();
    logLineEnd();
    guard.lock();
    const uint32_t n = windowCount;
    averageWindow(n, rt, nest ? filterKind : kSigmaFilterKind);
    started = false;
    if (nest) {
        // A window length of 0 arrives here with n at 0; the measurement then finishes but is
        // marked invalid.
        nestValid = n > 0;
        nestDone = true;
    } else {
        resultValid = n > 0;
        resultDone = true;
    }
    guard.unlock();
    if (!nest) ledsIdle();
    setEvent();
}

// Turns the window into spherical coordinates, filters each channel, converts the mean back to
// Cartesian and then measures how far the kept positions lie from it. The caller holds the lock.
// With an empty window the current sample serves as the mean.
void CDataCollection::averageWindow(uint32_t n, const REALTIME_INFO& rt, int kind) {
    if (n == 0) {
        meanPosition[0] = rt.x, meanPosition[1] = rt.y, meanPosition[2] = rt.z;
        meanAngles[0] = rt.finalPitch, meanAngles[1] = rt.finalYaw, meanAngles[2] = rt.finalRoll;
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const double x = windowA[i], y = windowB[i], z = windowC[i];
            const double r = std::sqrt(x * x + y * y + z * z);
            windowRange[i] = static_cast<float>(r);
            // At the origin r is 0 and the elevation is taken as 0 instead of dividing by zero.
            // For (3, 4, 0) the range is 5, the elevation 0 and the azimuth about 53.13 degrees.
            windowEl[i] = static_cast<float>(std::asin(r > 0.0 ? z / r : 0.0) * kDegPerRad);
            windowAz[i] = static_cast<float>(std::atan2(y, x) * kDegPerRad);
            // Angles near the half turn average about the first sample, not across the wrap.
            windowAz[i] = unwrapDegrees(windowAz[i], windowAz[0]);
            // With a first pitch of 179, a later -179 becomes 181, so the two average to 180
            // instead of 0. The first sample is its own reference and stays unchanged.
            windowPitch[i] = unwrapDegrees(windowPitch[i], windowPitch[0]);
            windowYaw[i] = unwrapDegrees(windowYaw[i], windowYaw[0]);
            windowRoll[i] = unwrapDegrees(windowRoll[i], windowRoll[0]);
        }
        // The flags of the x, y and z windows now serve range, elevation and azimuth in that
        // order.
        const double range = filteredMean(windowRange, validA.get(), n, kind);
        const double el = filteredMean(windowEl, validB.get(), n, kind);
        const double az = filteredMean(windowAz, validC.get(), n, kind);
        meanAngles[0] = filteredMean(windowPitch, validPitch.get(), n, kind);
        meanAngles[1] = filteredMean(windowYaw, validYaw.get(), n, kind);
        meanAngles[2] = filteredMean(windowRoll, validRoll.get(), n, kind);
        // An azimuth unwrapped past 180 needs no folding back, since sine and cosine repeat every
        // turn.
        const float a = static_cast<float>(az * kRadPerDeg), e = static_cast<float>(el * kRadPerDeg);
        const float ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
        const float R = static_cast<float>(range);
        meanPosition[0] = static_cast<float>(ca * ce * R);
        meanPosition[1] = static_cast<float>(sa * ce * R);
        meanPosition[2] = static_cast<float>(se * R);
    }
    // The divisor is the number of kept positions, and with none the deviations are 0. Distances
    // of 1 and 3 give a mean of 2, a maximum of 3 and an rms of about 2.236.
    const size_t k = sigmaPoints.size();
    double sum = 0.0, sum2 = 0.0, largest = 0.0;
    for (const D_VECTOR3& p : sigmaPoints) {
        const double dx = p.x - meanPosition[0], dy = p.y - meanPosition[1], dz = p.z - meanPosition[2];
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        sum += d;
        sum2 += d * d;
        if (d > largest) largest = d;
    }
    meanDeviation = k ? sum / static_cast<double>(k) : 0.0;
    maxDeviation = largest;
    rmsDeviation = k ? std::sqrt(sum2 / static_cast<double>(k)) : 0.0;
    sigmaPoints.clear();
}

}  // namespace TVNSVII
