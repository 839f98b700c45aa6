// The sampler object: construction, start, the two slow threads, stop and destruction.
#include "sampling/DataSampler.h"

#include <mutex>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/Tracker.h"
#include "sampling/SamplingLoop.h"
#include "sampling/TrackerModelFactory.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
// Sizes both the local factor array and the count passed along with it, so the two cannot
// disagree.
constexpr int kCalibrationFactors = 24;
}  // namespace

CDataSampler::CDataSampler() = default;

CDataSampler::~CDataSampler() {
    // The threads use the model and the links: they end before anything goes.
    stopThreads();
    {
        std::lock_guard<win32::CriticalSection> guard(m_logLock);
        closeRealTimeFiles();
    }
    releaseMonitoringTool();
    delete m_model;
}

// The new model is built before the old one is deleted, so a failed call leaves the previous model
// and family in place. It must precede Initialize, which refuses to run without a model and loads
// the stored parameters into the one it finds; a model made later has none of them until
// Initialize runs again.
int CDataSampler::createTrackerModel(int family) {
    if (m_samplingThread.Running()) return TVN_ERR_CANNOT_CONNECT;  // the running loop uses the model
    CTracker* model = nullptr;
    const int result = ::createTrackerModel(family, model);
    if (result != 0 || !model) return result != 0 ? result : TVN_ERR_CANNOT_CONNECT;
    delete m_model;
    m_model = model;
    m_family = static_cast<TRACKER_FAMILY>(family);
    return 0;
}

// The links are stored one by one as they pass their checks, so a failed call keeps those accepted
// before the bad one. m_kernel is set only after all of them, and the slow-thread starters refuse
// while it is null.
int CDataSampler::Initialize(win32::EventHandle newDataEvent, S_SIXDTRACKER* kernel,
                             LedStateHolder* led, CDataCollection* collection,
                             ProbeLedStateHolder* probeLed, ScannerTriggerQueue* scannerLink,
                             const void* /*unused*/, ApplicationCallback realTimeCallback) {
    if (m_samplingThread.Running()) return TVN_ERR_CANNOT_CONNECT;  // started once; its links stay put
    if (newDataEvent) m_newDataEvent = std::move(newDataEvent);
    if (!kernel || !led) return TVN_ERR_PARAMETER_INVALID;
    m_led = led;
    if (!collection) return TVN_ERR_PARAMETER_INVALID;
    m_collection = collection;
    if (!probeLed) return TVN_ERR_PARAMETER_INVALID;
    m_probeLed = probeLed;
    if (!scannerLink) return TVN_ERR_PARAMETER_INVALID;
    m_scannerLink = scannerLink;
    if (!m_model || !m_model->getPrmManager()) return TVN_ERR_PARAMETER_INVALID;
    m_kernel = kernel;

    CPrmManager& prm = *m_model->getPrmManager();
    F_VECTOR4 intensity;
    prm.getMaxPhotoIntensity(intensity);
    {
        std::lock_guard<win32::CriticalSection> guard(m_sampleLock);
        m_maxPhotoIntensity = intensity;
    }
    F_VECTOR2 homeOffset;
    prm.getHomeAngleOffset(homeOffset, 0);
    m_model->setHomeOffset(homeOffset);
    float factors[kCalibrationFactors] = {};
    // Goes in as the array's capacity and is then handed to the model as the number of factors to
    // take.
    int count = kCalibrationFactors;
    prm.getCalibrationFactors(factors, count);
    m_model->setCalibFactors(factors, count);
    POLAR_REF homes[3];
    int homeCount = 3;
    prm.getHomePosition(homes, homeCount);
    m_model->resetBBDistance(homes[0].distance);
    F_VECTOR4 photo;
    prm.getPhotoFactors(photo);
    if (const int result = m_model->setPhotoFactors(photo); result != 0) return result;

    // Manual reset, initially unset: one Set has to end all three threads, and an auto-reset event
    // would release a single waiter.
    m_stopEvent = win32::CreateEvent(true, false);
    if (!m_stopEvent) return TVN_ERR_CANNOT_CONNECT;
    // Stored before the thread starts, because the loop may need it from its first sample.
    m_callback = realTimeCallback;
    if (!m_samplingThread.Start([this] { SamplingLoop(*this).run(); },
                                win32::ThreadPriority::TimeCritical))
        return TVN_ERR_CANNOT_CONNECT;
    return 0;
}

// The wait on the stop event is both the polling delay and the exit test, so a stop is noticed
// within one poll unless `work` is under way.
template <typename Work>
void CDataSampler::runPeriodic(const std::atomic<uint32_t>& period, Work work) {
    // The first pass is due at once, whatever the clock reads.
    bool first = true;
    uint32_t mark = 0;
    while (m_stopEvent->Wait(kSlowThreadPollMs) != win32::WAIT_OBJECT_0) {
        const uint32_t now = win32::GetTickCount();
        // Strictly greater: with a mark of 1000 and a period of 5000, tick 6000 still waits and
        // 6001 runs. A changed period takes effect at the next poll.
        if (!first && win32::TickDiff(now, mark) <= period.load()) continue;
        first = false;
        // Taken before the work, so periods count from start to start, and work that outlasts its
        // period is due again at the next poll.
        mark = now;
        work();
    }
}

void CDataSampler::environmentThreadProc() {
    runPeriodic(m_environmentPeriod, [this] {
        float first[4] = {}, second[4] = {};
        // The kernel is asked before the lock is taken, so a slow answer does not hold up the
        // sampling thread.
        if (!m_kernel->GetEnvironment(first, second)) return;  // keep the previous values
        std::lock_guard<win32::CriticalSection> guard(m_sampleLock);
        m_airTemperature = first[0];
        m_airPressure = first[1];
        m_humidity = first[2];
        // The four extras straddle both arrays: the last value of `first`, then three of `second`,
        // whose fourth is not used.
        m_environmentExtra[0] = first[3];
        m_environmentExtra[1] = second[0];
        m_environmentExtra[2] = second[1];
        m_environmentExtra[3] = second[2];
    });
}

void CDataSampler::kernelRequestThreadProc() {
    runPeriodic(m_requestPeriod, [this] { m_kernel->PeriodicRequest(); });
}

// Works only between a successful Initialize and stopThreads, since the thread waits on the stop
// event they create and drop.
int CDataSampler::startEnvironmentThread() {
    if (!m_kernel || !m_stopEvent) return TVN_ERR_CANNOT_CONNECT;
    if (m_environmentThread.Running()) return 0;
    // Priorities are hints: below the sampling thread, as the platform allows.
    return m_environmentThread.Start([this] { environmentThreadProc(); }) ? 0 : TVN_ERR_CANNOT_CONNECT;
}

int CDataSampler::startKernelRequestThread() {
    if (!m_kernel || !m_stopEvent) return TVN_ERR_CANNOT_CONNECT;
    if (m_requestThread.Running()) return 0;
    return m_requestThread.Start([this] { kernelRequestThreadProc(); }) ? 0 : TVN_ERR_CANNOT_CONNECT;
}

// A negative value becomes 0, which runs the request whenever the tick count has moved; cast
// directly, -1 would mean a period of about 49 days.
void CDataSampler::setKernelRequestPeriod(int ms) { m_requestPeriod.store(ms < 0 ? 0u : uint32_t(ms)); }

void CDataSampler::setEnvironmentPeriod(int ms) {
    // The limits are cast to int because an unsigned comparison would turn a negative `ms` into a
    // huge value and pick the maximum. 100 gives 500, 60000 gives 20000.
    const int clamped = ms < int(kEnvironmentPeriodMin)   ? int(kEnvironmentPeriodMin)
                        : ms > int(kEnvironmentPeriodMax) ? int(kEnvironmentPeriodMax)
                                                          : ms;
    m_environmentPeriod.store(uint32_t(clamped));
}

// The thread has ended on either return; the result only tells whether it did so within the bound.
bool CDataSampler::joinThread(win32::Thread& thread, uint32_t boundMs) {
    // Every wait of the threads is bounded, so they see the stop event within their bound
    // unless a callback or a kernel call keeps them; a thread cannot be killed safely, so a
    // late one is waited for.
    if (thread.Join(boundMs)) return true;
    thread.Join(win32::INFINITE);
    return false;
}

int CDataSampler::stopThreads() {
    if (!m_stopEvent) return 0;
    // Signalled once for all three before the first join, so the slow threads wind down while the
    // sampling thread is awaited.
    m_stopEvent->Set();
    joinThread(m_samplingThread, kSamplingJoinMs);
    joinThread(m_environmentThread, kSlowThreadJoinMs);
    joinThread(m_requestThread, kSlowThreadJoinMs);
    // Dropped only after the joins, because the threads wait through this handle. A repeated call
    // then returns at once.
    m_stopEvent.reset();
    return 0;
}

}  // namespace TVNSVII
