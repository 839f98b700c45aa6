#pragma once
// The state of the probe sample processing of one task manager: the KV3 compensation
// (derivatives, matching, window filter), the button-triggered, static and dynamic point
// publication, the pose lists of the offset calibration and the published results. Used on
// the task thread (or the probe-scan thread during a scanner scan); the published results are
// read and written under the task manager's main lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sampling/KVMeasurement.h"
#include "tasks/KalmanFilters.h"
#include "tasks/MotionFilters.h"
#include "tasks/PointWindowSmoother.h"

namespace TVNSVII {

struct ProbeSampleState {
    static constexpr int kWindowTaps = 101;
    // A low-pass kernel with its largest weight in the middle, negative side lobes at 12 to 30
    // and 70 to 88, summing to 1.
    static constexpr std::array<double, kWindowTaps> kWindowWeights = {
    0.0011180957, 0.0011195045, 0.0011046047, 0.0010686213, 0.0010069119, 0.001202669345,
    0.001157423502, 0.00107405659, 0.0009496999597, 0.0007818190281, 0.0005683558611, 0.0003079157323,
    -4.911141881e-19, -0.0003547157113, -0.0007540631546, -0.001194032758, -0.00166840945, -0.002168412952,
    -0.002682367156, -0.003195427128, -0.003689394889, -0.004142656109, -0.004530268734, -0.004824231147,
    -0.004993951473, -0.0052101544, -0.004829666195, -0.004428753296, -0.003772181544, -0.002830766821,
    -0.001579679526, 1.2950308e-18, 0.001919772915, 0.004182341577, 0.006780441287, 0.009695965431,
    0.01289945779, 0.01635003304, 0.01999576883, 0.02377459137, 0.02761565154, 0.03144116266,
    0.03516864438, 0.03871349263, 0.0419917739, 0.04492312562, 0.04743363332, 0.04945855185,
    0.05094474138, 0.054273242, 0.05463354, 0.054276217, 0.05094474138, 0.04945855185,
    0.04743363332, 0.04492312562, 0.0419917739, 0.03871349263, 0.03516864438, 0.03144116266,
    0.02761565154, 0.02377459137, 0.01999576883, 0.01635003304, 0.01289945779, 0.009695965431,
    0.006780441287, 0.004182341577, 0.001919772915, 1.2950308e-18, -0.001579679526, -0.002830766821,
    -0.003772181544, -0.004428753296, -0.004829666195, -0.0052568798, -0.0054024356, -0.004824231147,
    -0.004530268734, -0.004142656109, -0.003689394889, -0.003195427128, -0.002682367156, -0.002168412952,
    -0.00166840945, -0.001194032758, -0.0007540631546, -0.0003547157113, -4.911141881e-19, 0.0003079157323,
    0.0005683558611, 0.0007818190281, 0.0009496999597, 0.00107405659, 0.001157423502, 0.001202669345,
    0.0011725255, 0.0012962522, 0.0013975035, 0.0014794073, 0.0015448697};
    static constexpr int kMatchingBacklog = 102;  // records before the first window
    static constexpr int kDequeSize = 50;
    static constexpr int kStaticValues = 50;
    static constexpr int kMinTriggerEntries = 12;
    static constexpr double kMaxAcceleration = 10000.0;
    static constexpr double kSequenceStep = 0.01;  // s per sample sequence number

    ProbeSampleState();
    // [R t; 0 0 0 1], row-major.
    static void makeFrame(const double* R, const double* t, double* frame);

    // --- KV3 compensation
    int32_t lastSequence = -2;
    struct Axis {
        double value = 0.0, velocity = 0.0, acceleration = 0.0;
        int32_t sequence = 0;
    } axes[3];
    c_k1 levelFilter;
    MyKalman1D triggerFilters[3];  // button-trigger modes
    MyKalman1D dynamicFilters[3];  // dynamic points
    std::unique_ptr<PointWindowSmoother> smoother;  // the probe-scan filter (25, 15)

    // --- the sample deque: {tip, frame} (a ring of kDequeSize, oldest at `dequeFirst`)
    struct Entry {
        double tip[3] = {};
        double frame[16] = {};
    };
    Entry deque[kDequeSize];
    int dequeFirst = 0, dequeCount = 0;
    std::atomic<bool> dequeClearRequested{false};  // by clearTriggeredMeasure, taken on the task thread
    void pushEntry(const Entry& e);
    const Entry& entry(int i) const { return deque[(dequeFirst + i) % kDequeSize]; }

    // --- triggered measurement
    bool measuring = false;
    int32_t soundCounter = 0, sampleCounter = 0;
    bool previousButton = false;

    // --- static averaging
    double reference[3] = {};
    bool inside = false, wasInside = false, collecting = false, resultReady = false;
    double values[3][kStaticValues] = {};
    int valueCount = 0;
    double mean[3] = {};

    // --- dynamic points
    double lastStored[3] = {};
    int32_t pointCounter = 0;

    // --- published (main lock)
    double latestTip[3] = {}, latestSigma[3] = {};
    double averagedTip[3] = {}, averagedSigma[3] = {};
    bool fresh[2] = {};  // latest tip, averaged tip
    D_VECTOR3 tipVector{};
    double latestFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double averagedFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // --- poses: the first is the latest pose of the scan-line pairing
    CKVMeasurement poses[3];
    KVPoseSet offsetPoseLists[2];
    KVPoseSet tipStabilityPoses;  // the KV3 calibration's poses, kept for verifyTipStability (main lock)
    // The global compensation's poses and its tips per reference point, which its accuracy
    // checks read.
    KVPoseSet globalCompPoses;
    std::vector<std::vector<D_VECTOR3>> globalCompTips;

    // --- other probes
    MotionEstimator motion;
    LowPassFilter lowPass{0.7};

    // The start of a probe measure or scan: filters, point counter and measuring state.
    void resetForMeasure();
};

}  // namespace TVNSVII
