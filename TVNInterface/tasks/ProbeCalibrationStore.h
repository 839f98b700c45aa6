#pragma once
// The sample stores of the probe calibration tasks of one task manager: the samples a probe
// gives while it is held still (nine global-compensation reference points and the older
// probes' offset calibration), the work and resample areas the probe maths reads, and per
// reference point its resampled list. Sized once when the probe is taken into use; the tasks
// write by index and never grow them. Used on the task thread only.
#include <cstdint>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"

namespace TVNSVII {

struct ProbeCalibrationSample {
    double x = 0.0, y = 0.0, z = 0.0;           // mm
    double pitch = 0.0, yaw = 0.0, roll = 0.0;  // rad
    uint32_t timeStamp = 0, probeCounter = 0;

    static ProbeCalibrationSample From(const REALTIME_INFO& rt);
};

struct ProbeCalibrationStore {
    static constexpr int kReferencePoints = 9;
    static constexpr int kOffsetCalibArray = 9;  // after the reference points
    static constexpr int kMaxSamples = 1000;
    static constexpr int kMaxResampled = 2000;
    static constexpr int kRecordDoubles = 8;

    // The buffers that are missing; a probe other than KV3 also gets the sample arrays and the
    // reference points' resample buffers. False (and nothing kept) when memory runs out.
    bool allocate(bool kv3);
    void release();
    bool readyForOffsetCalib() const { return !samples[kOffsetCalibArray].empty() && !workArea.empty(); }
    bool readyForGlobalComp() const { return !samples[0].empty() && !resampled[0].empty() && !axes[0].empty(); }

    // Appends a sample to array `array` unless it holds kMaxSamples; `count` is its fill.
    void store(int array, int32_t& count, const REALTIME_INFO& rt);
    // The first `count` samples of `array` as records of eight doubles in the work area, and
    // their X, Y, Z in the three axis buffers.
    void toWorkArea(int array, int32_t count);
    // The number of resampled records for the time-stamp span of the first `count` samples:
    // span / 3 + 1, truncated; 0 without a sample.
    int resampleCount(int array, int32_t count) const;

    std::vector<ProbeCalibrationSample> samples[kReferencePoints + 1];  // kMaxSamples each
    std::vector<double> workArea, resampleArea;                         // kMaxResampled records
    std::vector<double> axes[3];                                        // X, Y, Z; kMaxResampled
    float resampledCount[kReferencePoints] = {};
    std::vector<double> resampled[kReferencePoints];  // kMaxResampled records each
};

}  // namespace TVNSVII
