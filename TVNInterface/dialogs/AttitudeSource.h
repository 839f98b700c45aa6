#pragma once
// What the attitude window reads each tick: the two real-time records, the accessory type and
// the probe maths' kind and attitude range. The sampler serves it in the library; tests give a
// scripted one.
#include <memory>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNVectors.h"

class CTvnKV;

namespace TVNSVII {

class CDataSampler;

class AttitudeSource {
public:
    virtual ~AttitudeSource() = default;
    virtual void read(REALTIME_INFO& record, REALTIMEINFOINTERNAL& internal) = 0;
    virtual int accessoryType() = 0;
    virtual bool isKV3() = 0;
    virtual bool isAttitudeInRange(const D_VECTOR3& attitude) = 0;
};

// The sampler's records and the probe maths object the sampler was given (both borrowed).
std::unique_ptr<AttitudeSource> SamplerAttitudeSource(CDataSampler* sampler, CTvnKV* probe);

}  // namespace TVNSVII
