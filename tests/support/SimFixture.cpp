#include "SimFixture.h"

#include <cstdlib>
#include <stdexcept>

#include "SkippingClock.h"
#include "sim/TrackerSimulator.h"

namespace simtest {

namespace {
// More than the accessory search's whole window (6000 ms).
constexpr uint32_t kAccessoryWaitSkipMs = 7000;
}  // namespace

SimFixture::SimFixture(sim::SimulatedController::Options options, AccessoryWait wait)
    : options_(std::move(options)), wait_(wait) {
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
    if (clockInstalled_) win32::SetClock(nullptr);
    if (ownsFolder_) {
        std::error_code ec;
        std::filesystem::remove_all(options_.folder, ec);
    }
}

bool SimFixture::start(std::string* error) {
    if (!controller_.start(options_, error)) return false;
    if (wait_ == AccessoryWait::Skipped) {
        tvntest::SkippingClock& clock = tvntest::SkippingClock::Instance();
        if (!clockInstalled_) win32::SetClock(&clock);
        clockInstalled_ = true;
        controller_.simulator().setOperationHandler(tck3::Op::DetectAccessory,
                                                    [&clock](tck3::PayloadReader&, tck3::PayloadWriter&) {
                                                        clock.skip(kAccessoryWaitSkipMs);
                                                        return int32_t{1};
                                                    });
    }
    return true;
}

}  // namespace simtest
