#pragma once
// The facade's internals shared by its lifecycle sources: one connection attempt, and the hooks
// through which the task manager reports the connect task's outcome.
#include <atomic>
#include <cstdint>

#include "TVNSVII/TVNSVIIDevice.h"
#include "tasks/TaskDeviceHooks.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace TVNSVII {

// Each Connect makes its own attempt: its monitor waits on its own events, so a second Connect
// neither inherits nor closes the handles of the first, and a late outcome of an old attempt
// never reaches a newer one.
struct CTVNSVIIDevice::ConnectionAttempt {
    ApplicationCallback callback = nullptr;
    void* context = nullptr;
    win32::EventHandle failEvent = win32::CreateEvent(true, false);  // ConnFail
    win32::EventHandle doneEvent = win32::CreateEvent(true, false);  // ConnDone
    win32::EventHandle endEvent = win32::CreateEvent(true, false);   // the application disconnected
    win32::EventHandle lostEvent = win32::CreateEvent(true, false);  // the kernel link was lost
    std::atomic<int32_t> failCode{0};
    win32::Thread monitorThread;

    // The first outcome decides the attempt: a late ConnFail after ConnDone (or the reverse)
    // changes nothing.
    enum Outcome : int { kPending, kFailed, kDone };
    std::atomic<int> outcome{kPending};
    bool decide(Outcome decided) {
        int pending = kPending;
        return outcome.compare_exchange_strong(pending, decided);
    }
};

struct CTVNSVIIDevice::TaskHooks final : TaskDeviceHooks {
    explicit TaskHooks(CTVNSVIIDevice& owner) : device(owner) {}
    int ConnDone() override { return device.ConnDone(); }
    void ConnFail(int code) override { device.ConnFail(code); }
    int getAccID(int& id) override;
    // The accessory search found `model`: the facade's setModel (AccessorySetup.cpp).
    int setModel(int32_t model) override;

    CTVNSVIIDevice& device;
};

}  // namespace TVNSVII
