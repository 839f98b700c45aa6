#pragma once
// The controller-side capture manager of the simulated tracker: the Sim* operations of the
// kernel link (S_SIMMGRLEVEL0), served through TrackerSimulator::setOperationHandler.
//
// A task is created (state 0), given its trigger event, store mask and record count, and
// started: it latches (state 1) one record per trigger event and, once the count is reached,
// holds them (state 3) until retrieved, restarted or deleted. Event 2 latches `rate` records
// per second of controller time (1..1500). Any other event is refused.
//
// A record is one 32-bit word per set bit of the store mask, packed in this order, so that a
// library capture of mode 1 yields the words its mode 10 gives for the same library mask:
//   0x1 time stamp (integer)      0x2 operating mode (integer)   0x8 azimuth, 0x4 elevation
//   0x40 laser distance           0x80 laser intensity           0x100 photo X
//   0x200 laser intensity         0x400 photo Y                  0x8000 level X
//   0x10000 optical reference (1.0 or 0.0)   0x100000 distance error (integer 0 or 1)
//   0x200000 ADM intensity        0x400000 ADM distance          0x800000..0x4000000 ADM status (0)
// Angles in degrees, distances in millimetres, as floats; fields the simulator does not
// model (photo, level) are 0.0. Other mask bits are refused.
//
// RetrieveStoredRecord hands out the stored records, never more bytes than the capacity the
// caller gives (whole records only); ReportStoredRecordSize answers the number of records
// stored. A task holds at most kMaxRecords records.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/SimState.h"

namespace sim {

class TrackerSimulator;

class CaptureManager {
public:
    static constexpr uint32_t kMaxRecords = 100000;
    static constexpr int32_t kRateEvent = 2;
    enum State : uint32_t { kCreated = 0, kLatching = 1, kStored = 3 };

    // Registers the handlers of the Sim* operations on `simulator`.
    void install(TrackerSimulator& simulator);
    // One sample of the simulated tracker (its truth), on the sampling thread.
    void onSample(const TrackerTruth& truth);

private:
    struct Task {
        uint32_t state = kCreated;
        uint32_t rate = 0;
        uint32_t mask = 0;
        uint32_t count = 0;
        double nextLatchMs = 0.0;
        std::vector<uint32_t> words;
        uint32_t records = 0;
    };
    uint32_t wordsPerRecord(const Task& t) const;
    void latch(Task& t, const TrackerTruth& truth);

    std::mutex m_;
    std::map<uint32_t, Task> tasks_;
    uint32_t nextTask_ = 1;
};

}  // namespace sim
