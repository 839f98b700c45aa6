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

// Appends the payload (SampleHeader, 440-byte frame, the diagnosis record in diagnosis mode);
// answers the frame's raw encoder angles.
EncoderReading BuildSamplePayload(uint32_t index, const TrackerPhysics& physics, const SimConfig& config,
                                  Accessory* accessory, std::vector<uint8_t>& payload);

}  // namespace sim
