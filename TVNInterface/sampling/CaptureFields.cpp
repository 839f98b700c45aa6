// The capture field tables: which 32-bit word each mask bit appends to a captured sample.
#include <cstring>

#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"

namespace TVNSVII {

namespace {

// Packs one sample, or one diagnostic record, into consecutive 32-bit words chosen by the capture
// mask. The mask is copied under the lock, then its bits are tested in a fixed order, and a set
// bit that applies appends its value through a small writer. The position of a word therefore
// depends on which fields before it are switched on, and reordering the tests changes the buffer
// layout. The returned count tells the caller how many words to store.
constexpr float kMmHgToPascal = 133.332f;  // as the controller software has always used it

// Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, not 1, so
// floats and integers can share one buffer.
GDATCAP_TYPE floatWord(float v) {
    GDATCAP_TYPE w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

// Reading through memcpy puts no alignment demand on the offset. The caller must keep offset plus
// the size of T inside the record.
template <typename T> T at(const void* record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// Keeps no bound of its own, so `out` must have room for the largest sample the mask can select.
struct Writer {
    GDATCAP_TYPE* out;
    uint32_t n = 0;
    void word(GDATCAP_TYPE w) { out[n++] = w; }
    void f(float v) { word(floatWord(v)); }
    void d(double v) { f(static_cast<float>(v)); }
};

}  // namespace

uint32_t CDataCollection::captureSampleFields(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal,
                                              GDATCAP_TYPE* words) {
    // Working on a copy means one sample is packed with one mask, even if the setting changes
    // meanwhile.
    TCKDATAMASK mask;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        mask = captureMask;
    }
    const uint32_t m1 = mask.mask1, m2 = mask.mask2;
    Writer w{words};
    if (m1 & 0x1) w.word(rt.timeStamp);
    if (m1 & 0x2) w.word(rt.operationMode);
    // Bit 0x8 goes out before bit 0x4: mask 0xF gives timeStamp, operationMode, trackerAz,
    // trackerEl.
    if (m1 & 0x8) w.f(rt.trackerAz);
    if (m1 & 0x4) w.f(rt.trackerEl);
    if (m1 & 0x10) w.f(rt.laserDistance);
    if (m1 & 0x20) w.f(rt.laserIntensity);
    if (m1 & 0x40) w.f(rt.psdX);
    if (m1 & 0x80) w.f(rt.laserIntensity);
    if (m1 & 0x100) w.f(rt.psdY);
    if (m1 & 0x200) w.f(rt.trackerLevel);
    // A float, unlike the two error flags below, which are integer words; collectAveraged sums
    // them accordingly.
    if (m1 & 0x400) w.f(rt.opticalReference ? 1.0f : 0.0f);
    if (m1 & 0x800) w.word(rt.laserDistanceError ? 1 : 0);
    if (m1 & 0x1000) w.word(rt.laserPathError ? 1 : 0);
    if (m1 & 0x2000) w.f(rt.x);
    if (m1 & 0x4000) w.f(rt.y);
    if (m1 & 0x8000) w.f(rt.z);
    if (m1 & 0x10000) w.f(rt.airTemperature);
    if (m1 & 0x20000) {
        // Without a sampler the reading stays unconverted. With SI units on, 760 becomes 760 *
        // 133.332, about 101332.
        const bool si = sampler && sampler->getSIUnit();
        w.f(si ? rt.airPressure * kMmHgToPascal : rt.airPressure);
    }
    if (m1 & 0x40000) w.f(rt.materialTemperature[0]);
    if (m1 & 0x80000) w.f(rt.materialTemperature[1]);
    if (m1 & 0x100000) w.f(rt.materialTemperature[2]);
    if (m2 & 0x2000) w.f(rt.materialTemperature[3]);
    if (m1 & 0x400000) w.f(rt.admDistance);
    if (m1 & 0x200000) w.f(rt.admIntensity);
    if (m1 & 0x800000) w.f(rt.admReference);
    if (m1 & 0x1000000) w.f(rt.admValue[0]);
    if (m1 & 0x2000000) w.f(rt.admValue[1]);
    if (m1 & 0x4000000) w.f(rt.admValue[2]);
    if (m1 & 0x8000000) w.f(rt.speed);
    if (m2 & 0x4000) w.f(rt.opticalTemperature[0]);
    if (m2 & 0x8000) w.f(rt.opticalTemperature[1]);
    if (m2 & 0x10000) w.f(rt.opticalReferenceTrend[0]);
    if (m2 & 0x20000) w.f(rt.opticalReferenceTrend[1]);

    // The accessory type decides what the remaining bits mean: 0x80000000 selects encoderRoll in
    // the first group, accessoryValue[3] in the second, and adds no word otherwise.
    const int type = sampler ? sampler->getAccessoryType() : TVN_NO_ACCESSORY;
    auto attitude = [&] {
        if (m1 & 0x10000000) w.d(rt.finalPitch);
        if (m1 & 0x20000000) w.d(rt.finalYaw);
        if (m1 & 0x40000000) w.d(rt.finalRoll);
    };
    auto tip = [&] {
        if (m2 & 0x2) w.f(rt.tipX);
        if (m2 & 0x4) w.f(rt.tipY);
        if (m2 & 0x8) w.f(rt.tipZ);
    };
    switch (type) {
    case TVN_PROBE: case TVN_PROBE_KV3: case TVN_QUARL: case TVN_NEXIL:
        attitude();
        if (m1 & 0x80000000) w.f(rt.encoderRoll);
        if (m2 & 0x1) w.f(rt.encoderYaw);
        tip();
        break;
    case TVN_PNT: case TVN_PNT2:
        attitude();
        if (m1 & 0x80000000) w.f(rt.accessoryValue[3]);
        if (m2 & 0x1) w.f(rt.accessoryValue[2]);
        if (m2 & 0x2) w.f(rt.accessoryValue[0]);
        if (m2 & 0x4) w.f(rt.accessoryValue[1]);
        // The bit still takes up a word, so the raw values after it keep the same positions as
        // with a real third value.
        if (m2 & 0x8) w.word(0);
        for (uint32_t i = 0; i < 4; ++i)
            if (m2 & (0x10u << i)) w.d(rt.accessoryRaw[i]);
        break;
    case TVN_PROBE_QL3: case TVN_PROBE_NX2:
        attitude();
        if (m2 & 0x1) w.f(rt.encoderYaw);
        tip();
        if (m2 & 0x100)
            for (float v : internal.level) w.f(v);
        if (m2 & 0x400) w.f(internal.pitch2d), w.f(internal.yaw2d);
        if (m2 & 0x200)
            for (double v : internal.o1) w.d(v);
        if (m2 & 0x800)
            for (double v : internal.f1) w.d(v);
        // One bit appends twelve words here: three consecutive floats from each of four byte
        // offsets.
        if (m2 & 0x1000)
            for (size_t gyro : {140u, 168u, 196u, 224u})
                for (size_t k = 0; k < 3; ++k) w.f(at<float>(&internal, gyro + 4 * k));
        break;
    default: break;
    }
    return w.n;
}

uint32_t CDataCollection::captureDiagnosticFields(const TCKDIAGDATA& record, GDATCAP_TYPE* words) {
    // Pairs of mask bit and byte offset in the record. Table order is word order, so mask 0x60
    // gives the word at 112 and then the one at 108.
    static constexpr uint32_t kTable[][2] = {
        {0x1, 80},       {0x2, 88},       {0x4, 92},       {0x8, 96},        {0x40, 112},
        {0x20, 108},     {0x100, 120},    {0x80, 116},     {0x200, 144},     {0x400, 148},
        {0x10, 236},     {0x10000, 52},   {0x20000, 56},   {0x40000, 64},    {0x400000, 236},
        {0x200000, 216}, {0x800000, 220}, {0x1000000, 224}, {0x2000000, 216}};
    uint32_t m1 = 0;
    {
        std::lock_guard<win32::CriticalSection> guard(lock);
        m1 = captureMask.mask1;
    }
    Writer w{words};
    for (const auto& entry : kTable)
        if (m1 & entry[0]) w.word(at<uint32_t>(&record, entry[1]));
    return w.n;
}

}  // namespace TVNSVII
