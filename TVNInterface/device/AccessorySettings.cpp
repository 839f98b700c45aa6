// The facade's accessory settings: environment values, LED state, the distance meter's SMR
// offset and the probing distance.
#include <algorithm>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/Logger.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {

// The tries follow each other without a pause, so this bounds a count and not a time.
constexpr int kEnvironmentTries = 30;
constexpr int32_t kEnvironmentSourceTracker = 0, kEnvironmentSourceUser = 1;
// In the order pressure, temperature, humidity, and sent without a range check: the zero pressure
// would fail kPressure.
const F_VECTOR3 kTrackerSensorValues{{0.0f, 0.0f, 50.0f}};

struct EnvironmentRange {
    float low, high;
    int32_t lowCode, highCode;
};
// Each bound is refused; a NaN fails the "above" test and gets the low-bound code.
constexpr EnvironmentRange kPressure{580.0f, 800.0f, TVN_ERR_PRESSURE_TOO_LOW, TVN_ERR_PRESSURE_TOO_HIGH};
constexpr EnvironmentRange kTemperature{5.0f, 45.0f, TVN_ERR_TEMPERATURE_TOO_LOW, TVN_ERR_TEMPERATURE_TOO_HIGH};
constexpr EnvironmentRange kHumidity{1.0f, 100.0f, TVN_ERR_HUMIDITY_TOO_LOW, TVN_ERR_HUMIDITY_TOO_HIGH};

// Examples with kTemperature: 5.0 gives the low code, 5.1 passes and 45.0 gives the high code.
int32_t RangeCode(float value, const EnvironmentRange& range) {
    if (!(value > range.low)) return range.lowCode;
    if (!(value < range.high)) return range.highCode;
    return TVN_OK;
}

// The kernel answers non-zero for an accepted operation.
template <typename Operation> bool Tries(Operation operation) {
    for (int i = 0; i < kEnvironmentTries; ++i)
        if (operation() != 0) return true;
    return false;
}

}  // namespace

// Sends the values first and then their source, each with its own set of tries. When the second
// step fails, the values already accepted by the tracker are not taken back.
int CTVNSVIIDevice::setEnvironment(float pressure, float temperature, float humidity, bool automatic,
                                   uint32_t periodMs) const try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler || !taskManager || !tracker) return TVN_ERR_NOT_INITIALIZED;
    // Limited while still unsigned, before the cast to int. The period is set ahead of the range
    // checks, so it stays changed when one of them refuses the call.
    sampler->setEnvironmentPeriod(static_cast<int>(std::min(periodMs, CDataSampler::kEnvironmentPeriodMax)));

    F_VECTOR3 values = kTrackerSensorValues;
    int32_t source = kEnvironmentSourceTracker;
    if (!automatic) {
        // Checked in the order pressure, temperature, humidity; the first failure is returned and
        // nothing has gone to the tracker yet.
        for (const auto& [value, range] : {std::pair{pressure, kPressure}, std::pair{temperature, kTemperature},
                                           std::pair{humidity, kHumidity}}) {
            if (const int32_t code = RangeCode(value, range)) return code;
        }
        values = F_VECTOR3{{pressure, temperature, humidity}};
        source = kEnvironmentSourceUser;
    }
    F_VECTOR3 taken{};
    if (!Tries([&] { return tracker->SetEnvironment(values, taken); })) return TVN_ERR_CONNECT_357;
    if (!Tries([&] { return tracker->SetEnvironmentSource(source); })) return TVN_ERR_CONNECT_357;
    return TVN_OK;
} catch (...) {
    // The facade is never made const; the member is const only for what it leaves alone.
    return const_cast<CTVNSVIIDevice*>(this)->unexpectedFailure();
}

int CTVNSVIIDevice::setLEDState(unsigned int state) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Limited before the cast, so 9 becomes 5 and 4294967295 becomes 5 instead of -1.
    return taskManager->setLEDState(static_cast<int>(std::min(state, 5u)));
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::setSMRADMOffset(float offset) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler) return TVN_ERR_NOT_INITIALIZED;
    const int result = sampler->setSMRADMOffset(offset);
    // The task manager is optional here, and it gets the offset whatever the sampler answered; the
    // returned code is the sampler's.
    if (taskManager) taskManager->setADMTargetOffset(offset);
    return result;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::setProbingDynamicDistance(double distance) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    // This call gives no answer, so TVN_OK tells that the distance was handed over and no more.
    taskManager->setProbingDynamicDistance(distance);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
