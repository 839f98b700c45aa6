// The probe-point path to the scanner application: a process-wide latch of the newest probe
// point, filled by the probe dynamic collection's callback, and the writer thread that moves it
// into the "ProbeData" queue. Only the newest point survives: points reported faster than the
// writer runs replace each other. Also the opening and closing of both shared queues.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "TVNSVII/TVNVectors.h"
#include "scanner/shm/SharedNames.h"
#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

constexpr auto kWriterWait = std::chrono::milliseconds(1);

// The new-point event is a flag under the latch lock with a condition variable, which the
// writers' stops also wake. Real-time waits: the writer runs beside stepped tests of the
// injected clock and must not move it.
struct ProbePointLatch {
    std::mutex lock;
    std::condition_variable wake;
    F_VECTOR3 newest;
    bool fresh = false;
};

ProbePointLatch& Latch() {
    static ProbePointLatch latch;
    return latch;
}

}  // namespace

void CTaskManager::onProbePoint(void* record, void*) {
    if (!record) return;
    ProbePointLatch& latch = Latch();
    {
        std::lock_guard<std::mutex> guard(latch.lock);
        std::memcpy(latch.newest.v, record, sizeof latch.newest.v);
        latch.fresh = true;
    }
    latch.wake.notify_all();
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
    s.writerStop = false;
    try {
        s.writer = std::thread([this] { ProbePointWriterThreadProc(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CTaskManager::stopProbePointWriter() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.writerMutex);
    if (!s.writer.joinable()) return;
    ProbePointLatch& latch = Latch();
    {
        std::lock_guard<std::mutex> latchGuard(latch.lock);
        s.writerStop = true;
    }
    latch.wake.notify_all();
    s.writer.join();
}

void CTaskManager::ProbePointWriterThreadProc() {
    ProbeScanState& s = *scanPath_;
    ProbePointLatch& latch = Latch();
    std::unique_lock<std::mutex> waiting(latch.lock);
    for (;;) {
        latch.wake.wait_for(waiting, kWriterWait, [&] { return latch.fresh || s.writerStop; });
        if (s.writerStop) return;
        if (!latch.fresh) continue;
        const F_VECTOR3 point = latch.newest;
        latch.fresh = false;
        waiting.unlock();
        {
            std::lock_guard<std::mutex> guard(s.sharedLock);
            if (s.probeData && s.probeData->write(point) == sharedqueue::PushResult::Written && s.probeEvent)
                s.probeEvent->post();
        }
        waiting.lock();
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
