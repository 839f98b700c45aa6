#pragma once
// A simulated tracker controller for integration tests: started on the test's own address
// (TestAddresses.h) with a fresh controller folder, stopped and cleaned up when the fixture goes.
//
// The simulated tracker has no accessory unless a test gives it one, and a connection would sit
// out the accessory search's 6 s "no accessory" wait. Unless asked for the real wait, the
// fixture installs a clock that skips it: each accessory detection the controller answers moves
// the library's tick count past the wait.
#include <filesystem>
#include <string>

#include "sim/SimulatedController.h"

namespace simtest {

enum class AccessoryWait { Skipped, Real };

class SimFixture {
public:
    // An empty options.folder gets a fresh temporary folder, removed by the destructor.
    explicit SimFixture(sim::SimulatedController::Options options, AccessoryWait wait = AccessoryWait::Skipped);
    ~SimFixture();
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;

    bool start(std::string* error = nullptr);
    void stop() { controller_.stop(); }

    const sim::SimulatedController::Options& options() const { return options_; }
    const std::filesystem::path& folder() const { return options_.folder; }
    sim::SimulatedController& controller() { return controller_; }
    sim::TrackerSimulator& simulator() { return controller_.simulator(); }

private:
    sim::SimulatedController::Options options_;
    AccessoryWait wait_;
    bool ownsFolder_ = false;
    bool clockInstalled_ = false;
    sim::SimulatedController controller_;
};

}  // namespace simtest
