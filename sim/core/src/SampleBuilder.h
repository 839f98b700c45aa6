#pragma once
// Turns one sample of the simulated tracker into the pushed Sample frame payload.
#include <cstdint>
#include <vector>

#include "TrackerPhysics.h"
#include "sim/TrackerSimulator.h"

namespace sim {

struct EncoderReading {
    double elevationDeg = 0.0;  // the raw encoder angles the frame carries
    double azimuthDeg = 0.0;
};

// The raw encoder angles a frame would carry now, without producing one.
EncoderReading ReadEncoders(const TrackerPhysics& physics, const SimConfig& config);

// Offsets of one sample's readings from the truth (the simulated measurement noise).
struct SampleNoise {
    double azimuthDeg = 0.0, elevationDeg = 0.0, distanceMm = 0.0;
    double levelArcsec = 0.0;  // on the level reading, locked or not
    double admMm = 0.0;        // the ADM's own, on top of the beam length's
    bool any() const { return azimuthDeg != 0.0 || elevationDeg != 0.0 || distanceMm != 0.0 || admMm != 0.0; }
};

// Appends the payload (SampleHeader, 440-byte frame, the diagnosis record in diagnosis mode)
// with the readings offset by `noise` while the beam is locked; answers the raw encoder
// angles of the noise-free head, which the servo holds.
EncoderReading BuildSamplePayload(uint32_t index, const TrackerPhysics& physics, const SimConfig& config,
                                  Accessory* accessory, std::vector<uint8_t>& payload,
                                  const SampleNoise& noise = {});

}  // namespace sim
