/*
 * Records chosen fields of the simulated tracker's samples into tasks that a client sets up over
 * the kernel link. A task is created, given a rate, a field mask and a record count in any order,
 * and then started. From there onSample latches its records until the count is reached, and only
 * then can they be retrieved. The operation handlers and onSample share the task map, so each of
 * them that touches it holds m_ throughout. The handlers keep a pointer to this manager, which
 * must outlive their use by the simulator.
 */
#include "sim/CaptureManager.h"

#include <bit>
#include <cstring>

#include "sim/TrackerSimulator.h"
#include "tck3/KernelRecords.h"

namespace sim {

namespace {

constexpr int32_t kBadArguments = -1;
// The fields in record order: store-mask bit first.
constexpr uint32_t kFieldOrder[] = {0x1,     0x2,      0x8,      0x4,       0x40,      0x80,
                                    0x100,   0x200,    0x400,    0x8000,    0x10000,   0x100000,
                                    0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000};
// Built from the table itself, so a field added there is accepted in store masks without a second
// edit. Without a case in latch it would be stored as 0.0.
constexpr uint32_t kKnownBits = [] {
    uint32_t m = 0;
    for (uint32_t b : kFieldOrder) m |= b;
    return m;
}();

// Narrows to float and copies the bits unchanged, so integers and floats can share one word array:
// 1.0 becomes 0x3F800000.
uint32_t floatWord(double v) {
    const float f = static_cast<float>(v);
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

}  // namespace

// One word per mask bit. This matches what latch appends only because the store-channel handler
// refuses bits outside kKnownBits.
uint32_t CaptureManager::wordsPerRecord(const Task& t) const { return static_cast<uint32_t>(std::popcount(t.mask)); }

// Appends one record in table order, not in bit order: mask 0xD gives time, azimuth (0x8), then
// elevation (0x4), three words. The caller holds m_.
void CaptureManager::latch(Task& t, const TrackerTruth& truth) {
    const bool locked = truth.locked;
    for (uint32_t bit : kFieldOrder) {
        if (!(t.mask & bit)) continue;
        uint32_t w = 0;
        switch (bit) {
        case 0x1: w = truth.timeMs; break;
        case 0x2: w = static_cast<uint32_t>(truth.mode); break;
        case 0x8: w = floatWord(truth.azimuthDeg); break;
        case 0x4: w = floatWord(truth.elevationDeg); break;
        case 0x40: case 0x400000: w = floatWord(locked ? truth.distanceMm : 0.0); break;
        case 0x80: case 0x200: case 0x200000: w = floatWord(locked ? 0.8 : 0.0); break;
        case 0x100000: w = locked ? 0 : 1; break;
        // Fields the simulation has no value for still take a word, which keeps the record width
        // equal to the mask's bit count.
        default: w = floatWord(0.0); break;
        }
        t.words.push_back(w);
    }
    if (++t.records >= t.count) t.state = kStored;
}

void CaptureManager::onSample(const TrackerTruth& truth) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [id, t] : tasks_) {
        if (t.state != kLatching || truth.timeMs < t.nextLatchMs) continue;
        latch(t, truth);
        // Stepping from the due time keeps fractions of a millisecond: at rate 300, latches due at
        // 5003.33 and 5006.67 fall on samples 5004 and 5007, so the average rate holds.
        t.nextLatchMs += 1000.0 / t.rate;
        // A due time that has fallen behind restarts from this sample instead of catching up in a
        // burst. The first latch relies on it: from 0, rate 100 gives 10, which at time 5000
        // becomes 5010.
        if (t.nextLatchMs < truth.timeMs) t.nextLatchMs = truth.timeMs + 1000.0 / t.rate;
    }
}

void CaptureManager::install(TrackerSimulator& simulator) {
    using tck3::Op;
    using tck3::PayloadReader;
    using tck3::PayloadWriter;
    // Reads the leading task id, so it must run before the other arguments are read, and with m_
    // held. Callers read the rest before testing the pointer, so that short arguments answer
    // kBadArguments and an unknown task answers 0.
    auto withTask = [this](PayloadReader& args, uint32_t& id) -> Task* {
        if (!args.get(id)) return nullptr;
        auto it = tasks_.find(id);
        return it == tasks_.end() ? nullptr : &it->second;
    };
    simulator.setOperationHandler(Op::SimInit, [](PayloadReader&, PayloadWriter&) { return 1; });
    simulator.setOperationHandler(Op::SimCreateTask, [this](PayloadReader&, PayloadWriter& out) {
        std::lock_guard<std::mutex> lock(m_);
        // The counter only moves forward, so deleting a task does not free its id for the next
        // one.
        const uint32_t id = nextTask_++;
        tasks_[id] = Task{};
        out.put(id);
        return 1;
    });
    simulator.setOperationHandler(Op::SimSelectTrigEvent, [this, withTask](PayloadReader& args, PayloadWriter&) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0, rate = 0;
        int32_t event = 0;
        Task* t = withTask(args, id);
        if (!args.get(event) || !args.get(rate)) return kBadArguments;
        if (!t || event != kRateEvent || rate < 1 || rate > 1500) return 0;
        t->rate = rate;
        return 1;
    });
    simulator.setOperationHandler(Op::SimSelectStoreChannel, [this, withTask](PayloadReader& args, PayloadWriter&) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0, mask1 = 0, mask2 = 0;
        Task* t = withTask(args, id);
        if (!args.get(mask1) || !args.get(mask2)) return kBadArguments;
        if (!t || mask1 == 0 || (mask1 & ~kKnownBits) || mask2 != 0) return 0;
        t->mask = mask1;
        return 1;
    });
    simulator.setOperationHandler(Op::SimSetNumDataRecordTobeLatched, [this, withTask](PayloadReader& args, PayloadWriter&) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0, count = 0;
        Task* t = withTask(args, id);
        if (!args.get(count)) return kBadArguments;
        if (!t || count < 1 || count > kMaxRecords) return 0;
        t->count = count;
        return 1;
    });
    simulator.setOperationHandler(Op::SimStartTask, [this, withTask](PayloadReader& args, PayloadWriter&) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0;
        Task* t = withTask(args, id);
        if (!t || t->rate == 0 || t->mask == 0 || t->count == 0) return 0;
        t->words.clear();
        // Room for the whole capture is set aside here, so latch does not reallocate while samples
        // arrive. The cast makes the product size_t wide.
        t->words.reserve(static_cast<size_t>(t->count) * wordsPerRecord(*t));
        t->records = 0;
        // Zero makes the next sample due at once, whatever the controller's time is.
        t->nextLatchMs = 0.0;
        t->state = kLatching;
        return 1;
    });
    simulator.setOperationHandler(Op::SimGetTaskStatus, [this, withTask](PayloadReader& args, PayloadWriter& out) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0;
        Task* t = withTask(args, id);
        if (!t) return 0;
        SIMTASK status;
        status.state = t->state;
        status.word = t->records;
        out.put(status);
        return 1;
    });
    simulator.setOperationHandler(Op::SimReportStoredRecordSize, [this, withTask](PayloadReader& args, PayloadWriter& out) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0;
        Task* t = withTask(args, id);
        if (!t) return 0;
        // The answer is a number of records, not bytes, and it is given in any state, so it grows
        // while the task latches.
        out.put(t->records);
        return 1;
    });
    simulator.setOperationHandler(Op::SimRetrieveStoredRecord, [this, withTask](PayloadReader& args, PayloadWriter& out) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0, capacity = 0;
        Task* t = withTask(args, id);
        if (!args.get(capacity)) return kBadArguments;
        if (!t || t->state != kStored) return 0;
        const uint32_t recordBytes = wordsPerRecord(*t) * 4;
        const uint32_t stored = static_cast<uint32_t>(t->words.size() * 4);
        uint32_t n = std::min(stored, capacity);
        // Only whole records go out: with 12-byte records, 120 bytes stored and a capacity of 50,
        // n drops from 50 to 48, four records. The words stay in the task, so another call starts
        // again from the first record.
        if (recordBytes) n -= n % recordBytes;
        out.put(n);
        out.putBytes(t->words.data(), n);
        return 1;
    });
    simulator.setOperationHandler(Op::SimDeleteTask, [this](PayloadReader& args, PayloadWriter&) {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0;
        if (!args.get(id)) return kBadArguments;
        return tasks_.erase(id) ? 1 : 0;
    });
}

}  // namespace sim
