// The task manager object: binding, the task thread, its stop, release and destruction.
#include "tasks/TaskManager.h"

#include "TVNSVII/TVNErrorCodes.h"
#include "sampling/DataSampler.h"
#include "scanner/MergePipeline.h"
#include "device/Logger.h"
#include "tasks/ButtonEventQueue.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/ProbeScanState.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

CTaskManager::CTaskManager()
    : probeSamples_(std::make_unique<ProbeSampleState>()), scanPath_(std::make_unique<ProbeScanState>(scanRingLock_)) {}

CTaskManager::~CTaskManager() {
    // The thread reads every member: it ends before anything goes.
    stopTaskThread();
    releaseResources();
}

int CTaskManager::Initialize(S_SIXDTRACKER* kernel, win32::EventHandle deviceTaskEvent,
                             CDataSampler* sampler, LedStateHolder* led, TaskDeviceHooks* device,
                             ProbeLedStateHolder* probeLed, CDataCollection* collection,
                             CQuarl3Client* scannerLink, int32_t trackerFamily) {
    {
        Guard guard(mainLock_);
        if (!kernel) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        kernel_ = kernel;
        if (!deviceTaskEvent) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        deviceTaskEvent_ = std::move(deviceTaskEvent);
        if (!sampler) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        sampler_ = sampler;
        if (!led) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        led_ = led;
        if (!device) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        device_ = device;
        if (!probeLed) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        probeLed_ = probeLed;
        if (!scannerLink) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        scannerLink_ = scannerLink;
        if (!collection) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
        collection_ = collection;
    }
    // The stop event exists before the thread starts: the thread ends at once without it.
    stopEvent_ = win32::CreateEvent(true, false);
    if (!stopEvent_) return TVN_ERR_CANNOT_CONNECT;
    if (!thread_.Start([this] { TaskThreadProc(this); }, win32::ThreadPriority::AboveNormal))
        return TVN_ERR_CANNOT_CONNECT;
    threadCreated_ = true;
    Guard guard(mainLock_);
    trackerFamily_ = trackerFamily;
    return TVN_OK;
}

int CTaskManager::startTaskLoop() {
    Guard guard(mainLock_);
    run_.store(true);
    return TVN_OK;
}

int CTaskManager::TaskThreadProc(void* param) {
    return static_cast<CTaskManager*>(param)->runTaskLoop();
}

int CTaskManager::runTaskLoop() {
    if (!stopEvent_) return 1;
    bool stop = false;
    while (true) {
        if (!threadRegistered_.load()) {
            taskThreadId_.store(win32::GetCurrentThreadId());
            threadRegistered_.store(true);
        }
        if (exit_.load()) return 0;
        if (run_.load()) {
            try {
                TaskDispatchStep(&stop);
            } catch (...) {
                // A step that throws fails its task; the thread and the application go on.
                TVN_LOG(logger_, LOG_ERR, L"A task step threw; the task fails.");
                try {
                    failCurrentTask(TVN_ERR_NOT_INITIALIZED, &stop);
                } catch (...) {
                    stop = true;
                }
            }
        } else {
            win32::Sleep(kPollMs);
        }
        if (stop) return 0;
    }
}

bool CTaskManager::onTaskThread() const {
    return threadRegistered_.load() && taskThreadId_.load() == win32::GetCurrentThreadId();
}

int CTaskManager::stopTaskThread() {
    // The watchdog uses the scanner client, which goes before the task manager does.
    stopQuarlWatchdog();
    std::lock_guard<std::mutex> threads(threadMutex_);
    if (!threadCreated_) return TVN_OK;
    {
        Guard guard(mainLock_);
        exit_.store(true);
    }
    if (stopEvent_) stopEvent_->Set();
    // A callback on the task thread that tears the device down cannot wait for its own thread:
    // the thread ends when the step returns, and the owner's later stop joins it.
    if (onTaskThread()) return TVN_OK;
    // No forced termination on Linux: every step is bounded, so the thread sees the exit flag
    // at its next pass. The second wait covers a step still inside one of its long waits.
    if (!thread_.Join(kThreadStopBoundMs)) thread_.Join(win32::INFINITE);
    threadCreated_ = false;
    stopEvent_.reset();
    return TVN_OK;
}

void CTaskManager::releaseResources() {
    // The task thread, when it still exists, is stopped by the destructor before this runs;
    // the scan path's buffers, threads and pipeline join here as they are built.
    std::lock_guard<std::mutex> threads(threadMutex_);
    if (threadCreated_ && !onTaskThread()) {
        if (!thread_.Join(kThreadStopBoundMs)) thread_.Join(win32::INFINITE);
        threadCreated_ = false;
    }
    stopEvent_.reset();
    deviceTaskEvent_.reset();
    probeStatus_.reset();  // its thread reads the task state: it ends first
    stopProbeScanThread();
    closeSharedQueues();
    freeScanBuffers();
    calibrationStore_->release();
    endQuarlApplication();
    releaseMergePipeline();
    Guard guard(mainLock_);
    if (dataFile_) std::fclose(dataFile_);
    dataFile_ = nullptr;
}

void CTaskManager::clearTaskCode() {
    Guard guard(mainLock_);
    taskCode_ = TASK_IDLE;
}

void CTaskManager::startNewTaskLocked(int32_t code) {
    taskCode_ = code;
    ++postEpoch_;
}

int CTaskManager::readRealTime(REALTIME_INFO& record) { return sampler_->getRTData(record); }

int CTaskManager::readRawRecord(REALTIME_RAWINFO& record) { return sampler_->getRealtimeRawData(record); }

uint64_t CTaskManager::sampleMark() { return kernel_ ? kernel_->LatestSample() : 0; }

bool CTaskManager::publishedAfter(uint64_t mark) { return !kernel_ || kernel_->LatestRetrievedSample() > mark + 1; }

int CTaskManager::startEnvironmentThread() { return sampler_->startEnvironmentThread(); }

// The raw record keeps the azimuth at byte 20 and the elevation at byte 24.
int CTaskManager::readRawAngles(float& elevation, float& azimuth) {
    float position[4];
    const int result = sampler_->getRawPosition(position);
    if (result != TVN_OK) return result;
    azimuth = position[1];
    elevation = position[2];
    return TVN_OK;
}

int CTaskManager::readRawPosition(float position[4]) {
    for (int i = 0; i < 4; ++i) position[i] = 0.0f;
    return sampler_ ? sampler_->getRawPosition(position) : TVN_OK;
}

int32_t CTaskManager::readStep(int32_t StepCounters::*counter) {
    Guard guard(mainLock_);
    return steps_.*counter;
}

void CTaskManager::advanceStep(int32_t StepCounters::*counter, int32_t by) {
    Guard guard(mainLock_);
    steps_.*counter += by;
}

void CTaskManager::clearStep(int32_t StepCounters::*counter) {
    Guard guard(mainLock_);
    steps_.*counter = 0;
}

void CTaskManager::recordOutcome(bool success, int32_t result) {
    Guard guard(mainLock_);
    lastSuccess_ = success;
    lastResult_ = result;
}

bool CTaskManager::succeedStep(bool* done, int32_t StepCounters::*counter) {
    *done = true;
    clearStep(counter);
    recordOutcome(true, TVN_OK);
    return true;
}

void CTaskManager::storeStepTick() {
    Guard guard(mainLock_);
    stepTick_ = win32::GetTickCount();
}

uint32_t CTaskManager::sinceStepTick() {
    Guard guard(mainLock_);
    return win32::TickDiff(win32::GetTickCount(), stepTick_);
}

uint32_t CTaskManager::jogTimeout() {
    Guard guard(mainLock_);
    return jogTimeoutMs_;
}

void CTaskManager::setLogger(CLogger* logger) {
    Guard guard(mainLock_);
    logger_ = logger;
}

int CTaskManager::readRealTimeInternal(REALTIMEINFOINTERNAL& record) {
    return sampler_->getRTDataInternal(record);
}

void CTaskManager::setConnectAbortFlag(bool on) {
    Guard guard(mainLock_);
    connectAbort_ = on;
}

void CTaskManager::setCartesianTargetFlag(bool on) {
    Guard guard(mainLock_);
    cartesianTarget_ = on;
}

void CTaskManager::setOffsetCalibActive(bool on) {
    Guard guard(mainLock_);
    offsetCalibActive_ = on;
}

void CTaskManager::setGlobalCompActive(bool on) {
    Guard guard(mainLock_);
    globalCompActive_ = on;
}

bool CTaskManager::isConnected() {
    Guard guard(mainLock_);
    return connected_ && !linkLost();
}

bool CTaskManager::getAccID(int& id) {
    Guard guard(mainLock_);
    id = accessoryId_;
    return true;
}

}  // namespace TVNSVII
