// The tip of probes other than KV3 and the head-LED probes: poses of the three oldest scan
// poses give the acceleration of a fixed probe point, whose low-passed component along the
// probe's y axis corrects the pose of the oldest one.
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataCollection.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {
constexpr int kMinWaiting = 5;
constexpr double kProbePoint[3] = {100.0, 0.0, -15.0};
constexpr uint16_t kButtonReleasedBit = 0x02;  // the older probe's status word, bit 1
}  // namespace

int32_t CTaskManager::updateProbeTip() {
    if (!collection_ || !probeMaths_) return -1;
    ProbeSampleState& s = *probeSamples_;
    CDataCollection& dc = *collection_;
    if (dc.getAvailableSampleCount() < kMinWaiting) return -1;
    D_VECTOR8 records[3];
    for (int i = 0; i < 3; ++i)
        if (!dc.peekRingBuffer(records[i], i)) return -1;
    const auto word = static_cast<int32_t>(records[0].word[1]);
    if (dc.getStoredPoseCount() < kMinWaiting) return -1;

    double t[3], R[9], angles[3];
    for (int i = 0; i < 3; ++i) {
        probeMaths_->CalculateProbePose(records[i].v, 0.0, t, R, angles);
        s.poses[i].setRotation(R);
        s.poses[i].setTranslation(t);
        double p[3] = {kProbePoint[0], kProbePoint[1], kProbePoint[2]};
        s.poses[i].transformPoint(p);
        s.motion.push(p);
    }
    double acceleration[3];
    s.motion.estimate(acceleration);
    s.poses[0].rotateInverse(acceleration);
    const double correction = s.lowPass.update(acceleration[1]);

    probeMaths_->CalculateProbePose(records[0].v, correction, t, R, angles);
    {
        Guard guard(mainLock_);
        s.poses[0].setRotation(R);
        s.poses[0].setTranslation(t);
        for (int r = 0; r < 3; ++r) {
            s.latestTip[r] = t[r];
            for (int c = 0; c < 3; ++c) s.latestTip[r] += R[3 * r + c] * tipOffset_[c];
            s.latestSigma[r] = 0.0;
        }
        probeMaths_->Cal_TipVector(s.tipVector, R);
        s.fresh[0] = true;
    }
    dc.dropOldestSample();
    return word;
}

// The older probe's samples in a probe measure or scan: each tip of the oldest pose goes the
// way the KV3's compensated tips go (its processing takes the KV3's own samples only).
int32_t CTaskManager::processOlderProbeSample() {
    const int32_t word = updateProbeTip();
    if (word < 0) return word;
    ProbeSampleState& s = *probeSamples_;
    double tip[3], R[9], t[3], frame[16];
    {
        Guard guard(mainLock_);
        std::memcpy(tip, s.latestTip, sizeof tip);
        s.poses[0].getRotation(R);
        s.poses[0].getTranslation(t);
    }
    ProbeSampleState::makeFrame(R, t, frame);
    publishMeasuredTip(tip, frame, kButtonReleasedBit);
    return word;
}

}  // namespace TVNSVII
