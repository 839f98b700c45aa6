#pragma once
// What every simulated probe and tracking sensor shares: its accessory answers, its 6-DOF
// truth (ProbeMotion.h), the probe's counters, button and stylus, and the control commands
// "probe ..." (the tracking sensor takes the pose commands for its body):
//   probe attitude <p> <y> <r>                    fixed attitude, degrees (R = Rx(p) Ry(r) Rz(y))
//   probe move <az> <el> <mm> <p> <y> <r> <ms>    reflector on a straight line to that point,
//                                                 attitude linearly to those angles
//   probe pivot <x> <y> <z> <degrees> <ms>        tip held at x, y, z (mm, tracker frame), the
//                                                 probe turned by `degrees` about the vertical
//   probe button press | release | double        double: pressed 100 ms, 100 ms off, 100 ms
//                                                 (the KV3 reports it as its double-click code)
//   probe stylus <word>                           stylus id word (0..65535; 0 none)
//   probe stylus-offset <x> <y> <z>               the true tip in the probe frame, mm
//   probe battery <pct> | probe signal <n>        the sample header's battery and signal
//   probe noise <deg> <mm>                        shake (sigma), 0 0 off; seeded, restarts
//   probe counter stall | probe counter run       the probe's sample counter stops or runs
//   probe encoder <byte>                          the encoder status byte (0x11: both index marks found)
// The state reply adds probe_attitude=<p>,<y>,<r> and probe_tip=<x>,<y>,<z>.
//
// Plain reflectors beside it (ReferenceReflectors.h), in the library's tracker frame, mm:
//   smr add <x> <y> <z>       an SMR in a nest there; answers "ok <number>" (0, 1, ...)
//   smr noise <mm>            its shake in the nest (sigma), 0 off; seeded, restarts
//   target smr <n> | target probe   moves the beam to SMR n or back to the accessory
//
// The probe's sample counter (frame word 164) counts at 100 Hz of simulator time, whatever
// the frame rate. Scan mode (frame byte 205): KVScanReady 4, StartScan 5, StopScan the
// family's idle mode. The LED and laser operations are answered and remembered.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "TVNSVII/TckRtData.h"
#include "sim/Accessory.h"
#include "sim/accessories/ProbeMotion.h"
#include "sim/accessories/ReferenceReflectors.h"

namespace sim {
class TrackerSimulator;
}

namespace sim::accessories {

class HandAccessory : public Accessory {
public:
    static constexpr uint8_t kScanReady = 4, kScanning = 5, kScanStopped = 1;
    static constexpr uint8_t kEncoderIndexFound = 0x11;
    static constexpr double kCounterPeriodMs = 10.0;  // the probe counter's 100 Hz
    static constexpr int16_t kCameraIntensityOnBeam = 900;

    struct Family {
        uint32_t model = 0;
        int32_t state = 0;
        ProbeMotion::Facing facing = ProbeMotion::Facing::CameraCentre;
        uint8_t idleScanMode = kScanStopped;
    };

    HandAccessory(const Family& family, int32_t id, const Vec3& stylusOffset);

    int32_t accessoryState() const override { return family_.state; }
    uint32_t accessoryModel() const override { return family_.model; }
    int32_t accessoryId() const override { return id_; }
    void fillSample(const TrackerTruth& truth, uint8_t* frame) final;
    bool steerReflector(double timeMs, SphericalPoint& reflector) override;
    void fillHeader(uint16_t& battery, uint16_t& signal) const override;
    void fillState(SimState& state) const override;
    std::string command(const std::string& line, const SimState& now) override;

    ProbeMotion& motion() { return motion_; }
    uint8_t scanMode() const { return scanMode_.load(); }

    // Hands the accessory to the simulator with the operations it answers.
    static void Install(TrackerSimulator& simulator, const std::shared_ptr<HandAccessory>& accessory);

protected:
    // One sample as the accessory shows it.
    struct Reading {
        Rotation rotation{};        // with the noise
        bool onBeam = false;        // the tracker's beam reaches its reflector
        bool pressed = false;
        bool doubleClick = false;   // a double click under way (its presses are in `pressed`)
        uint32_t counter = 0;
        uint16_t stylus = 0;
        uint16_t frameCounter = 0;  // camera frames
        uint8_t scanMode = 0;
        uint8_t encoderStatus = kEncoderIndexFound;
        double timeMs = 0.0;
        SphericalPoint reflector;   // where the world holds it
    };
    virtual void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) = 0;
    // Further operations of a family (the base installs the scan, LED and laser ones).
    // `self` is this accessory, for handlers that must not keep it alive.
    virtual void installOperations(TrackerSimulator&, const std::weak_ptr<HandAccessory>& /*self*/) {}
    // For a family that moves its scan mode on by itself; 0 is the family's idle mode.
    void setScanMode(uint8_t mode) { scanMode_.store(mode == 0 ? family_.idleScanMode : mode); }

private:
    bool pressedAt(double timeMs) const;
    std::string referenceCommand(std::istringstream& in, const std::string& word, const SimState& now);

    const Family family_;
    const int32_t id_;
    mutable ProbeMotion motion_;
    mutable ReferenceReflectors references_;
    std::atomic<uint8_t> scanMode_;
    mutable std::mutex lock_;  // the fields below
    bool pressed_ = false;
    double doubleStartMs_ = -1.0;
    double nowMs_ = 0.0;
    uint16_t stylus_ = 0;
    bool stalled_ = false;
    uint32_t stalledCounter_ = 0;
    int32_t battery_ = -1, signal_ = -1;  // -1: the controller's
    uint16_t frameCounter_ = 0;
    uint8_t encoderStatus_ = kEncoderIndexFound;
    SphericalPoint reflector_;  // the accessory's own, wherever the beam is
    int32_t led_ = 0, laser_ = 0;
};

}  // namespace sim::accessories
