#pragma once
// The probes whose attitude the library solves from their camera and level sensors (QL3,
// NX2). Their readings come from the truth R through the inverse of the probe compensation
// (ProbeCompensation) built from the tables of their calibration file:
//   camera: the beam's direction v in probe coordinates (from the tracker, R^T d) gives the
//     2-D angles yaw = atan(v.y / v.x), pitch = atan(v.z / v.x) (the beam along +x at 0, 0),
//     and they the centroid (frame floats 188, 192); intensity 196 above 400 on the beam;
//   levels: sensor k (0..2) is row k (counting from 0) of "Level Vectors": lever arm x, y, z,
//     axis angles a, b (its axis (-tan a cos b, cos b, sin b)), zero offset, scale factor. It
//     reads its axis's tilt below the horizon, asin(axis . down), as tilt / scale + zero
//     offset, raw word k (frame 428, 430, 432) through level table k, held at the converter's
//     limits. Sensors 3..5 share the words of 0..2 (their tables say how);
//   yaw encoder (frame float 420, QL3): the angle of the scanner's yaw joint, through the yaw
//     encoder table. The joint is a hinge of its own that the hand sets and a sweep does not
//     turn: it holds kYawJointDeg, whatever the probe's attitude;
//   gyro block (308..419): the four gyros at rest (speeds 0, gravity in the gyro unit's axes
//     (down.y, -down.z, down.x) of probe coordinates, mm/s^2, 25 degrees C), gyro 1's temperature word (360) the stylus word;
//   button byte 204 (bit 0 clear while pressed), encoder status 0x11, scan mode 205;
//   trigger counters: the probe triggers itself on each frame (168) and the tracker counts
//     those pulses (172), so both follow the camera frame counter (224).
// By default they face the tracker (ProbeMotion.h). Their frames come at 100 a second.
#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KVInterface/ProbeCompensation.h"
#include "sim/accessories/HandAccessory.h"

namespace sim::accessories {

class ScanningProbe : public HandAccessory {
public:
    static constexpr uint32_t kFrameRateHz = 100;
    static constexpr int16_t kGyroTemperature = 25;
    // The scanner's yaw joint (QL3): a quarter turn, so that a probe facing the tracker across
    // the room holds the scanner about square to the beam.
    static constexpr double kYawJointDeg = 90.0;

    // Reads the probe's calibration file (in `folder`) for its tables and its current
    // stylus's tip offset, the true tip. False with a reason when it cannot be read.
    bool load(const std::filesystem::path& folder, std::string* error);

protected:
    ScanningProbe(const Family& family, int32_t id, bool nexilFile, bool hasYawEncoder);
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;
    virtual bool camerasTrigger() const { return true; }
    // Level sensors 0..2 read these angles (degrees, as the library's level tables give them)
    // whatever the attitude; none: the attitude's tilt.
    void holdLevels(const std::optional<std::array<double, 3>>& readings);
    // Level sensor k (0..2) of the probe's file: its axis (probe coordinates) and the reading
    // of a tilt t, t / scaleFactor + zeroOffset.
    struct LevelSensor {
        Vec3 axis{0, 1, 0};
        double zeroOffset = 0.0, scaleFactor = 1.0;
    };
    const LevelSensor& levelSensor(std::size_t k) const { return levelSensors_[k]; }

private:
    const bool nexilFile_, hasYawEncoder_;
    std::unique_ptr<ProbeCompensation> compensation_;
    LevelSensor levelSensors_[3];
    mutable std::mutex heldLock_;
    std::optional<std::array<double, 3>> heldLevels_;
};

// NX2 (400): file "%d-Nexil.prm"; no yaw encoder (its maths do not read one).
// The in-field calibration's positions on the control channel (Nx2InfieldPositions.h):
//   probe infield vertical <1..17> | horizontal <1..5>   the probe turned about its tip, held
//                                  in its place, over a second: the attitude whose 2-D angles
//                                  are the position's pitch and yaw for the beam at its end,
//                                  rolled about the beam so that the level sensor of the
//                                  smallest target tilts as that target reads; the levels held
//                                  at the three targets (the other two, at 37 degrees, lie
//                                  beyond the range the library weighs)
//   probe levels <l1> <l2> <l3>    level sensors 1..3 held at these readings (degrees)
//   probe levels off               the levels read the attitude's tilt again
class Nx2Probe final : public ScanningProbe {
public:
    explicit Nx2Probe(int32_t id);
    std::string command(const std::string& line, const SimState& now) override;
};

}  // namespace sim::accessories
