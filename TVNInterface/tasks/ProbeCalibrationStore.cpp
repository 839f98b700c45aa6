// The sample stores of the probe calibration tasks.
#include "tasks/ProbeCalibrationStore.h"

#include <new>

namespace TVNSVII {

namespace {
constexpr double kRadPerDegree = 0.01745329251994;

void sizeIfMissing(std::vector<double>& buffer, size_t size) {
    // A buffer that already has a size keeps its contents, so calling allocate again does not wipe
    // collected data.
    if (buffer.empty()) buffer.assign(size, 0.0);
}
}  // namespace

ProbeCalibrationSample ProbeCalibrationSample::From(const REALTIME_INFO& rt) {
    // The values follow the field order of the struct. Angles arrive in degrees: a pitch of 90 is
    // stored as about 1.5708.
    return {rt.x, rt.y, rt.z, rt.finalPitch * kRadPerDegree, rt.finalYaw * kRadPerDegree,
            rt.finalRoll * kRadPerDegree, rt.timeStamp, rt.probeTS};
}

bool ProbeCalibrationStore::allocate(bool kv3) {
    constexpr size_t kRecords = size_t(kMaxResampled) * kRecordDoubles;
    try {
        for (std::vector<double>& axis : axes) sizeIfMissing(axis, kMaxResampled);
        // If only a KV3 was ever allocated, the sample arrays stay empty: both ready checks answer
        // false and store drops what it is given.
        if (!kv3) {
            for (std::vector<double>& points : resampled) sizeIfMissing(points, kRecords);
            for (std::vector<ProbeCalibrationSample>& array : samples)
                if (array.empty()) array.resize(kMaxSamples);
        }
        sizeIfMissing(workArea, kRecords);
        sizeIfMissing(resampleArea, kRecords);
    } catch (const std::bad_alloc&) {
        // This frees buffers from earlier calls as well, so a failure never leaves a half-sized
        // store.
        release();
        return false;
    }
    return true;
}

void ProbeCalibrationStore::release() {
    // Swapping with an empty temporary gives the memory back, whereas clear would keep the
    // capacity.
    for (std::vector<ProbeCalibrationSample>& array : samples) std::vector<ProbeCalibrationSample>().swap(array);
    for (std::vector<double>& axis : axes) std::vector<double>().swap(axis);
    for (std::vector<double>& points : resampled) std::vector<double>().swap(points);
    std::vector<double>().swap(workArea);
    std::vector<double>().swap(resampleArea);
}

void ProbeCalibrationStore::store(int array, int32_t& count, const REALTIME_INFO& rt) {
    std::vector<ProbeCalibrationSample>& target = samples[array];
    // The size test also covers an array that was never allocated. A refused sample leaves count
    // as it was.
    if (count < 0 || count >= kMaxSamples || size_t(count) >= target.size()) return;
    target[size_t(count)] = ProbeCalibrationSample::From(rt);
    ++count;
}

void ProbeCalibrationStore::toWorkArea(int array, int32_t count) {
    const std::vector<ProbeCalibrationSample>& source = samples[array];
    // A sample array holds at most 1000 entries and the work area 2000 records, so the copy fits
    // once both are allocated. Sample 2 fills doubles 16 to 23.
    for (int32_t i = 0; i < count && size_t(i) < source.size(); ++i) {
        const ProbeCalibrationSample& s = source[size_t(i)];
        double* record = workArea.data() + size_t(i) * kRecordDoubles;
        const double values[kRecordDoubles] = {s.x,   s.y,  s.z,  s.pitch, s.yaw, s.roll, double(s.timeStamp),
                                               double(s.probeCounter)};
        for (int k = 0; k < kRecordDoubles; ++k) record[k] = values[k];
        axes[0][size_t(i)] = s.x;
        axes[1][size_t(i)] = s.y;
        axes[2][size_t(i)] = s.z;
    }
}

int ProbeCalibrationStore::resampleCount(int array, int32_t count) const {
    if (count < 1) return 0;
    const std::vector<ProbeCalibrationSample>& source = samples[array];
    // Unsigned subtraction survives a wrap of the time stamp: from 4294967290 to 10 the span is
    // 16, which gives 16 / 3 + 1 = 6 records.
    const uint32_t span = source[size_t(count) - 1].timeStamp - source[0].timeStamp;  // modulo 2^32
    return int(double(span) / 3.0 + 1.0);
}

}  // namespace TVNSVII
