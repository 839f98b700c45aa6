#pragma once
// The probe pose path of the scanning probes (QL3, NX2): every sample's status words, stylus,
// level and camera angles, the attitude engine's pose turned into attitude angles, tip and
// stylus axis, the tip average and the last good pose. One per sampler; the sampling thread
// alone runs it, except the save worker and the reader hand-over.
//
// Choices of this path:
// - Stylus kinds 2 and 3 take the engine's F1/O1 pose; the others take the scanner frame (F3)
//   only with the line scanner (QL3), F1/O1 otherwise, since F3 exists only in scanner mode.
// - The tip window is zero-filled and the pose count restarts whenever the window is
//   replaced; a window below 1 publishes the raw tip.
// - The QL3 laser command goes to the kernel only when its state changes.
// - A new stylus is saved to the probe's file by a worker thread, never on the sampling thread.
// - Without a loaded reader only the status, lock-on and button steps run.
#include <cstdint>
#include <memory>
#include <vector>

#include "KVInterface/ProbeCompensation.h"
#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TckRtData.h"
#include "sampling/AttitudeEngine.h"
#include "sampling/ProbeParameters.h"
#include "sampling/StylusSaveWorker.h"

class CTvnKV;
class MergePipeline;
class ProbePrmReader;

namespace TVNSVII {

class CDataSampler;

class ProbePosePath {
public:
    static constexpr int16_t kBeamOnCamera = 400;  // camera intensity above which the beam is on
    static constexpr int32_t kLaserOn = 4, kLaserOff = 0;

    explicit ProbePosePath(CDataSampler& sampler) : s_(sampler) {}

    void process(const TCKRTDATA& frame, REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal, CTvnKV& probe);
    // Rebuilds the parameter block once after each invalidation, when a loaded reader is set.
    void loadParameters();
    StylusSaveWorker& saver() { return saver_; }

private:
    struct Pose {
        double angles[3] = {};  // pitch, yaw, roll (degrees)
        float tip[3] = {};
        double axis[3] = {};
        uint8_t internalPose[100] = {};     // internal bytes 344..443
        uint8_t internalFiltered[40] = {};  // internal bytes 460..499
    };

    void copyStatus(const TCKRTDATA& frame, REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal, bool nx2);
    void selectStylus(const TCKRTDATA& frame, REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal, bool ql3);
    void poseLost(bool ql3);
    void setLaser(int32_t state);
    void newPose(REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal, CTvnKV& probe);
    void averageTip(float* tip);
    void keepPose(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal);
    void restorePose(REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal) const;

    CDataSampler& s_;
    ProbePrmReader* reader_ = nullptr;  // the reader the block was built from
    ProbeParameters parameters_;
    MergePipeline* pipelineParameters_ = nullptr;  // the pipeline that has parameters_
    std::unique_ptr<ProbeCompensation> compensation_;
    std::vector<float> tipWindow_;  // tipWindowLength entries of x, y, z
    int consecutive_ = 0;
    uint32_t lastStamp_ = 0;
    uint8_t lockOn_ = 0;
    int32_t laserState_ = -1;  // the last state the kernel took; -1 none yet
    CTipOffset working_;
    Pose lastGood_;
    AttitudeEngine engine_;
    StylusSaveWorker saver_;
};

}  // namespace TVNSVII
