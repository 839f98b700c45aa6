#include "sim/accessories/StandInProbe.h"

#include <cmath>

#include "TVNSVII/TVNSVIITypes.h"

namespace sim::accessories {

namespace {
constexpr uint8_t kButtonReleased = 0x01;         // KV3 byte 204, bit 0
constexpr uint8_t kDoubleClickCode = 0x01 << 2;   // KV3 byte 204, bits 2..4: its button was clicked twice
constexpr uint16_t kOlderButtonReleased = 0x02;   // word 116, bit 1
constexpr uint16_t kOlderScanReady = 0x08;        // word 116, bit 3: ready to scan, or scanning
constexpr double kJointStepDeg = 10.0;
constexpr int kStylusWheelSlots = 3;
constexpr uint32_t kTriggersPerCameraFrame = 4;  // the library's trigger divisor
}  // namespace

bool StandInProbe::load(const std::filesystem::path& folder, std::string* error) {
    selectKind(maths_);
    CKelvanePRM& prm = *maths_.getProbePRM();
    const std::wstring wide = folder.wstring();
    const int code = prm.ReadCalibrateFile(wide.c_str(), uint32_t(accessoryId()), maths_.IsKV3(), true, false);
    if (code != 0) {
        if (error) *error = "cannot read the probe file " + (folder / prm.fileName(uint32_t(accessoryId()))).string() +
                            " (" + std::to_string(code) + ")";
        return false;
    }
    double system[CKelvanePRM::kSystemParameterCount];
    prm.getSysParam(system);
    maths_.setSysParam(system);
    float tip[3];
    prm.getTipOffset(tip);
    motion().setStylusOffset({tip[0], tip[1], tip[2]});
    return true;
}

KELVANE_RAWINFO StandInProbe::readingsOf(const Reading& reading, double encYaw, double encRoll) const {
    const kvpose::Attitude a = kvpose::AttitudeFromRotation(reading.rotation.data());
    KELVANE_RAWINFO raw;
    const double origin[3] = {};
    maths_.KVRawFromPose(a, origin, encYaw, encRoll, raw);
    if (!reading.onBeam) raw.centroid[0] = raw.centroid[1] = 0.0f;
    return raw;
}

OlderProbe::OlderProbe(int32_t id)
    : OlderProbe({TVNSVII::TVN_PROBE, 2, ProbeMotion::Facing::CameraCentre, kScanReady}, id) {}

OlderProbe::OlderProbe(const Family& family, int32_t id) : StandInProbe(family, id, {}) {}

void OlderProbe::selectKind(CTvnKV& maths) const {
    maths.SetKV3(false);
    maths.SetNexil(false);
}

void OlderProbe::writeFields(const Reading& r, const TrackerTruth&, TCKRTDATA& frame) {
    const KELVANE_RAWINFO raw = readingsOf(r, 0.0, 0.0);
    frame.probeCamera[0] = frame.probeCamera[2] = 0.0f;
    frame.probeCamera[1] = raw.centroid[0];
    frame.probeCamera[3] = raw.centroid[1];
    frame.accessoryValue[0] = raw.level;
    const bool ready = r.scanMode == kScanReady || r.scanMode == kScanning;
    frame.accessoryStatus = uint16_t((r.pressed ? 0 : kOlderButtonReleased) | (ready ? kOlderScanReady : 0));
    frame.probeSampleCounter = r.counter;
    frame.probeScanState = r.scanMode;
    if (frame.probeTriggerCounter != lastTrigger_) {
        lastTrigger_ = frame.probeTriggerCounter;
        measuringUntilMs_ = r.timeMs + kTriggeredMeasureMs;
    }
    frame.value118 = r.timeMs < measuringUntilMs_ ? kTriggeredMeasuring : 0;
    // Scanning, it measures each of its samples on its own trigger, and its TTL pulses count
    // on the tracker too.
    if (r.scanMode == kScanning) {
        if (r.counter != lastCounter_) ++scanTriggers_;
        frame.value118 = kTriggeredMeasuring;
        frame.probeTriggerCounter = frame.trackerTriggerCounter = uint16_t(scanTriggers_);
    }
    lastCounter_ = r.counter;
}

NexilProbe::NexilProbe(int32_t id)
    : OlderProbe({TVNSVII::TVN_NEXIL, 5, ProbeMotion::Facing::CameraCentre, kScanReady}, id) {}

void NexilProbe::selectKind(CTvnKV& maths) const { maths.SetNexil(true); }

Kv3Probe::Kv3Probe(int32_t id)
    : StandInProbe({TVNSVII::TVN_PROBE_KV3, 3, ProbeMotion::Facing::CameraCentre, kScanStopped}, id, {}) {}

void Kv3Probe::selectKind(CTvnKV& maths) const { maths.SetKV3(true); }

void Kv3Probe::followStylusWheel(uint16_t stylusWord) {
    const uint8_t bits = uint8_t(stylusWord & 0x03);
    if (bits == lastStylusBits_) return;
    lastStylusBits_ = bits;
    wheelSlot_ = (wheelSlot_ + 1) % kStylusWheelSlots;
    TVNSVII::CTipOffset tip;
    if (maths_.getProbePRM()->getDefaultTip(tip, wheelSlot_) != 0) return;
    if (tip.x == 0.0 && tip.y == 0.0 && tip.z == 0.0) return;  // an empty slot keeps the tip
    motion().setStylusOffset({tip.x, tip.y, tip.z});
}

void Kv3Probe::writeFields(const Reading& r, const TrackerTruth&, TCKRTDATA& frame) {
    followStylusWheel(r.stylus);
    const kvpose::Attitude a = kvpose::AttitudeFromRotation(r.rotation.data());
    // Scanning, a camera frame's centroid stands for its four samples: the joints step only
    // as a frame starts, so that each sample's encoders agree with its frame's camera.
    const bool scanning = r.scanMode == kScanning;
    const bool newSample = r.counter != lastCounter_;
    if (!scanning || (newSample && triggers_ % kTriggersPerCameraFrame == 0)) {
        encYaw_ = kJointStepDeg * std::round(a.yaw / kJointStepDeg);
        encRoll_ = kJointStepDeg * std::round(a.roll / kJointStepDeg);
    }
    const KELVANE_RAWINFO raw = readingsOf(r, encYaw_, encRoll_);
    frame.kv3CentroidX = raw.centroid[0];
    frame.kv3CentroidY = raw.centroid[1];
    frame.kv3CameraIntensity = r.onBeam ? kCameraIntensityOnBeam : 0;
    frame.kv3Value = int16_t(std::lround(raw.level));
    frame.probeValue[0] = uint32_t(raw.encoder[0]);
    frame.probeValue[1] = uint32_t(raw.encoder[1]);
    frame.kv3Status[0] = r.encoderStatus;
    // The probe tells a double click by its code, the button up meanwhile.
    const uint8_t button = r.doubleClick ? uint8_t(kButtonReleased | kDoubleClickCode)
                                         : r.pressed ? uint8_t(0) : kButtonReleased;
    frame.kv3ButtonByte = uint8_t(button | ((r.stylus & 0x03) << 5));
    frame.probeSampleCounter = r.counter;
    frame.probeScanState = r.scanMode;
    // Scanning, it triggers itself on each of its samples, and its camera counts a frame once
    // four triggers have passed; its TTL pulses trigger the tracker too. Both counts start anew
    // with each scan, so the frames of every scan line up with its triggers from one base.
    if (scanning) {
        if (newSample && ++triggers_ > 1 && triggers_ % kTriggersPerCameraFrame == 1) ++cameraFrames_;
        frame.trackerTriggerCounter = uint16_t(triggers_);
    } else {
        triggers_ = 0;
        cameraFrames_ = 0;
    }
    lastCounter_ = r.counter;
    frame.cameraFrameCounter = cameraFrames_;
    frame.probeTriggerCounter = frame.trackerTriggerCounter;
}

}  // namespace sim::accessories
