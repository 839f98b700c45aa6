// The published probe results and the accuracy checks of the global compensation.
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataCollection.h"
#include "tasks/ProbeCalibrationStore.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

// The application's frame convention: the probe frame's y and z axes turned over.
void toApplicationFrame(const double* frame, double* out) {
    for (int r = 0; r < 4; ++r) {
        out[4 * r + 0] = frame[4 * r + 0];
        out[4 * r + 1] = -frame[4 * r + 1];
        out[4 * r + 2] = -frame[4 * r + 2];
        out[4 * r + 3] = frame[4 * r + 3];
    }
}

}  // namespace

bool CTaskManager::isCalibrationActive() {
    Guard guard(mainLock_);
    return offsetCalibActive_ || globalCompActive_;
}

int CTaskManager::getTipVector(D_VECTOR3& tip) {
    Guard guard(mainLock_);
    if (!probeActive_) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    tip = probeSamples_->tipVector;
    return TVN_OK;
}

int CTaskManager::getTipPos(D_VECTOR3& pos, D_VECTOR3& vector, double* frame, bool& fresh) {
    Guard guard(mainLock_);
    if (!probeMaths_ || !probeActive_) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (!frame) return TVN_ERR_PARAMETER_INVALID;
    ProbeSampleState& s = *probeSamples_;
    if (!isHeadLedModel()) {
        pos = {s.latestTip[0], s.latestTip[1], s.latestTip[2]};
        vector = s.tipVector;
        toApplicationFrame(s.latestFrame, frame);
        fresh = s.fresh[0];
        s.fresh[0] = false;
        return TVN_OK;
    }
    // QL3 and NX2: the next point of the probe dynamic collection, waited for at most 1 s.
    ProbePointRecord point;
    if (collection_ && collection_->popProbePoint(point)) {
        pos = {point.point[0], point.point[1], point.point[2]};
        vector = {point.probeTip[0], point.probeTip[1], point.probeTip[2]};
        for (int i = 0; i < 16; ++i) frame[i] = point.pose[i];
        fresh = true;
        return TVN_OK;
    }
    pos = {};
    vector = {};
    for (int i = 0; i < 16; ++i) frame[i] = (i % 5 == 0) ? 1.0 : 0.0;
    fresh = false;
    return TVN_OK;
}

int CTaskManager::getAveragedTipPos(D_VECTOR3& pos, D_VECTOR3& vector, double* frame, bool& fresh) {
    Guard guard(mainLock_);
    if (!probeMaths_ || !probeActive_) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (!frame) return TVN_ERR_PARAMETER_INVALID;
    ProbeSampleState& s = *probeSamples_;
    pos = {s.averagedTip[0], s.averagedTip[1], s.averagedTip[2]};
    vector = s.tipVector;
    if (isHeadLedModel()) std::memcpy(frame, s.averagedFrame, sizeof s.averagedFrame);
    else toApplicationFrame(s.averagedFrame, frame);
    fresh = s.fresh[1];
    s.fresh[1] = false;
    return TVN_OK;
}

// `output` receives the 9 x 3 residuals: for each reference point, the mean of its tips less the
// point. The tips are placed with the offset in use, so `input` (the fitted parameters) is not read.
int CTaskManager::CheckAccuracy(double x, double y, double z, void* output, void*) {
    std::vector<std::vector<D_VECTOR3>> tips;
    {
        Guard guard(mainLock_);
        if (!probeMaths_ || !probeActive_) return TVN_ERR_ACCESSORY_NOT_DETECTED;
        tips = probeSamples_->globalCompTips;
    }
    tips.resize(ProbeCalibrationStore::kReferencePoints);
    double scratch[3 * ProbeCalibrationStore::kReferencePoints];
    double* out = output ? static_cast<double*>(output) : scratch;
    return CTvnKV::CheckAccuracy(x, y, z, tips, out) == TVN_OK ? TVN_OK : TVN_ERR_GLOBAL_CAL_ACCURACY;
}

int CTaskManager::RuledOptimization(double x, double y, double z, double* eight) {
    KVPoseSet poses;
    CTvnKV* maths = nullptr;
    {
        Guard guard(mainLock_);
        if (!probeMaths_ || !probeActive_ || !eight) return TVN_ERR_ACCESSORY_NOT_DETECTED;
        poses = probeSamples_->globalCompPoses;
        maths = probeMaths_;
    }
    for (int i = 0; i < 8; ++i) eight[i] = (i == 4 || i == 6 || i == 7) ? 1.0 : 0.0;
    return maths->RuledOptimization(x, y, z, poses, eight) == TVN_OK ? TVN_OK : TVN_ERR_GLOBAL_CAL_OPTIMIZATION;
}

}  // namespace TVNSVII
