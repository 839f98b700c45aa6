// The probe-point path to the scanner application: a process-wide latch of the newest probe
// point, filled by the probe dynamic collection's callback, and the writer thread that moves it
// into the "ProbeData" queue. Only the newest point survives: points reported faster than the
// writer runs replace each other. Also the opening and closing of both shared queues.
#include <cstring>

#include "TVNSVII/TVNVectors.h"
#include "scanner/shm/SharedNames.h"
#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kWriterWaitMs = 1;

struct ProbePointLatch {
    win32::CriticalSection lock;
    F_VECTOR3 newest;
    win32::EventHandle newPoint = win32::CreateEvent(true, false);
};

ProbePointLatch& Latch() {
    static ProbePointLatch latch;
    return latch;
}

}  // namespace

void CTaskManager::onProbePoint(void* record, void*) {
    if (!record) return;
    ProbePointLatch& latch = Latch();
    std::lock_guard<win32::CriticalSection> guard(latch.lock);
    std::memcpy(latch.newest.v, record, sizeof latch.newest.v);
    latch.newPoint->Set();
}

void CTaskManager::openScannerDataQueue() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.sharedLock);
    // A wrapper that found no queue (the application was not up yet) is tried again.
    if (!s.scannerData || !s.scannerData->hasQueue())
        s.scannerData = std::make_unique<sharedqueue::SharedQueue<ScanLine>>(
            sharedqueue::SharedName(sharedqueue::kScannerSegment).c_str(), sharedqueue::kOpen);
    if (!s.scannerEvent) s.scannerEvent = sharedqueue::NamedSemaphore::open(sharedqueue::SharedName(sharedqueue::kScannerEvent));
}

bool CTaskManager::startProbePointWriter() {
    ProbeScanState& s = *scanPath_;
    {
        std::lock_guard<std::mutex> guard(s.sharedLock);
        if (!s.probeData || !s.probeData->hasQueue())
            s.probeData = std::make_unique<sharedqueue::SharedQueue<F_VECTOR3>>(
                sharedqueue::SharedName(sharedqueue::kProbeSegment).c_str(), sharedqueue::kOpen);
        if (!s.probeEvent) s.probeEvent = sharedqueue::NamedSemaphore::open(sharedqueue::SharedName(sharedqueue::kProbeEvent));
    }
    std::lock_guard<std::mutex> guard(s.writerMutex);
    // One writer only: the queue has a single producer.
    if (s.writer.joinable()) return true;
    s.writerStop = win32::CreateEvent(true, false);
    try {
        s.writer = std::thread([this] { ProbePointWriterThreadProc(); });
    } catch (const std::system_error&) {
        s.writerStop.reset();
        return false;
    }
    return true;
}

void CTaskManager::stopProbePointWriter() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.writerMutex);
    if (!s.writer.joinable()) return;
    s.writerStop->Set();
    s.writer.join();
    s.writerStop.reset();
}

void CTaskManager::ProbePointWriterThreadProc() {
    ProbeScanState& s = *scanPath_;
    ProbePointLatch& latch = Latch();
    const win32::EventHandle stop = s.writerStop;
    for (;;) {
        const uint32_t woken = win32::WaitForMultipleEvents({stop.get(), latch.newPoint.get()}, false, kWriterWaitMs);
        if (woken == win32::WAIT_OBJECT_0) {
            stop->Reset();
            return;
        }
        if (woken != win32::WAIT_OBJECT_0 + 1) continue;
        F_VECTOR3 point;
        {
            std::lock_guard<win32::CriticalSection> guard(latch.lock);
            point = latch.newest;
            latch.newPoint->Reset();
        }
        std::lock_guard<std::mutex> guard(s.sharedLock);
        if (s.probeData && s.probeData->write(point) == sharedqueue::PushResult::Written && s.probeEvent)
            s.probeEvent->post();
    }
}

void CTaskManager::closeSharedQueues() {
    stopProbePointWriter();
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.sharedLock);
    s.scannerData.reset();
    s.probeData.reset();
    s.scannerEvent.reset();
    s.probeEvent.reset();
}

}  // namespace TVNSVII
