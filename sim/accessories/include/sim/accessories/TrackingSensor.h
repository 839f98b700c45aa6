#pragma once
// The tracking sensor (340): a body in the pose of ProbeMotion (R = identity by default) with a
// servo head. Its readings are the inverse of the sensor maths (CPnt) with the calibration of
// its file "Tg%d.prm":
//   head angles (as the maths give them back): AccessoryServoMoveTo slews the head to its
//     target at kHeadSpeedDegPerS; while the tracker tracks the sensor the head faces the beam
//     (azimuth: the beam's azimuth seen from the sensor less the body's yaw after the machine
//     and local matrices; elevation: minus the tracker's). Each encoder reads its angle plus
//     the encoder offset plus the table error (frame floats 24 azimuth, 20 elevation);
//   tilts: the body's pitch and roll through the tilt tables (frame floats 72, 76);
//   PSD: the head faces the beam whenever the sensor measures, x and y 0 (frame floats 44, 48);
//   status word 116: 0 until TgIdxSearch, 3 while its index search runs (200 ms), then 2
//     (measuring) while the tracker tracks it, else 1 (the library's sensor index search
//     waits for 0 or 1).
// The state reply adds sensor_head=<azimuth>,<elevation> (degrees) to the pose fields.
#include <filesystem>
#include <string>

#include "PNTInterface/Pnt.h"
#include "sim/accessories/HandAccessory.h"

namespace sim::accessories {

class TrackingSensor final : public HandAccessory {
public:
    static constexpr double kIndexSearchMs = 200.0;
    static constexpr double kHeadSpeedDegPerS = 90.0;
    static constexpr uint16_t kNotIndexed = 0, kIdle = 1, kMeasuring = 2, kIndexing = 3;

    explicit TrackingSensor(int32_t id);
    bool load(const std::filesystem::path& folder, std::string* error);
    void fillState(SimState& state) const override;

protected:
    void writeFields(const Reading& reading, const TrackerTruth& truth, TCKRTDATA& frame) override;
    void installOperations(TrackerSimulator& simulator, const std::weak_ptr<HandAccessory>& self) override;

private:
    struct Head {
        double azimuth = 0.0, elevation = 0.0;
    };
    Head facingTheBeam(const Rotation& r, const SphericalPoint& reflector, double trackerElevation) const;
    double encoderOf(int axis, double angle) const;

    CPnt maths_;
    mutable std::mutex lock_;
    double indexStartMs_ = -1.0, nowMs_ = 0.0;
    Head head_, target_;
};

}  // namespace sim::accessories
