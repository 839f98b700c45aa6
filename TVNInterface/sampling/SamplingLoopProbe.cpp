// The sampling loop's probe steps for the probes whose pose the probe maths give per sample
// (KV3 and the older probes): target status, camera centroid, button, the probe's raw record,
// the counter watch, the lock-on state, the pose in the candidate record and the probe LED.
// QL3 and NX2 samples take the probe pose path instead; here they only share the target
// status, the counter watch and the LED.
#include "KVInterface/TvnKV.h"
#include "device/LedStateHolders.h"
#include "sampling/SamplingLoop.h"

namespace TVNSVII {

namespace {

using Guard = std::lock_guard<win32::CriticalSection>;

constexpr float kBeamOnCamera = 400.0f;  // camera intensity above which the beam is on the probe
constexpr float kTinyCentroid = 1e-20f;
constexpr float kProbeFilterWeight = 0.5f;
constexpr float kParkedCentroid[2] = {640.0f, 512.0f};  // handed over while the beam is off
constexpr uint8_t kPicReady = 4;
constexpr uint8_t kPicScanning = 5;

}  // namespace

bool SamplingLoop::posePathProbe(const Accessory& accessory) {
    return accessory.type == TVN_PROBE_QL3 || accessory.type == TVN_PROBE_NX2;
}

int SamplingLoop::probeTargetStatus(const Accessory& accessory) const {
    if (accessory.probe->IsKV3() || posePathProbe(accessory))
        return float(frame_.kv3CameraIntensity) > kBeamOnCamera ? 2 : 0;
    return frame_.probeCamera[1] > 0.0f && frame_.probeCamera[3] > 0.0f ? 2 : 0;
}

void SamplingLoop::probeCentroid(const Accessory& accessory) {
    if (accessory.probe->IsKV3()) {
        candidate_.centroidX = frame_.kv3CentroidX;
        candidate_.centroidY = frame_.kv3CentroidY;
    } else if (!posePathProbe(accessory)) {
        candidate_.centroidX = frame_.probeCamera[1];
        candidate_.centroidY = frame_.probeCamera[3];
    }
}

void SamplingLoop::probeButton(const Accessory& accessory) {
    // The button pulls its bit low while pressed. Its byte is settled at the publish.
    buttonReleased_ =
        accessory.probe->IsKV3() ? (frame_.kv3ButtonByte & 0x01) != 0 : (frame_.accessoryStatus & 0x02) != 0;
}

// Under the sample lock, together with the record the byte goes out in: a reader that clears
// the latch has seen the byte of the latest sample, and a button still held keeps its latch.
void SamplingLoop::latchProbeButton(const Accessory& accessory) {
    if (!accessory.probeActive) {
        s_.m_buttonHeld = false;
        return;
    }
    const bool released = buttonReleased_;
    s_.m_buttonHeld = !released;
    uint8_t press = 0;
    if (accessory.buttonLevelMode) {
        press = released ? 0 : 1;
    } else if (!s_.m_buttonLatch) {
        // Latched: a button held when the probe comes on counts only once it has been let go.
        if (!released) s_.m_buttonLatch = true;
    } else {
        press = released ? 1 : 0;
    }
    // A QL3 or NX2 probe's byte comes with its pose path.
    if (!posePathProbe(accessory)) candidate_.probeButtonPress = press;
}

void SamplingLoop::probeInput(const Accessory& accessory) {
    if (!posePathProbe(accessory)) fillProbeRaw(accessory);
    watchProbeCounter();
    if (posePathProbe(accessory)) return;  // byte 354 comes with the probe pose path
    laserLockOnProbe(accessory);
}

void SamplingLoop::fillProbeRaw(const Accessory& accessory) {
    KELVANE_RAWINFO& raw = probeRaw_;
    raw.timeStamp = frame_.timeStamp;
    raw.counter = frame_.probeSampleCounter;
    raw.distance = candidate_.laserDistance;
    raw.position[0] = candidate_.x;
    raw.position[1] = candidate_.y;
    raw.position[2] = candidate_.z;
    raw.weight = kProbeFilterWeight;
    raw.operationMode = frame_.operationMode;
    raw.distanceError = candidate_.laserDistanceError;
    if (accessory.probe->IsKV3()) {
        raw.encoder[0] = int32_t(frame_.probeValue[0]);
        raw.encoder[1] = int32_t(frame_.probeValue[1]);
        raw.centroid[0] = frame_.kv3CentroidX;
        raw.centroid[1] = frame_.kv3CentroidY;
        raw.level = float(frame_.kv3Value);
        raw.intensity = float(frame_.kv3CameraIntensity);
        raw.word60 = uint16_t(frame_.kv3Value);
        for (int i = 0; i < 4; ++i) raw.kv3Status[i] = frame_.kv3Status[i];
        raw.scanState = frame_.probeScanState;
    } else {
        raw.centroid[0] = frame_.probeCamera[1];
        raw.centroid[1] = frame_.probeCamera[3];
        raw.level = frame_.accessoryValue[0];
        raw.status = uint32_t(int32_t(int16_t(frame_.accessoryStatus)));
        raw.intensity = 0.0f;
    }
}

void SamplingLoop::watchProbeCounter() {
    if (frame_.probeSampleCounter == lastProbeCounter_) {
        if (probeStallCount_ < kProbeStallSamples) ++probeStallCount_;
        if (probeStallCount_ >= kProbeStallSamples) probeStalled_ = true;
    } else {
        probeStallCount_ = 0;
        probeStalled_ = false;
    }
    lastProbeCounter_ = frame_.probeSampleCounter;
}

void SamplingLoop::laserLockOnProbe(const Accessory&) {
    const KELVANE_RAWINFO& raw = probeRaw_;
    if (candidate_.laserPathError) {
        laserLock_ = 0;
    } else if (raw.centroid[0] > kTinyCentroid && raw.centroid[1] > kTinyCentroid &&
               (raw.intensity > kBeamOnCamera ||
                (raw.intensity < kBeamOnCamera && frame_.probeScanState == kPicReady))) {
        laserLock_ = !candidate_.laserDistanceError && frame_.operationMode == TCK_MODE_TRACK ? 1 : 0;
    }
    // Otherwise the previous sample's state holds.
    candidate_.laserLockOnKV = laserLock_;
}

void SamplingLoop::probeResults(const Accessory& accessory) {
    if (posePathProbe(accessory)) return;  // their pose comes from the probe pose path
    CTvnKV& probe = *accessory.probe;
    KELVANE_RAWINFO& raw = probeRaw_;
    if (probe.IsKV3()) {
        candidate_.status = frame_.kv3ButtonByte;
        candidate_.encoderStatus = frame_.kv3Status[0];
        for (int i = 0; i < 3; ++i) candidate_.probeStatus[i] = frame_.kv3Status[1 + i];
        candidate_.triggerTracker = frame_.trackerTriggerCounter;
        candidate_.triggerKV = uint16_t(frame_.probeTriggerCounter);
        candidate_.cameraFrameCounter = frame_.cameraFrameCounter;
        candidate_.probeScanState = frame_.probeScanState;
        candidate_.picStatus = frame_.probeScanState;
        candidate_.cameraIntensity = float(frame_.kv3CameraIntensity);
    } else {
        candidate_.accessoryRaw[0] = frame_.probeCamera[0];
        candidate_.accessoryRaw[1] = raw.centroid[0];
        candidate_.accessoryRaw[2] = frame_.probeCamera[2];
        candidate_.accessoryRaw[3] = raw.centroid[1];
        candidate_.triggerKV = uint16_t(frame_.probeTriggerCounter);
        candidate_.status = uint16_t(raw.status);
    }
    candidate_.accessoryValue[0] = raw.level;
    candidate_.probeTS = raw.counter;
    bool ledSequence = false;
    {
        Guard guard(s_.m_sampleLock);
        ledSequence = s_.m_ledSequence;
    }
    if (!laserLock_ || ledSequence) {
        raw.centroid[0] = kParkedCentroid[0];
        raw.centroid[1] = kParkedCentroid[1];
    }
    probe.updateKVData(raw, probeResult_);
    if (probe.IsKV3()) {
        candidate_.encoderRoll = probeResult_.encoderRoll;
        candidate_.encoderYaw = probeResult_.encoderYaw;
    }
    candidate_.finalPitch = probeResult_.pitch;
    candidate_.finalYaw = probeResult_.yaw;
    candidate_.finalRoll = probeResult_.roll;
    candidate_.tipX = probeResult_.tip[0];
    candidate_.tipY = probeResult_.tip[1];
    candidate_.tipZ = probeResult_.tip[2];
    for (int i = 0; i < 3; ++i) candidate_.probeAngle[i] = probeResult_.axis[i];
}

void SamplingLoop::probeLed(const Accessory& accessory, int status) {
    ProbeLedStateHolder* led = s_.m_probeLed;
    if (!led) return;
    const bool poseProbe = posePathProbe(accessory);
    int mode = 0;
    const bool onBeam = status == 2 && !candidate_.laserDistanceError &&
                        (poseProbe || (probeRaw_.centroid[0] > 0.0f && probeRaw_.centroid[1] > 0.0f));
    if (!onBeam) {
        if (led->getMode(mode) == 0 && mode != 5) led->setMode5();
        return;
    }
    bool ledSequence = false;
    {
        Guard guard(s_.m_sampleLock);
        ledSequence = s_.m_ledSequence;
    }
    CTvnKV& probe = *accessory.probe;
    const D_VECTOR3 attitude = poseProbe && !ledSequence
                                   ? D_VECTOR3{internal_.pitch2d, internal_.yaw2d, 0.0}
                                   : D_VECTOR3{candidate_.finalPitch, candidate_.finalYaw, candidate_.finalRoll};
    const bool weakCamera = (probe.IsKV3() || poseProbe) && candidate_.cameraIntensity < kBeamOnCamera &&
                            candidate_.picStatus != kPicReady;
    if (!probe.IsAttitudeInRange(attitude) || weakCamera) {
        if (led->getMode(mode) != 0 || mode != 4) led->setMode4();
        return;
    }
    if (ledSequence) return;
    const bool nexilIdle = accessory.type == TVN_NEXIL && (candidate_.status & 0x01) == 0 && candidate_.laserLockOnKV;
    if (nexilIdle && lastProbeLedMode_ != 2 && candidate_.picStatus == kPicScanning) {
        if (led->setMode2() == 0) lastProbeLedMode_ = 2;
        return;
    }
    if (nexilIdle && lastProbeLedMode_ == 2) return;
    if (led->getMode(mode) == 0) lastProbeLedMode_ = mode;
    if (poseProbe) {
        led->setMode2UnlessHeld();
    } else if (mode != 1) {
        led->setMode1();
    }
}

}  // namespace TVNSVII
