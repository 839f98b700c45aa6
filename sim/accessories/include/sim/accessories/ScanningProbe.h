#pragma once
// The probes whose attitude the library solves from their camera and level sensors (QL3,
// NX2). Their readings come from the truth R through the inverse of the probe compensation
// (ProbeCompensation) built from the tables of their calibration file:
//   camera: the direction v from the probe back to the tracker in probe coordinates gives the
//     2-D angles yaw = atan(v.y / v.x), pitch = atan(v.z / v.x) (the beam along +x at 0, 0),
//     and they the centroid (frame floats 188, 192); intensity 196 above 400 on the beam;
//   levels: sensor k (0..2) measures the elevation above the horizon of its axis, the first
//     three values of row k of "Level Vectors", as raw word k (frame 428, 430, 432) through
//     level table k, held at the converter's limits;
//   yaw encoder (frame float 420, QL3): the yaw angle through the yaw encoder table;
//   gyro block (308..419): the four gyros at rest (speeds 0, gravity's reaction in probe
//     coordinates, mm/s^2, 25 degrees C), gyro 1's temperature word (360) the stylus word;
//   button byte 204 (bit 0 clear while pressed), encoder status 0x11, scan mode 205.
// By default they face the tracker (ProbeMotion.h). Their frames come at 100 a second.
#include <filesystem>
#include <memory>
#include <string>

#include "KVInterface/ProbeCompensation.h"
#include "sim/accessories/HandAccessory.h"

namespace sim::accessories {

class ScanningProbe : public HandAccessory {
public:
    static constexpr uint32_t kFrameRateHz = 100;
    static constexpr int16_t kGyroTemperature = 25;

    // Reads the probe's calibration file (in `folder`) for its tables and its current
    // stylus's tip offset, the true tip. False with a reason when it cannot be read.
    bool load(const std::filesystem::path& folder, std::string* error);

protected:
    ScanningProbe(const Family& family, int32_t id, bool nexilFile, bool hasYawEncoder);
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;

private:
    const bool nexilFile_, hasYawEncoder_;
    std::unique_ptr<ProbeCompensation> compensation_;
    Vec3 levelAxes_[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// QL3 (390): file "%d-Kelvane.prm"; reports its yaw encoder.
class Ql3Probe final : public ScanningProbe {
public:
    explicit Ql3Probe(int32_t id);
};

// NX2 (400): file "%d-Nexil.prm"; no yaw encoder (its maths do not read one).
class Nx2Probe final : public ScanningProbe {
public:
    explicit Nx2Probe(int32_t id);
};

}  // namespace sim::accessories
