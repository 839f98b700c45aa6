#pragma once
// An accessory in the simulated tracker's hand. Without one the tracker reports "none"
// (accessory state 0, model 320). An accessory answers the accessory queries and writes its
// own fields into every frame; operations it adds are installed with
// TrackerSimulator::setOperationHandler.
#include <cstdint>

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
};

}  // namespace sim
