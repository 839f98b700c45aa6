#include "SimFixture.h"

#include <cstdlib>
#include <stdexcept>

namespace simtest {

SimFixture::SimFixture(sim::SimulatedController::Options options) : options_(std::move(options)) {
    if (!options_.noiseSeed) options_.noiseSeed = 0;  // exact readings unless a test asks for noise
    if (options_.folder.empty()) {
        char folder[] = "/tmp/tvn-sim-XXXXXX";
        if (!::mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
        options_.folder = folder;
        ownsFolder_ = true;
    }
}

SimFixture::~SimFixture() {
    controller_.stop();
    if (ownsFolder_) {
        std::error_code ec;
        std::filesystem::remove_all(options_.folder, ec);
    }
}

bool SimFixture::start(std::string* error) { return controller_.start(options_, error); }

}  // namespace simtest
