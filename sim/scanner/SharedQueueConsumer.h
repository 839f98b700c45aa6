#pragma once
// The simulated scanner application's side of the shared memory: it opens, or makes, the
// "ScannerData" and "ProbeData" segments and their semaphores before it listens, then reads
// both queues on a thread each and journals every element it takes ("shared_line": count,
// line number, direction, first and last point, checksum; "shared_probe_point": x, y, z).
#include <atomic>
#include <memory>
#include <thread>

#include "ScannerJournal.h"
#include "TVNSVII/TVNScanRecords.h"
#include "TVNSVII/TVNVectors.h"
#include "scanner/shm/NamedSemaphore.h"
#include "scanner/shm/SharedQueue.h"

namespace scannersim {

class SharedQueueConsumer {
public:
    explicit SharedQueueConsumer(Journal& journal);
    ~SharedQueueConsumer();
    SharedQueueConsumer(const SharedQueueConsumer&) = delete;
    SharedQueueConsumer& operator=(const SharedQueueConsumer&) = delete;

private:
    void readLines();
    void readProbePoints();

    Journal& journal_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<sharedqueue::SharedQueue<TVNSVII::ScanLine>> lines_;
    std::unique_ptr<sharedqueue::SharedQueue<TVNSVII::F_VECTOR3>> points_;
    std::unique_ptr<sharedqueue::NamedSemaphore> lineEvent_, pointEvent_;
    std::thread lineReader_, pointReader_;
};

}  // namespace scannersim
