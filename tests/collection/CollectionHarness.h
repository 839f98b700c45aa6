#pragma once
// A data collection wired to a scripted kernel, an LED holder and an idle sampler, with
// helpers that build samples and feed them as the sampling thread does.
#include <atomic>
#include <cmath>

#include "FakeKernel.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "win32/sync.h"

namespace tvntest {

using TVNSVII::REALTIME_INFO;
using TVNSVII::REALTIMEINFOINTERNAL;

// A tracking sample on a target at (x, y, z) with time stamp `stamp`.
inline REALTIME_INFO TrackingSample(uint32_t stamp, float x = 1000.0f, float y = 200.0f, float z = 100.0f) {
    REALTIME_INFO rt{};
    rt.operationMode = TVNSVII::TCK_MODE_TRACK;
    rt.timeStamp = stamp;
    rt.x = x, rt.y = y, rt.z = z;
    rt.laserDistance = std::sqrt(x * x + y * y + z * z);
    rt.admDistance = rt.laserDistance;
    rt.admIntensity = 1.0f;
    return rt;
}

inline REALTIME_INFO BrokenBeamSample(uint32_t stamp) {
    REALTIME_INFO rt = TrackingSample(stamp);
    rt.admIntensity = 0.0f;  // accepted with a zero minimum, but not valid
    return rt;
}

struct CollectionHarness {
    // Each harness has its own named event.
    static int nextId() {
        static std::atomic<int> id{900000};
        return ++id;
    }

    FakeKernel kernel;
    TVNSVII::LedStateHolder led{&kernel};
    TVNSVII::CDataSampler sampler;
    TVNSVII::CDataCollection collection{nextId(), 1, 0.0f};

    CollectionHarness() { collection.Initialize(&kernel, &led, &sampler); }

    void feed(const REALTIME_INFO& rt) {
        if (collection.isRunning()) collection.CollectData(&rt, rt, REALTIMEINFOINTERNAL{}, false);
    }
    static bool isSet(void* event) { return event && static_cast<win32::Event*>(event)->IsSet(); }
};

}  // namespace tvntest
