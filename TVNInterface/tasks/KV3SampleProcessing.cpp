// The KV3 probe sample processing: one queued sample per call. A first pose pass on the raw
// sample gives the accelerations of the probe's reference point; the matched samples are
// window-filtered, and every fourth one gets a second, compensated pose pass whose tip is
// published as the running task asks (triggered, static or dynamic points, offset-calibration
// poses, or the latest pose of a scanner scan).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/statistics.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr int kOpticalSwitchTries = 3;
constexpr uint8_t kButtonReleasedBit = 0x01;
constexpr double kKeptShare = 0.65;
constexpr double kStaticBox = 1.0;  // mm on each axis

// Each code is negative and a processed sample returns its positive sequence number, so callers
// tell the two apart by sign.
enum ProcessResult : int32_t {
    kNoSample = -1,
    kRepeated = -2,
    kRejected = -3,
    kNoCentre = -4,
    kFilling = -5,
    kNotFourth = -6,
};

// Picks 1, 5, 9 and so on; sequence / 4 + 1 then numbers those samples 1, 2, 3 without gaps.
bool isFourth(uint32_t sequence) { return sequence % 4 == 1; }

constexpr double kIdentityFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// Builds a row-major 4 x 4 matrix: the rotation fills the upper left, and the translation goes to
// elements 3, 7 and 11.
void ProbeSampleState::makeFrame(const double* R, const double* t, double* frame) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) frame[4 * r + c] = R[3 * r + c];
        frame[4 * r + 3] = t[r];
    }
    frame[12] = frame[13] = frame[14] = 0.0;
    frame[15] = 1.0;
}

ProbeSampleState::ProbeSampleState() : smoother(std::make_unique<PointWindowSmoother>(25, 15)) {
    for (MyKalman1D& f : triggerFilters) f.Q = 0.01, f.R = 0.04;
    for (MyKalman1D& f : dynamicFilters) f.Q = 0.01, f.R = 0.01;
}

void ProbeSampleState::pushEntry(const Entry& e) {
    // When the ring is full the oldest entry gives way, and the new one lands in the slot just
    // freed.
    if (dequeCount == kDequeSize) {
        dequeFirst = (dequeFirst + 1) % kDequeSize;
        --dequeCount;
    }
    deque[(dequeFirst + dequeCount) % kDequeSize] = e;
    ++dequeCount;
}

// Clears the point filters, the counters and the collected values. lastSequence, the derivative
// state in axes and lastStored are carried over.
void ProbeSampleState::resetForMeasure() {
    for (MyKalman1D& f : triggerFilters) f.reset();
    for (MyKalman1D& f : dynamicFilters) f.reset();
    pointCounter = 0;
    measuring = false;
    soundCounter = sampleCounter = 0;
    dequeFirst = dequeCount = 0;
    valueCount = 0;
    collecting = resultReady = inside = wasInside = false;
}

// The number returned on success is that of the filtered centre record, which was queued by an
// earlier call than the sample popped here.
int32_t CTaskManager::processKV3Samples() {
    if (!collection_ || !probeMaths_) return kNoSample;
    ProbeSampleState& s = *probeSamples_;
    CDataCollection& dc = *collection_;

    // 1. The oldest matched sample.
    if (dc.getAvailableSampleCount() < 2) return kNoSample;
    D_VECTOR16 sample;
    if (!dc.popQueuedSample(sample)) return kNoSample;
    const auto seq = static_cast<int32_t>(sample.kvTs);
    if (seq <= 0) return kRejected;
    // A repeated counter has no time step, so it is dropped before the derivatives are formed.
    if (seq == s.lastSequence) return kRepeated;
    s.lastSequence = seq;

    // 2. First pass: the placed reference point and its derivatives per axis.
    double in[11] = {sample.camX, sample.camY, sample.level, sample.encRoll, sample.encYaw,
                     sample.x,    sample.y,    sample.z,     sample.x,       sample.y,      sample.z};
    double t[3] = {}, R[9] = {}, firstTip[3] = {}, latch[2] = {};
    // Goes in as the fixed reference point; the derivatives below are taken from what the call
    // leaves in it.
    double placed[3] = {CTvnKV::kReferencePoint[0], CTvnKV::kReferencePoint[1], CTvnKV::kReferencePoint[2]};
    // The accelerations are passed as zero because they only follow from this pass; the second
    // pass gets the real ones.
    probeMaths_->CalculateKV3Pose(in, t, R, firstTip, latch, placed, 0.0, 0.0, 0.0, nullptr, nullptr, nullptr);
    for (int a = 0; a < 3; ++a) {
        ProbeSampleState::Axis& axis = s.axes[a];
        // The time comes from the counter, so lost samples stretch it: counters 10 and 13 are
        // three steps apart. When the counter runs backwards no derivative is formed, but value
        // and sequence still start anew from this sample.
        const double dt = (seq - axis.sequence) * ProbeSampleState::kSequenceStep;
        if (seq != 1 && dt > 0.0) {
            const double velocity = (placed[a] - axis.value) / dt;
            // Needs the velocity of the step before, so it has to be computed before axis.velocity
            // is replaced.
            axis.acceleration = (velocity - axis.velocity) / dt;
            axis.velocity = velocity;
        }
        axis.value = placed[a];
        axis.sequence = seq;
    }

    // 3. Into the matching queue; the previous sample takes the accelerations.
    CKV3CircularQueue<D_VECTOR16>& matching = dc.scanQueues[2];
    D_VECTOR16 queued = sample;
    queued.match = 0;
    // The latch angles travel with the sample, since the second pass needs them when this record
    // has become the window's centre.
    queued.latchPitch = latch[0];
    queued.latchYaw = latch[1];
    matching.push(queued);
    // A second difference needs three samples and belongs to the middle one: positions 0, 1, 4 at
    // unit steps give velocities 1 and 3 and an acceleration of 2 at the second position.
    if (seq > 2) {
        const int32_t index = matching.findByCounter(1, static_cast<uint32_t>(seq));
        if (index >= 0) {
            D_VECTOR16& previous = matching.data()[index];
            previous.laccX = s.axes[0].acceleration;
            previous.laccY = s.axes[1].acceleration;
            previous.laccZ = s.axes[2].acceleration;
        }
    }

    // 4. The window filter over the matched records.
    if (matching.size() <= ProbeSampleState::kMatchingBacklog) return kFilling;
    D_VECTOR16 centre;
    double five[5] = {};
    if (!matching.filterMatchedWindow(ProbeSampleState::kWindowWeights, centre, five)) centre.match = -1;
    D_VECTOR16 dropped;
    // Removed before the centre is tested, so a window without a usable centre still moves on by
    // one record instead of being tried again.
    matching.pop(dropped);
    if (centre.match != 1) return kNoCentre;
    // Updated for each usable centre, not just each fourth, so the filter sees the whole run of
    // levels.
    const double level = s.levelFilter.update(centre.level);

    // 5. Every fourth sample: the compensated pose.
    const uint32_t c = centre.kvTs;
    double tip[3] = {}, frame[16] = {};
    if (isFourth(c)) {
        const double acc[3] = {centre.laccX, centre.laccY, centre.laccZ};
        // Tested before the second pass, which uses these values. The isfinite test is needed
        // because a NaN compares false with the limit and would slip through.
        for (double v : acc)
            if (!std::isfinite(v) || std::fabs(v) > ProbeSampleState::kMaxAcceleration) return kRejected;
        // The filtered level takes the place of the raw one. After the call the first three
        // elements are logged under the headings Pitch, Yaw and Tilt1.
        double second[11] = {centre.camX, centre.camY, level,    centre.encRoll, centre.encYaw, centre.x,
                             centre.y,    centre.z,    centre.x, centre.y,       centre.z};
        double latchIn[2] = {centre.latchPitch, centre.latchYaw};
        double rollComp[2] = {}, firstR[9] = {}, secondR[9] = {};
        probeMaths_->CalculateKV3Pose(second, t, R, tip, latchIn, nullptr, acc[0], acc[1], acc[2], rollComp, firstR,
                                      secondR);
        if (dataCollection_ && dataFile_) {
            std::fprintf(dataFile_,
                         "After_TotalComp\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%d\t%d\t%f\t%f\t%f\t%f\t%f\t%d\t%f\t%f\t%f\t%f\t%f\t%f"
                         "\t%f\t%f\n",
                         centre.x, centre.y, centre.z, centre.camX, centre.camY, level, centre.encYaw, centre.encRoll,
                         static_cast<int32_t>(centre.tckTs), static_cast<int32_t>(centre.kvTs), centre.laccX,
                         centre.laccY, centre.laccZ, centre.latchPitch, centre.latchYaw,
                         static_cast<int>(centre.frameCounter), rollComp[0], rollComp[1], second[0], second[1],
                         second[2], tip[0], tip[1], tip[2]);
        }
        bool inField = false;
        {
            Guard guard(mainLock_);
            inField = inFieldCalibMode_;
        }
        if (inField && scanLog_.isOpen()) {
            // second[0] and second[1] have to stay fields 12 and 13, the angle columns that
            // checkInFieldFile is given.
            scanLog_.write("%d\t%d\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf"
                           "\t%lf\t%lf\t%lf\t%lf\n",
                           static_cast<int>(centre.match), static_cast<int32_t>(centre.kvTs), centre.x, centre.y,
                           centre.z, tip[0], tip[1], tip[2], centre.camX, centre.camY, level, second[0], second[1],
                           second[2], centre.encYaw, centre.encRoll, centre.laccX, centre.laccY, centre.laccZ,
                           firstTip[0], firstTip[1], firstTip[2], five[0], five[4], rollComp[0], rollComp[1]);
            inFieldExercise_.rowCount.fetch_add(1);
        }
        ProbeSampleState::makeFrame(R, t, frame);
        Guard guard(mainLock_);
        probeMaths_->Cal_TipVector(s.tipVector, R);
        // The identity stands until publishLatest stores the frame of a measured tip.
        std::memcpy(s.latestFrame, kIdentityFrame, sizeof s.latestFrame);
    }

    // 6. What the running work takes.
    int32_t code = TASK_IDLE;
    bool scannerScan = false;
    {
        Guard guard(mainLock_);
        code = taskCode_;
        scannerScan = scannerScan_;
    }
    const auto sequence = static_cast<int32_t>(c);
    // A scanner scan goes before any task code. Between the fourth samples it returns the sequence
    // too, while poses[0] keeps the pose stored last.
    if (scannerScan) {
        if (isFourth(c)) {
            Guard guard(mainLock_);
            s.poses[0].setRotation(R);
            s.poses[0].setTranslation(t);
            s.poses[0].setSampleIndex(sequence / 4 + 1);
        }
        return sequence;
    }
    // Past this line tip, R and t come from the compensated pass. For the other samples tip is
    // still zero and R is that of the first pass.
    if (!isFourth(c)) return kNotFourth;
    if (code == TASK_ACC_MEASURE || code == TASK_ACC_SCAN || code == TASK_ACC_MEASURE_ALT) {
        publishMeasuredTip(tip, frame, kButtonReleasedBit);
        return sequence;
    }
    if (code == TASK_ACC_OFFSET_CALIB) {
        Guard guard(mainLock_);
        // The lists feed the spread check in finishKV3OffsetCalib, while poses[0] is what step 6
        // turns into one estimate.
        for (KVPoseSet& lists : s.offsetPoseLists) lists.append(R, t);
        s.poses[0].setRotation(R);
        s.poses[0].setTranslation(t);
        s.poses[0].setSampleIndex(sequence / 4 + 1);
    }
    return sequence;
}

// 7. What a probe measure or scan makes of a tip: published, then a triggered, static or
// dynamic point. The status word carries the probe's button, its bit low while it is pressed.
void CTaskManager::publishMeasuredTip(double* tip, const double* frame, uint16_t buttonReleasedBit) {
    ProbeSampleState& s = *probeSamples_;
    bool ready = false;
    bool triggerMode = false, filterOn = false;
    int32_t subMode = 0;
    {
        Guard guard(mainLock_);
        triggerMode = buttonTriggerMode_;
        subMode = buttonTriggerSubMode_;
        filterOn = probeScanFilter_ != 0;
    }
    if (filterOn && s.smoother) {
        D_VECTOR3 p{tip[0], tip[1], tip[2]};
        s.smoother->filter(p, ready);
        // The smoothed point replaces the caller's tip, so the sampler and the steps below work on
        // the same values.
        if (ready) tip[0] = p.x, tip[1] = p.y, tip[2] = p.z;
    }
    if (sampler_) {
        D_VECTOR3 vector;
        {
            Guard guard(mainLock_);
            vector = s.tipVector;
        }
        sampler_->setProbePoint(tip[0], tip[1], tip[2], vector.x, vector.y, vector.z);
    }
    if (!triggerMode) return stepDynamicPoint(tip, frame, ready);
    // The exchange takes the request and resets it in one go, so one request clears the deque
    // once.
    if (s.dequeClearRequested.exchange(false)) s.dequeFirst = s.dequeCount = 0;
    ProbeSampleState::Entry e;
    std::memcpy(e.tip, tip, sizeof e.tip);
    std::memcpy(e.frame, frame, sizeof e.frame);
    s.pushEntry(e);
    REALTIME_INFO rt;
    // Without a sampler, or when the read fails, the button counts as released.
    const bool pressed = sampler_ && readRealTime(rt) == TVN_OK && !(rt.status & buttonReleasedBit);
    if (subMode == 1) stepTriggeredMeasure(tip, frame, pressed);
    else if (subMode == 0) stepStaticAverage(tip, frame);
    // Stored after the steps, because stepTriggeredMeasure finds press and release by comparing
    // with the previous state.
    s.previousButton = pressed;
}

// A null frame keeps the frame published before, and an empty fresh leaves the flag alone. The
// spread is zeroed because a single tip has none.
void CTaskManager::publishLatest(const double* tip, const double* frame, std::optional<bool> fresh) {
    ProbeSampleState& s = *probeSamples_;
    Guard guard(mainLock_);
    std::memcpy(s.latestTip, tip, sizeof s.latestTip);
    std::memset(s.latestSigma, 0, sizeof s.latestSigma);
    if (frame) std::memcpy(s.latestFrame, frame, sizeof s.latestFrame);
    if (fresh) s.fresh[0] = *fresh;
}

// Tries until a call returns nonzero, three times at most; the measurement carries on even when
// all of them fail.
void CTaskManager::switchOpticalForButton(int mode) {
    if (!kernel_) return;
    for (int i = 0; i < kOpticalSwitchTries; ++i)
        if (kernel_->OpticalSwitchMode(mode, kOpticalSwitchMs) != 0) return;
}

// 8. Sub-mode 1: an averaged point per button release or software trigger.
void CTaskManager::stepTriggeredMeasure(const double* tip, const double* frame, bool pressed) {
    ProbeSampleState& s = *probeSamples_;
    if (pressed && !s.previousButton) switchOpticalForButton(OPTICAL_SWITCH_MEASURE);
    if (!pressed && s.previousButton) switchOpticalForButton(OPTICAL_SWITCH_STARTUP);
    double f[3];
    // Updated before any early return, so the filters follow the tip between measurements as well.
    for (int i = 0; i < 3; ++i) f[i] = s.triggerFilters[i].update(tip[i]);

    int32_t n = 0;
    bool requested = false;
    float divideBy = 2.0f;
    {
        Guard guard(mainLock_);
        n = pointsPerMeasurement_;
        requested = triggeredMeasure_[0];
        divideBy = divideByNum_;
    }
    const bool released = !pressed && s.previousButton;
    if (!s.measuring && s.dequeCount >= ProbeSampleState::kMinTriggerEntries && (released || requested)) {
        // The counters time the sound and the average from here. With n = 10 the sound comes on
        // the 10th call after this one and the average on the 19th, which then covers calls 10 to
        // 19 and leaves out the nine right after the trigger.
        s.soundCounter = 6;
        s.measuring = true;
        s.sampleCounter = -9;
        return publishLatest(f, frame, std::nullopt);
    }
    if (!s.measuring) return publishLatest(f, frame, std::nullopt);

    if (++s.soundCounter == n + 6) win32::PlaySoundW(L"TVN_Sound/rmTriggered.wav");
    ++s.sampleCounter;
    if (s.sampleCounter < n) return publishLatest(f, frame, std::nullopt);
    if (s.sampleCounter > n) return;

    // The average of the last n entries, without the points a reporting rate filter rejected.
    const int count = std::min<int>(n, s.dequeCount);
    double axis[3][ProbeSampleState::kDequeSize];
    for (int i = 0; i < count; ++i) {
        const ProbeSampleState::Entry& e = s.entry(s.dequeCount - count + i);
        for (int a = 0; a < 3; ++a) axis[a][i] = e.tip[a];
    }
    bool keep[ProbeSampleState::kDequeSize];
    std::fill(std::begin(keep), std::end(keep), true);
    double sigma[3];
    // A point rejected on one axis is dropped on all three, so the mean is formed from whole
    // points. The spread is taken over all entries, rejected ones included.
    for (int a = 0; a < 3; ++a) {
        sigma[a] = stdev(count, axis[a]);
        bool axisKeep[ProbeSampleState::kDequeSize];
        std::fill(std::begin(axisKeep), std::end(axisKeep), true);  // the filter clears only what it rejects
        if (rateFilter(count, 1, 2, axis[a], axisKeep))
            for (int i = 0; i < count; ++i) keep[i] = keep[i] && axisKeep[i];
    }
    const int kept = static_cast<int>(std::count(keep, keep + count, true));
    // When too few points are left the rejection is ignored: of 20 entries at least 13 must
    // remain, so with 12 the mean uses all 20.
    if (kept < kKeptShare * count) std::fill(keep, keep + count, true);
    double mean[3];
    for (int a = 0; a < 3; ++a) mean[a] = avg(count, axis[a], keep);
    s.measuring = false;
    bool dialog = false;
    {
        Guard guard(mainLock_);
        // Both flags and both sets of results change under one lock, so a reader holding it never
        // sees a new tip with an old spread.
        s.fresh[0] = s.fresh[1] = true;
        for (int a = 0; a < 3; ++a) {
            s.latestTip[a] = s.averagedTip[a] = mean[a];
            s.latestSigma[a] = s.averagedSigma[a] = sigma[a] / divideBy;
        }
        std::memcpy(s.latestFrame, frame, sizeof s.latestFrame);
        std::memcpy(s.averagedFrame, frame, sizeof s.averagedFrame);
        dialog = dialogMeasureMode_;
    }
    if (sampler_) sampler_->setProbePosition(mean[0], mean[1], mean[2]);
    if (dialog) {
        if (deviceTaskEvent_) deviceTaskEvent_->Set();
    } else {
        notifyTaskDone(TASK_ACC_MEASURE_ALT, TVN_OK, false);
    }
    Guard guard(mainLock_);
    // Cleared only at the end, so a request raised while the measure runs is answered by this
    // result and starts no second one.
    triggeredMeasure_[0] = false;
}

// 9. Sub-mode 0: a 50-sample mean while the probe stays within the box.
void CTaskManager::stepStaticAverage(const double* tip, const double* frame) {
    ProbeSampleState& s = *probeSamples_;
    s.inside = true;
    // The test is negated so that a NaN coordinate counts as outside the box.
    for (int a = 0; a < 3; ++a)
        if (!(std::fabs(tip[a] - s.reference[a]) < kStaticBox)) s.inside = false;
    s.resultReady = false;
    double f[3];
    for (int a = 0; a < 3; ++a) f[a] = s.triggerFilters[a].update(tip[a]);
    constexpr int kValues = ProbeSampleState::kStaticValues;
    if (s.inside) {
        // With 50 values, fifty calls in the box fill the array, and the 51st shifts out the
        // oldest and gives the first mean. After that each call in the box gives a new one.
        if (s.valueCount < kValues) {
            for (int a = 0; a < 3; ++a) s.values[a][s.valueCount] = f[a];
            ++s.valueCount;
            s.collecting = true;
        } else {
            for (int a = 0; a < 3; ++a) {
                std::memmove(s.values[a], s.values[a] + 1, (kValues - 1) * sizeof(double));
                s.values[a][kValues - 1] = f[a];
                s.mean[a] = avg(kValues, s.values[a]);
            }
            s.collecting = false;
            s.resultReady = true;
        }
    } else if (s.wasInside) {
        // Leaving the box discards the values, so a mean never mixes points from before and after
        // a move.
        s.collecting = s.resultReady = false;
        s.valueCount = 0;
    }
    const double* published = s.resultReady ? s.mean : f;
    publishLatest(published, frame, true);
    // The box is centred on the point published last, so it follows a slow drift; only a jump of 1
    // mm or more on some axis leaves it.
    std::memcpy(s.reference, published, sizeof s.reference);
    s.wasInside = s.inside;
}

// 10. Button-trigger mode off: points spaced by the probing distance.
void CTaskManager::stepDynamicPoint(const double* tip, const double* frame, bool ready) {
    ProbeSampleState& s = *probeSamples_;
    double d2 = 0.0;
    // Measures from the last stored point, not from the previous tip, so slow movement adds up
    // until the spacing is exceeded.
    for (int a = 0; a < 3; ++a) d2 += (tip[a] - s.lastStored[a]) * (tip[a] - s.lastStored[a]);
    double f[3];
    for (int a = 0; a < 3; ++a) f[a] = s.dynamicFilters[a].update(tip[a]);
    double spacing = 0.0;
    int32_t discard = 0;
    {
        Guard guard(mainLock_);
        spacing = probingDynamicDistance_;
        discard = kalmanDiscardNumber_;
    }
    // With a spacing of 2, a tip (1, 1, 1) away is at 1.73 and stores nothing, while (2, 1, 0) at
    // 2.24 does.
    if (std::sqrt(d2) > spacing && ready) {
        ++s.pointCounter;
        std::memcpy(s.lastStored, f, sizeof s.lastStored);
        // The first points are stored but not marked fresh, while the filters settle: with discard
        // = 5, points 1 to 4 are held back and the 5th is the first fresh one.
        return publishLatest(f, frame, s.pointCounter >= discard);
    }
    // Between stored points the filtered tip is still shown, with the frame of the point before
    // and marked as not fresh.
    publishLatest(f, nullptr, false);
}

}  // namespace TVNSVII
