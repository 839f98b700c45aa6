// The probe and scan collection modes, run per sample on the sampling thread: scan data (12),
// probe dynamic (18) and triggered (19). They allocate nothing per sample except where a
// consumer-facing container grows (probe points, tip points, calibration poses, triggered
// records), and they sleep nowhere.
#include <cmath>
#include <cstring>

#include "sampling/AttitudeSolver.h"
#include "sampling/DataCollection.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kScanStateTriggered = 2;  // older probes: a trigger sample of the scan
constexpr uint32_t kScanStateScanning = 5;   // third-generation probe
constexpr int32_t kHistoryLead = 5;          // poses gathered before the first interpolation
constexpr int32_t kPassedThrough = 2;        // the first poses go straight into the ring
constexpr float kLagFraction = 0.613f;
constexpr float kTriggerPhase = 0.09f;
constexpr int32_t kMaxMatchBacklog = 8;

// Folds an index at most one ring length outside the history back into it: with n slots, -2 gives
// n - 2 and n gives 0. Callers must move by small steps.
int32_t wrapHistory(int32_t i) {
    constexpr int32_t n = CDataCollection::kPoseHistorySize;
    return i < 0 ? i + n : (i >= n ? i - n : i);
}

struct SelectedPose {
    const double* translation;
    const double* rotation;
};

// Sources 2 and 3 read the second pose of the internal record, any other the first.
SelectedPose selectPose(const REALTIMEINFOINTERNAL& internal, uint32_t source) {
    if (source == 2 || source == 3) return {internal.o1, internal.f1};
    return {internal.f3Translation, internal.f3Rotation};
}

// The probe sample index of the internal record is signed: negative means none.
bool hasProbeSample(const REALTIMEINFOINTERNAL& internal) {
    return static_cast<int32_t>(internal.scannerPoseIndex) >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mode 12, older probes: lag-compensated tracker poses into the ring.

void CDataCollection::collectScanData(const REALTIME_INFO& rt) {
    const auto counter = static_cast<int32_t>(rt.triggerKV);
    // A rejected sample leaves lastTrigger alone, so a trigger refused during an optical reference
    // is still taken if the same counter comes back without it.
    if (rt.probeScanState != kScanStateTriggered || counter == lastTrigger || rt.opticalReference) return;

    D_VECTOR8 pose;
    pose.v[0] = rt.x, pose.v[1] = rt.y, pose.v[2] = rt.z;
    pose.v[3] = rt.centroidX, pose.v[4] = rt.centroidY, pose.v[5] = rt.accessoryValue[0];
    pose.word[0] = rt.timeStamp;
    pose.word[1] = rt.triggerKV;

    std::lock_guard<win32::CriticalSection> guard(lock);
    poseHistory[static_cast<size_t>(historyWriteIndex)] = pose;
    if (historyCount < INT32_MAX) ++historyCount;
    // While the history fills, the read index follows the slot just written, and the first two
    // poses reach the ring unchanged. The third to fifth are stored but not output, since the
    // interpolation looks back three slots behind the read index.
    if (historyCount <= kHistoryLead) {
        historyReadIndex = historyWriteIndex;
        if (historyCount == 1) poseRing.clear();
        if (historyCount <= kPassedThrough) poseRing.push(pose);
    } else {
        const int32_t r = historyReadIndex;
        // Worked case with the first pose in slot 0: at the sixth pose r is 4, so a is slot 2, b
        // slot 1, c slot 4 and d slot 3.
        lagIndex = wrapHistory(r - 2);
        const D_VECTOR8& a = poseHistory[static_cast<size_t>(lagIndex)];
        const D_VECTOR8& b = poseHistory[static_cast<size_t>(wrapHistory(lagIndex - 1))];
        const D_VECTOR8& c = poseHistory[static_cast<size_t>(r)];
        const D_VECTOR8& d = poseHistory[static_cast<size_t>(wrapHistory(r - 1))];
        D_VECTOR8 out;
        // Goes from a back towards the older b: with a at 10.0 and b at 9.0 the result is 9.387.
        for (int i = 0; i < 3; ++i) out.v[i] = a.v[i] + kLagFraction * (b.v[i] - a.v[i]);
        out.v[3] = a.v[3], out.v[4] = a.v[4];
        // The trigger counters are 16-bit: their difference is taken modulo 65536, and two
        // samples with the same counter keep the older value instead of dividing by zero.
        const auto delta = static_cast<uint16_t>(c.word[1] - b.word[1]);
        float sixth = static_cast<float>(d.v[5]);
        if (delta != 0) {
            const float dl = static_cast<float>(delta);
            // With b at counter 65535 and c at 2, delta is 3 and the weight is (3 + 0.09 - 1) / 3,
            // so the value lies about 0.697 of the way from d to c.
            sixth += static_cast<float>(c.v[5] - d.v[5]) * (dl + kTriggerPhase - 1.0f) / dl;
        }
        out.v[5] = sixth;
        out.word[0] = a.word[0];
        out.word[1] = c.word[1];
        poseRing.push(out);
        historyReadIndex = wrapHistory(historyReadIndex + 1);
        // At the sixth pose the read index starts one behind the write index, so this extra step
        // fires and brings the two level once the write index advances below. From then on both
        // start a call at the same slot.
        if (historyReadIndex == historyWriteIndex) historyReadIndex = wrapHistory(historyReadIndex + 1);
    }
    lastTrigger = counter;
    historyWriteIndex = wrapHistory(historyWriteIndex + 1);
}

// ---------------------------------------------------------------------------------------------
// Mode 12, third-generation probe: trigger-matched probe-scan records into the matched queue.

void CDataCollection::collectKV3ScanData(const REALTIME_INFO& rt) {
    if (rt.probeScanState != kScanStateScanning) return;
    const auto counter = static_cast<int32_t>(rt.triggerKV);
    // A repeat or an optical reference still takes over the counter, so unlike in collectScanData
    // a trigger seen during a reference is used up.
    if (counter == lastTrigger || rt.opticalReference) {
        lastTrigger = counter;
        return;
    }
    D_VECTOR16 record;
    record.x = rt.x, record.y = rt.y, record.z = rt.z;
    record.camX = rt.centroidX, record.camY = rt.centroidY;
    record.level = rt.accessoryValue[0];
    record.encRoll = rt.encoderRoll, record.encYaw = rt.encoderYaw;
    record.tckTs = rt.triggerTracker;
    record.kvTs = rt.triggerKV;
    record.match = 0;
    record.frameCounter = rt.cameraFrameCounter;

    CKV3CircularQueue<D_VECTOR16>& collecting = scanQueues[0];
    CKV3CircularQueue<D_VECTOR16>& matched = scanQueues[1];
    collecting.applyTrigger(rt.cameraFrameCounter, static_cast<uint16_t>(triggerDivisor));
    collecting.push(record);

    D_VECTOR16 front;
    if (collecting.peekFront(front)) {
        if (front.match == 1) {
            front.match = 0;
            // A full matched queue leaves the front where it is; the backlog rule drops it later.
            if (matched.push(front)) {
                logRow(rt);
                matched.matchRecord(1, record);
                D_VECTOR16 scratch;
                collecting.pop(scratch);
            }
        } else if (collecting.size() > kMaxMatchBacklog) {
            // An unmatched front may wait while the queue holds up to eight records; at nine it is
            // dropped, one record per call.
            D_VECTOR16 scratch;
            collecting.pop(scratch);
        }
    }
    lastTrigger = counter;
}

// ---------------------------------------------------------------------------------------------
// Mode 18

void CDataCollection::collectProbeDynamic(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    const auto counter = static_cast<int32_t>(rt.triggerKV);
    // A lastTrigger of -1 marks the first sample, which sets the baseline and yields no data.
    // Later, a sample without a probe pose is skipped without taking over its counter.
    if (counter == lastTrigger || !hasProbeSample(internal) || lastTrigger == -1) {
        // A skipped sample is not logged: the collection has no logger.
        if (lastTrigger == -1) lastTrigger = counter;
        return;
    }
    if (!staticProbe) {
        ProbeDataProcessing(rt, internal, poseSource);
        lastTrigger = counter;
        return;
    }
    bool signal = false;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        if (rt.opticalReference) {
            windowCount = 0;
            startTick = win32::GetTickCount();
            return;
        }
        // The tips fill up first: with windowLength 100 ten triggers go into tipPoints, and the
        // eleventh and later ones write the frame instead, each replacing the last and signalling
        // again.
        if (tipPoints.size() < windowLength / 10) {
            F_VECTOR3 tip;
            tip.v[0] = rt.tipX, tip.v[1] = rt.tipY, tip.v[2] = rt.tipZ;
            tipPoints.push_back(tip);
        } else {
            // Written under the lock: the task thread copies the frame under it too.
            const SelectedPose pose = selectPose(internal, poseSource);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) probeFrame[4 * r + c] = pose.rotation[3 * r + c];
                probeFrame[4 * r + 3] = pose.translation[r];
            }
            probeFrame[12] = probeFrame[13] = probeFrame[14] = 0.0;
            probeFrame[15] = 1.0;
            for (int i = 0; i < 3; ++i) probeVector[i] = rt.probePoint[i];
            ++collectedCount;
            ++secondCount;
            signal = true;
        }
    }
    // Signalled after the lock is released, so the thread it wakes can copy the frame without
    // waiting on this one.
    if (signal && auxEvent) auxEvent->Set();
    lastTrigger = counter;
}

void CDataCollection::ProbeDataProcessing(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal,
                                          uint32_t source) {
    if (std::isnan(rt.tipX) || std::isnan(rt.tipY) || std::isnan(rt.tipZ)) return;
    D_VECTOR3 p{rt.tipX, rt.tipY, rt.tipZ};
    bool ready = false;
    if (!smoother) return;
    smoother->filter(p, ready);
    const double fx = tipFilters[0].update(p.x);
    const double fy = tipFilters[1].update(p.y);
    const double fz = tipFilters[2].update(p.z);
    if (!ready) return;
    ++smoothedCount;

    ProbePointRecord point;
    point.point[0] = static_cast<float>(fx);
    point.point[1] = static_cast<float>(fy);
    point.point[2] = static_cast<float>(fz);
    const SelectedPose pose = selectPose(internal, source);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) point.pose[4 * r + c] = static_cast<float>(pose.rotation[3 * r + c]);
        point.pose[4 * r + 3] = static_cast<float>(pose.translation[r]);
    }
    point.pose[15] = 1.0f;
    for (int i = 0; i < 3; ++i) point.probeTip[i] = rt.probePoint[i];

    if (hasKeptPoint) {
        const float dx = point.point[0] - lastKeptPoint[0], dy = point.point[1] - lastKeptPoint[1],
                    dz = point.point[2] - lastKeptPoint[2];
        const auto gate = static_cast<float>(probingDistance);
        // Comparing squares needs no root: with a gate of 2 a move of (1, 1, 1) gives 3 against 4
        // and is dropped, while (2, 1, 0) gives 5 and passes. Written as a negated greater-than,
        // the test also drops a NaN distance.
        if (!(dx * dx + dy * dy + dz * dz > gate * gate)) return;
    }
    std::memcpy(lastKeptPoint, point.point, sizeof lastKeptPoint);
    hasKeptPoint = true;
    // Checked after the kept point is updated, so points within the skip still move the gate's
    // reference. With skipCount 5 the fifth smoothed point is the first that can be delivered.
    if (smoothedCount < skipCount) return;
    // A full queue drops the point: its consumer has stopped reading.
    probePoints.push(point);
    // Called whether or not the queue took the point. The pointer is to a local, valid only during
    // the call.
    if (pointCallback) pointCallback(&point, pointUser);
}

std::vector<F_VECTOR3> CDataCollection::copyTipPoints() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return tipPoints;
}

std::vector<CalibrationPose> CDataCollection::copyCalibrationPoses() {
    std::lock_guard<win32::CriticalSection> guard(lock);
    return calibrationPoses;
}

void CDataCollection::copyProbeFrame(double frame[16], double vector[3]) {
    std::lock_guard<win32::CriticalSection> guard(lock);
    // Frame and vector are copied under one lock, so they belong to the same sample. The sizes
    // come from the members, since the parameters are plain pointers here.
    std::memcpy(frame, probeFrame, sizeof probeFrame);
    std::memcpy(vector, probeVector, sizeof probeVector);
}

// ---------------------------------------------------------------------------------------------
// Mode 19

void CDataCollection::collectTriggered(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal) {
    const auto counter = static_cast<int32_t>(rt.triggerKV);
    if (lastTrigger == -1) {
        lastTrigger = counter;
        return;
    }
    if (counter == lastTrigger || !hasProbeSample(internal) || rt.opticalReference) return;

    std::unique_lock<win32::CriticalSection> guard(lock);
    if (!switchedCollection) {
        if (calibrationPoses.size() < windowLength / 10) {
            const SelectedPose pose = selectPose(internal, poseSource);
            CalibrationPose entry;
            std::memcpy(entry.translation, pose.translation, sizeof entry.translation);
            RotationMatrixToAngles(pose.rotation, entry.angles);
            calibrationPoses.push_back(entry);
        } else {
            // With the set full, further triggers add nothing and signal again. The lock is
            // dropped around Set so that the woken thread can take it, then taken back for the
            // rest of the branch.
            guard.unlock();
            if (auxEvent) auxEvent->Set();
            guard.lock();
        }
        lastTrigger = counter;
        return;
    }
    if (!started) return;
    // The end of a block is noticed on the trigger after its last record, and that sample is not
    // stored: with windowLength 50 five records are gathered and the sixth accepted trigger ends
    // the block. Clearing started stops further changes here, so the records stay in place for
    // their consumer.
    if (triggeredRecords.size() >= windowLength / 10) {
        ++collectedCount;
        ++secondCount;
        started = false;
        lastTrigger = counter;
        guard.unlock();
        return setEvent();
    }
    constexpr uint16_t kStatusFault = 0x1;
    // A finished block has no faulty or unlocked sample among its records, because one such sample
    // empties the list. Samples refused above, for a missing probe pose or an optical reference,
    // do not empty it.
    if (rt.laserLockOnKV != 0 && !(rt.status & kStatusFault)) {
        TriggeredRecord record;
        std::memcpy(record.level, internal.level, sizeof record.level);
        record.angles2d[0] = internal.pitch2d, record.angles2d[1] = internal.yaw2d;
        for (int i = 0; i < 3; ++i) record.translation[i] = static_cast<float>(internal.o1[i]);
        for (int i = 0; i < 9; ++i) record.rotation[i] = static_cast<float>(internal.f1[i]);
        triggeredRecords.push_back(record);
    } else {
        triggeredRecords.clear();  // the block starts again
    }
    lastTrigger = counter;
}

}  // namespace TVNSVII
