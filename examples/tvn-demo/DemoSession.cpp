/*
 * Turns the library's asynchronous task records into blocking steps: a step notes how many records
 * exist, posts its command, then sleeps until a record with its task code appears past that mark.
 * OnTask appends the records under mutex_ and wakes the waiter; records are never removed, so a
 * mark stays valid. Live samples bypass the session object and land in variables shared by the
 * whole process.
 */
#include "DemoSession.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace demo {

namespace {

// Generous: a home on the simulated tracker takes seconds, a real one longer.
constexpr auto kTaskBound = std::chrono::seconds(120);
constexpr auto kIdleBound = std::chrono::seconds(30);  // polled 1 ms apart; a loaded machine is slow
constexpr int kErrorTextCapacity = 256;

// The real-time callback gets no context: the session of the process is kept here.
std::atomic<uint64_t> gSamples{0};
std::mutex gSampleMutex;
TVNSVII::REALTIME_INFO gLatest{};

}  // namespace

std::string Narrow(const std::wstring& text) {
    // The static makes setlocale run once, on the first call; wcrtomb converts by the locale set
    // here.
    static const bool localeSet = std::setlocale(LC_ALL, "") != nullptr;
    (void)localeSet;
    std::string out;
    for (wchar_t c : text) {
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t n = std::wcrtomb(bytes, c, &state);
        if (n == static_cast<size_t>(-1)) out += '?';
        else out.append(bytes, n);
    }
    return out;
}

DemoSession::DemoSession() = default;

// device_ is declared first and so destroyed last, after the mutex and records that OnTask uses;
// disconnecting here happens while they still exist.
DemoSession::~DemoSession() { disconnect(); }

void DemoSession::OnTask(void* record, void* context) {
    auto* self = static_cast<DemoSession*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->records_.push_back(*static_cast<const TVNSVII::TaskCompletionRecord*>(record));
    self->changed_.notify_all();
}

void DemoSession::OnSample(void* record, void*) {
    std::lock_guard<std::mutex> guard(gSampleMutex);
    gLatest = *static_cast<const TVNSVII::REALTIME_INFO*>(record);
    // Counted after the copy and under the lock, so whoever sees a new count gets that sample or a
    // later one from latestSample.
    gSamples.fetch_add(1);
}

uint64_t DemoSession::sampleCount() { return gSamples.load(); }

TVNSVII::REALTIME_INFO DemoSession::latestSample() {
    std::lock_guard<std::mutex> guard(gSampleMutex);
    return gLatest;
}

size_t DemoSession::recordCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_.size();
}

bool DemoSession::reportFailure(const char* what, int code) {
    wchar_t text[kErrorTextCapacity] = {};
    device_.getTVNErrorMessage(text, kErrorTextCapacity, code);
    std::cerr << "tvn-demo: " << what << " failed with code " << code << ": " << Narrow(text) << std::endl;
    return false;
}

bool DemoSession::check(const char* what, int result) { return result == 0 || reportFailure(what, result); }

// `seen` must be taken before the command is posted. With seen = 3, a record stored at index 3
// before the wait begins is found by the first check, while an older one with the same code is
// ignored.
bool DemoSession::awaitTask(const char* what, uint32_t taskCode, size_t seen) {
    std::unique_lock<std::mutex> guard(mutex_);
    std::optional<TVNSVII::TaskCompletionRecord> found;
    const bool arrived = changed_.wait_for(guard, kTaskBound, [&] {
        for (size_t i = seen; i < records_.size(); ++i)
            if (records_[i].taskCode == taskCode) {
                // Copied, because a later push_back may move the vector's elements once the lock
                // is released.
                found = records_[i];
                return true;
            }
        return false;
    });
    guard.unlock();
    if (!arrived) {
        std::cerr << "tvn-demo: " << what << ": no answer from task " << taskCode << " within "
                  << kTaskBound.count() << " s" << std::endl;
        return false;
    }
    // A failed record with result 0 is reported as -1, so a failure never prints code 0.
    if (!found->success) return reportFailure(what, found->result != 0 ? found->result : -1);
    // The task's code returns to 0 just after its record: the next post waits for that.
    const auto idleBy = std::chrono::steady_clock::now() + kIdleBound;
    while (device_.getCurrentTask() != 0 && std::chrono::steady_clock::now() < idleBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool DemoSession::connect(const std::wstring& address, const std::wstring& folder) {
    if (!check("SetRealTimeDataCallBack", device_.SetRealTimeDataCallBack(&DemoSession::OnSample))) return false;
    const size_t seen = recordCount();
    const int posted = device_.Connect(folder.empty() ? nullptr : folder.c_str(), 0, &DemoSession::OnTask, this,
                                       address.c_str());
    connected_ = true;  // a failed attempt is torn down by DisConnect as well
    if (posted != 0) return reportFailure("Connect", posted);
    return awaitTask("Connect", 1, seen);
}

void DemoSession::disconnect() {
    if (!connected_) return;
    // Cleared first, so the destructor does nothing after an explicit disconnect.
    connected_ = false;
    device_.DisConnect();
}

}  // namespace demo
