#pragma once
// A probe whose pose the probe maths compute per sample from its camera, level and encoders
// (the older probe, KV3, Nexil): its readings are the inverse of those maths (CTvnKV) with the
// system parameters of its calibration file, so that the library's maths give its truth back.
// Its maths take the attitude from the camera itself: R = identity faces the beam.
#include <filesystem>
#include <string>

#include "KVInterface/TvnKV.h"
#include "sim/accessories/HandAccessory.h"

namespace sim::accessories {

class StandInProbe : public HandAccessory {
public:
    using HandAccessory::HandAccessory;
    // Reads the probe's calibration file (in `folder`, named for its kind) into the maths and
    // takes its tip offset as the true tip. False with a reason when it cannot be read.
    bool load(const std::filesystem::path& folder, std::string* error);

protected:
    // The raw readings of R with the given encoder readings (degrees; the maths of probes
    // without encoders read 0). The camera sees nothing off the beam: centroid 0.
    KELVANE_RAWINFO readingsOf(const Reading& reading, double encYaw, double encRoll) const;
    virtual void selectKind(CTvnKV& maths) const = 0;

    CTvnKV maths_;
};

// The hand-held probe of the first generations (330): camera centroid in frame floats 48 and
// 56, level in 72, button (bit 1 of word 116, clear while pressed); no camera intensity, so
// it is ready (scan mode 4) while idle, bit 3 of word 116 set while ready or scanning. After
// each ProbeTrigger it measures for 3.5 s of simulator time, frame word 118 = 2 meanwhile;
// scanning (StartScan), it measures every sample (word 118 = 2) on a trigger of its own that
// the tracker counts too (words 168 and 172 equal).
class OlderProbe : public StandInProbe {
public:
    static constexpr uint16_t kTriggeredMeasuring = 2;
    static constexpr double kTriggeredMeasureMs = 3500.0;  // beyond the calibrations' sample limit
    explicit OlderProbe(int32_t id);

protected:
    OlderProbe(const Family& family, int32_t id);
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;
    void selectKind(CTvnKV& maths) const override;

private:
    uint32_t lastTrigger_ = 0;   // sampling thread only
    double measuringUntilMs_ = -1.0;
    uint32_t lastCounter_ = 0;   // sampling thread only
    uint32_t scanTriggers_ = 0;
};

// The Nexil probe (360): the older probe's fields and file "%d-Nexil.prm".
class NexilProbe final : public OlderProbe {
public:
    explicit NexilProbe(int32_t id);

protected:
    void selectKind(CTvnKV& maths) const override;
};

// The KV3 probe (331): camera centroid (188, 192) and intensity (196, above 400 on the beam),
// level in arc seconds (198), its roll and yaw encoders in thousandths of a degree (180, 184;
// each joint reads its angle to the nearest 10 degrees, the camera and level the rest; while it
// scans the joints step only as a camera frame starts, at triggers 1, 5, 9, ...), button
// byte 204 (bit 0 clear while pressed, bits 2..4 = 1 during a double click, which it reports
// instead of its two presses, bits 5 and 6 the stylus word's low two bits), encoder
// status 0x11 (200). Its trigger counter (168) is the tracker's (172): scanning, it triggers
// itself on each of its samples (the 100 Hz counter), from 1 at the scan's start, and its TTL
// pulses count on the tracker too; its camera frame counter (224) then counts a frame each
// time four more triggers have passed (at triggers 5, 9, ...).
class Kv3Probe : public StandInProbe {
public:
    explicit Kv3Probe(int32_t id);

protected:
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;
    void selectKind(CTvnKV& maths) const override;

private:
    // The stylus wheel: each change of the reported stylus bits brings the next of the file's
    // three default styli to the tip, starting with the first, as the library counts them.
    void followStylusWheel(uint16_t stylusWord);
    uint8_t lastStylusBits_ = 0xFF;
    int wheelSlot_ = 2;
    uint32_t triggers_ = 0;       // sampling thread only
    uint16_t cameraFrames_ = 0;   // sampling thread only
    uint32_t lastCounter_ = 0;    // sampling thread only
    double encYaw_ = 0.0, encRoll_ = 0.0;  // the joints' readings, sampling thread only
};

}  // namespace sim::accessories
