#pragma once
// An accessory in the simulated tracker's hand. Without one the tracker reports "none"
// (accessory state 0, model 320). An accessory answers the accessory queries and writes its
// own fields into every frame; operations it adds are installed with
// TrackerSimulator::setOperationHandler.
#include <cstdint>
#include <string>

#include "sim/SimState.h"

namespace sim {

class Accessory {
public:
    virtual ~Accessory() = default;
    virtual int32_t accessoryState() const = 0;   // answer of GetAccessoryState
    virtual uint32_t accessoryModel() const = 0;  // answer of GetAccessoryModel
    virtual int32_t accessoryId() const = 0;      // answer of GetAccessoryId
    // Called once per sample, after the tracker's own fields, on the sampling thread.
    virtual void fillSample(const TrackerTruth& truth, uint8_t* frame) = 0;

    // Optional parts; the defaults add nothing.
    // Before each sample's step (simulator time in ms): an accessory that moves its reflector
    // itself changes `reflector` and answers true (a running reflector move then ends).
    virtual bool steerReflector(double /*timeMs*/, SphericalPoint& /*reflector*/) { return false; }
    // The accessory's battery and wireless signal in the sample header.
    virtual void fillHeader(uint16_t& /*battery*/, uint16_t& /*signal*/) const {}
    // Its fields of the state reply.
    virtual void fillState(SimState& /*state*/) const {}
    // A control-channel line addressed to it ("probe ..."), with the simulator's state now.
    virtual std::string command(const std::string& /*line*/, const SimState& /*now*/) {
        return "error no probe in the tracker's hand";
    }
};

}  // namespace sim
