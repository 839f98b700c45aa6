/*
 * Adapts a data sampler and a probe object to the AttitudeSource interface: records and accessory
 * type come from the sampler, the other answers from the probe. Both pointers are borrowed, so
 * their objects must outlive the returned source.
 */
#include "KVInterface/TvnKV.h"
#include "dialogs/AttitudeSource.h"
#include "sampling/DataSampler.h"

namespace TVNSVII {

namespace {

class FromSampler final : public AttitudeSource {
public:
    FromSampler(CDataSampler* sampler, CTvnKV* probe) : sampler_(sampler), probe_(probe) {}
    // A failed read leaves the records as they were: the tick draws what they hold.
    void read(REALTIME_INFO& record, REALTIMEINFOINTERNAL& internal) override {
        sampler_->getRTData(record);
        sampler_->getRTDataInternal(internal);
    }
    int accessoryType() override { return sampler_->getAccessoryType(); }
    bool isKV3() override { return probe_ && probe_->IsKV3(); }
    bool isAttitudeInRange(const D_VECTOR3& attitude) override { return probe_ && probe_->IsAttitudeInRange(attitude); }

private:
    CDataSampler* sampler_;
    CTvnKV* probe_;
};

}  // namespace

std::unique_ptr<AttitudeSource> SamplerAttitudeSource(CDataSampler* sampler, CTvnKV* probe) {
    // Only the sampler is required; with a null probe both probe questions answer false.
    if (!sampler) return nullptr;
    return std::make_unique<FromSampler>(sampler, probe);
}

}  // namespace TVNSVII
