#pragma once
// Client of the simulator's control channel.
//
// The channel is line-based text over TCP (address:kControlPort): one command line, one reply
// line "ok [...]" or "error <reason>". Commands:
//   reflector place <az> <el> <mm> | reflector move <az> <el> <mm> <ms> | reflector home
//   beam break | beam restore
//   track fault | track clear              (the tracker cannot return to track while faulted)
//   refuse <operation name> <times>        (names as tck3::OpName gives them)
//   link stall | link resume | link drop | link garbage
//   trigger                                (one external trigger pulse)
//   trigger <count> <period ms>            (that many pulses, one per period)
//   noise <seed>                           (restart the measurement noise; 0 = off)
//   level <tilt"> <tilt azimuth deg> <offset">  (the level sensor, LevelModel.h)
//   adm offset <mm>                        (what the ADM reads beyond the beam, AdmModel.h)
//   twoface <squareness deg> <T offset mm> <Z offset mm> <T beam deg> <Z beam deg> <T-V mm>
//                                          (the back-face readings' errors, TwoFaceModel.h)
//   ftp stop
//   probe ...                              (the accessory in the tracker's hand:
//                                           sim/accessories/HandProbe.h)
//   scene ... | scanner ...                (the QL3 probe's scene and scanner lines:
//                                           sim/accessories/ScanScene.h, Ql3Probe.h)
//   smr ... | target ...                   (plain SMRs beside the accessory and the beam's
//                                           target: sim/accessories/HandAccessory.h)
//   wireless <hex bytes> | wireless clear  (what the wireless buffer read hands out)
//   state                                  -> "ok key=value ..."
//   log                                    -> "ok <n>" then n lines ; log clear
// Every call is bounded by the time-out given to connect.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimState.h"
#include "sim/TwoFaceModel.h"

namespace sim {

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool connect(const std::string& address, uint16_t port = kControlPort, uint32_t timeoutMs = 3000);
    void close();
    bool connected() const { return fd_ >= 0; }

    bool placeReflector(const SphericalPoint& where);
    bool moveReflector(const SphericalPoint& to, uint32_t durationMs);
    bool reflectorHome();
    bool breakBeam();
    bool restoreBeam();
    bool setTrackFault(bool on);
    bool refuse(const std::string& operation, uint32_t times);
    bool startTriggers(uint32_t count, uint32_t periodMs);
    bool setNoiseSeed(uint32_t seed);
    bool setLevel(double tiltArcsec, double tiltAzimuthDeg, double zeroOffsetArcsec);
    bool setAdmOffset(double mm);
    bool setTwoFaceErrors(const TwoFaceErrors& errors);
    bool stallLink();
    bool resumeLink();
    bool dropLink();
    bool pulseTrigger();
    bool stopFtp();
    bool setWirelessBuffer(const std::vector<uint8_t>& bytes);  // empty: clear
    std::optional<SimState> state();
    std::optional<std::vector<std::string>> operationLog();
    bool clearLog();

    // Sends one line; the reply line, or nullopt when the channel failed.
    std::optional<std::string> command(const std::string& line);
    const std::string& lastError() const { return lastError_; }

private:
    std::optional<std::string> readLine();
    bool ok(const std::string& line);

    int fd_ = -1;
    uint32_t timeoutMs_ = 3000;
    std::string pending_;
    std::string lastError_;
};

}  // namespace sim
