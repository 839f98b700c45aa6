#pragma once
// A sampler wired to a scripted kernel, as the connection set-up wires it, and a recorder for
// the real-time callback (a plain function without context, so one recorder per process).
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeKernel.h"
#include "PollUntil.h"
#include "TVNSVII/RealTimeRecords.h"
#include "device/LedStateHolders.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "scanner/BlockingQueue.h"
#include "win32/sync.h"

namespace samplertest {

// What the callback saw: every record it was given, and whether the second argument was null.
class CallbackRecorder {
public:
    static CallbackRecorder*& current() {
        static CallbackRecorder* r = nullptr;
        return r;
    }
    static void Callback(void* record, void* context) {
        if (CallbackRecorder* r = current()) r->take(*static_cast<const TVNSVII::REALTIME_INFO*>(record), context);
    }

    CallbackRecorder() { current() = this; }
    ~CallbackRecorder() { current() = nullptr; }

    // Wakes waitFor once `count` records have arrived in all.
    bool waitFor(size_t count, uint32_t boundMs = 10000) {
        {
            std::lock_guard<std::mutex> g(m_);
            target_ = count;
            if (records_.size() >= count) return true;
            reached_->Reset();
        }
        reached_->Wait(boundMs);
        std::lock_guard<std::mutex> g(m_);
        return records_.size() >= count;
    }
    std::vector<TVNSVII::REALTIME_INFO> records() const {
        std::lock_guard<std::mutex> g(m_);
        return records_;
    }
    std::vector<TVNSVII::REALTIME_INFO> recordsFrom(size_t first) const {
        std::lock_guard<std::mutex> g(m_);
        if (first >= records_.size()) return {};
        return {records_.begin() + std::ptrdiff_t(first), records_.end()};
    }
    size_t size() const {
        std::lock_guard<std::mutex> g(m_);
        return records_.size();
    }
    bool allContextsNull() const { return contextsNull_.load(); }
    // Runs on the sampling thread inside the callback, after the record was stored.
    std::function<void(const TVNSVII::REALTIME_INFO&)> onRecord;

private:
    void take(const TVNSVII::REALTIME_INFO& record, void* context) {
        if (context) contextsNull_ = false;
        if (onRecord) onRecord(record);
        std::lock_guard<std::mutex> g(m_);
        records_.push_back(record);
        if (records_.size() >= target_) reached_->Set();
    }

    mutable std::mutex m_;
    std::vector<TVNSVII::REALTIME_INFO> records_;
    size_t target_ = SIZE_MAX;
    win32::EventHandle reached_ = win32::CreateEvent(true, false);
    std::atomic<bool> contextsNull_{true};
};

inline uint32_t NextSerial() {
    static std::atomic<uint32_t> serial{61000};
    return serial++;
}

struct SamplerHarness {
    explicit SamplerHarness(int family = 2)
        : serial(NextSerial()), kernel(serial),
          event(win32::CreateNamedEvent(L"Event" + std::to_wstring(serial), true, false)),
          led(&kernel), probeLed(&kernel) {
        sampler.createTrackerModel(family);
    }
    ~SamplerHarness() { sampler.stopThreads(); }

    int initialize(TVNSVII::ApplicationCallback callback = &CallbackRecorder::Callback) {
        return sampler.Initialize(event, &kernel, &led, &collection, &probeLed, &triggers, nullptr, callback);
    }

    // A tracking frame whose directly copied fields all carry the stamp.
    static TCKRTDATA Frame(uint32_t stamp) {
        TCKRTDATA f;
        f.timeStamp = stamp;
        f.operationMode = 2;
        f.admFrequency = stamp;
        f.value232 = float(stamp);
        f.value236 = float(stamp);
        return f;
    }

    uint32_t serial;
    tvntest::FakeKernel kernel;
    win32::EventHandle event;
    TVNSVII::LedStateHolder led;
    TVNSVII::ProbeLedStateHolder probeLed;
    TVNSVII::CDataCollection collection;
    TVNSVII::ScannerTriggerQueue triggers;  // unbounded: the sampler bounds what it adds
    TVNSVII::CDataSampler sampler;
};

using tvntest::PollUntil;

}  // namespace samplertest
