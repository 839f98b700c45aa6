#pragma once
// What the scan path of one task manager holds: the probe working buffers, the point buffer
// and the scan-record ring, the line queue, the probe-scan thread with its stop event and its
// delivery state, the shared queues to the scanner application and the probe-point writer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "TVNSVII/TVNScanRecords.h"
#include "TVNSVII/TVNVectors.h"
#include "scanner/QuarlClient.h"
#include "scanner/ScanLineQueue.h"
#include "scanner/ScanRecordRing.h"
#include "scanner/shm/NamedSemaphore.h"
#include "scanner/shm/SharedQueue.h"
#include "win32/sync.h"

namespace TVNSVII {

struct ProbeScanState {
    explicit ProbeScanState(win32::CriticalSection& ringLock) : ring(ringLock) {}

    static constexpr uint32_t kDeliveryPeriodMs = 8;
    static constexpr uint32_t kSoundEveryLines = 25;
    static constexpr uint32_t kThreadWaitMs = 1;
    static constexpr int32_t kMaxTriggerMisses = 5;
    static constexpr int32_t kFirstKV3Sample = 50;

    // The scanner client's line comes into the point buffer before it is stored in the ring.
    std::unique_ptr<float[][4]> pointBuffer;
    ScanRecordRing ring;
    ScanLineQueue lines;

    // The probe-scan thread (threadMutex: its start and its stops).
    std::mutex threadMutex;
    std::thread thread;
    win32::EventHandle stopEvent;
    // Probe-scan thread only.
    uint32_t lineCounter = 0;
    uint32_t lastDelivery = 0;  // tick count
    int32_t kv3Misses = 0;
    QuarlData merged;
    ScanLine built, delivered;

    std::atomic<QuarlClient*> client{nullptr};

    // Shared queues to the scanner application (sharedLock: their opening and teardown; the
    // writes are from one thread each).
    std::mutex sharedLock;
    std::unique_ptr<sharedqueue::SharedQueue<ScanLine>> scannerData;
    std::unique_ptr<sharedqueue::NamedSemaphore> scannerEvent;
    std::unique_ptr<sharedqueue::SharedQueue<F_VECTOR3>> probeData;
    std::unique_ptr<sharedqueue::NamedSemaphore> probeEvent;
    std::atomic<bool> badIndexLogged{false};

    // The probe-point writer; its stop flag is under the probe-point latch's lock.
    std::mutex writerMutex;
    std::thread writer;
    bool writerStop = false;

    // StopScan may come from the application and the task thread at once.
    std::mutex stopMutex;
};

}  // namespace TVNSVII
