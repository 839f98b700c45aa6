#pragma once
// The maintenance side of the simulated controller: the operations a service application uses
// to read and set the PSD gains, servo-loop blocks, the monitoring data, the data dump
// frequency, the controller's own data log, the servo switch and the wireless receive buffer.
// Served through TrackerSimulator::setOperationHandler, so `refuse` covers each like any other
// operation (a refused request changes nothing). What they set shows in `state`
// (ControllerServiceState.h).
//
// SetServoLoopParams keeps the blocks of every kind it is given (0..255), so a test sees a kind
// that should not have reached a servo loop. RetriveXbeeBuffer hands out at most the capacity
// asked for and keeps the buffer as it was.
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/ControllerServiceState.h"

namespace sim {

class TrackerSimulator;

class ControllerServiceModel {
public:
    static constexpr size_t kMaxWirelessBuffer = 1024;

    void install(TrackerSimulator& simulator);
    // False (nothing changed) when `bytes` is longer than kMaxWirelessBuffer.
    bool setWirelessBuffer(const std::vector<uint8_t>& bytes);
    // The operation-set part of the state (files are the controller's to add).
    ControllerServiceState state() const;

private:
    mutable std::mutex m_;
    ControllerServiceState s_;
};

}  // namespace sim
