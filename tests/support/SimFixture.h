#pragma once
// A simulated tracker controller for integration tests: started on the test's own 127.0.0.N
// address with a fresh controller folder, stopped and cleaned up when the fixture goes.
#include <filesystem>
#include <string>

#include "sim/SimulatedController.h"

namespace simtest {

class SimFixture {
public:
    // An empty options.folder gets a fresh temporary folder, removed by the destructor.
    explicit SimFixture(sim::SimulatedController::Options options);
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
    bool ownsFolder_ = false;
    sim::SimulatedController controller_;
};

}  // namespace simtest
