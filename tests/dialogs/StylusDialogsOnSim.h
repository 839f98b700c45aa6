#pragma once
// The stylus dialogs on a facade connected to the simulated tracker holding a plain probe, with
// plain SMRs in nests beside it: the beam moved between the targets on the control channel, and
// a dialog that the facade runs modally driven by a script on a thread of its own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "AccessorySim.h"
#include "FacadeSupport.h"
#include "PollUntil.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TestAddresses.h"
#include "mfc/Dialog.h"
#include "sim/accessories/AccessoryFactory.h"
#include "sim/accessories/ProbeGeometry.h"
#include "sim/accessories/ReferenceReflectors.h"

namespace dialogsim {

using TVNSVII::REALTIME_INFO;
using TVNSVII::TaskCompletionRecord;

class StylusDialogsOnSim : public facadetest::ConnectedFacade {
protected:
    static constexpr int32_t kProbeId = 4421;
    static constexpr uint32_t kPressMs = 200;

    void ConnectWithProbe(const tvntest::TestAddress& address) {
        ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, address.text, TVNSVII::TVN_PROBE, kProbeId));
        const std::string file = sim::accessories::CalibrationFileName(TVNSVII::TVN_PROBE, kProbeId);
        std::filesystem::copy_file(sim_->folder() / file, folder_.path() / file);
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &facadetest::Recorder::Callback, &recorder_,
                                  address.wide().c_str()),
                  0);
        TaskCompletionRecord connected;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, connected));
        ASSERT_EQ(connected.success, 1) << connected.result;
        const TaskCompletionRecord tracking = RunTask(TVNSVII::TASK_SWITCH_TO_TRACK, [&] { return device_.SwitchToTrack(); });
        ASSERT_EQ(tracking.success, 1) << tracking.result;
        int homed = TVNSVII::TVN_ERR_NOT_READY;
        const size_t from = recorder_.Count();
        ASSERT_TRUE(tvntest::PollUntil([&] { return (homed = device_.Home(0)) != TVNSVII::TVN_ERR_NOT_READY; }));
        ASSERT_EQ(homed, 0);
        TaskCompletionRecord done;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_HOME, done, from));
        ASSERT_EQ(done.success, 1) << done.result;
        ASSERT_TRUE(OnTarget(true));
    }

    // A control line for the accessory and its neighbours ("probe ...", "smr ...", "target ...").
    std::string Sim(const std::string& line) { return sim_->simulator().accessoryCommand(line); }
    static std::string Numbers(const std::array<double, 3>& v) {
        return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
    }
    // The simulator's true stylus tip.
    std::array<double, 3> TrueTip() {
        const sim::SimState s = sim_->simulator().state();
        return s.probeTip ? *s.probeTip : std::array<double, 3>{};
    }
    std::array<double, 3> TrueAttitude() {
        const sim::SimState s = sim_->simulator().state();
        return s.probeAttitude ? *s.probeAttitude : std::array<double, 3>{};
    }

    // The probe's tip brought to `nest` at `attitude` by a straight move of its reflector over
    // `ms`, with `stylus` the simulator's stylus offset; true once it is there.
    bool TipTo(const std::array<double, 3>& nest, const std::array<double, 3>& attitude,
               const std::array<double, 3>& stylus, uint32_t ms) {
        namespace acc = sim::accessories;
        const acc::Vec3 arm = acc::Apply(acc::RotationFromAngles({attitude[0], attitude[1], attitude[2]}),
                                         {stylus[0], stylus[1], stylus[2]});
        const sim::SphericalPoint to = acc::SphericalOf({nest[0] - arm[0], nest[1] - arm[1], nest[2] - arm[2]});
        if (Sim("probe move " + Numbers({to.azimuthDeg, to.elevationDeg, to.distanceMm}) + " " + Numbers(attitude) +
                " " + std::to_string(ms)) != "ok")
            return false;
        return tvntest::PollUntil([&] {
            const std::array<double, 3> tip = TrueTip();
            return std::hypot(tip[0] - nest[0], tip[1] - nest[1], tip[2] - nest[2]) < 1e-3;
        });
    }
    // Presses the probe button and lets it go: the dialogs take a press once it is let go.
    void ClickProbeButton(uint32_t heldMs = kPressMs) {
        Sim("probe button press");
        PassSimulatorTime(heldMs);
        Sim("probe button release");
    }
    // Until no task code is set (a calibration dialog's own flags aside): the last task's record
    // goes out before its code clears, and a post meanwhile is refused.
    bool TaskCodeClear() {
        TVNSVII::CTaskManagerTestPeer peer(taskManager());
        return tvntest::PollUntil([&] { return peer.code() == TVNSVII::TASK_IDLE; });
    }
    // Until the simulator's clock has moved on by `ms`.
    void PassSimulatorTime(uint32_t ms) {
        const uint32_t from = sim_->simulator().state().timeMs;
        EXPECT_TRUE(tvntest::PollUntil([&] { return sim_->simulator().state().timeMs - from > ms; }));
    }
    // Tracking on the probe (or on an SMR), the distance clear.
    bool OnTarget(bool probe) {
        return tvntest::PollUntil([&] {
            const REALTIME_INFO rt = Latest();
            return rt.notReady == 0 && rt.operationMode == TVNSVII::TCK_MODE_TRACK && rt.laserPathError == 0 &&
                   rt.laserDistanceError == 0 && (rt.laserLockOnKV == 1) == probe;
        });
    }
    // Moves the beam to `target` ("smr <n>" or "probe"); taken off the probe it breaks, and the
    // distance is reset on the new target then. "" when it is tracked there.
    std::string MoveBeam(const std::string& target) {
        const bool offTheProbe = Latest().laserLockOnKV == 1;
        if (const std::string r = Sim("target " + target); r != "ok") return "target " + target + ": " + r;
        constexpr double kMoveMs = sim::accessories::ReferenceReflectors::kBreakMs +
                                   sim::accessories::ReferenceReflectors::kCarryMs + 100.0;
        PassSimulatorTime(uint32_t(kMoveMs));
        if (!tvntest::PollUntil([&] {
                const REALTIME_INFO rt = Latest();
                return rt.laserPathError == 0 && rt.operationMode == TVNSVII::TCK_MODE_TRACK;
            }))
            return "not tracking after the move";
        if (offTheProbe) {
            const TaskCompletionRecord reset = RunTask(TVNSVII::TASK_ADM_RESET, [&] { return device_.ADMReset(); });
            if (reset.success != 1) return "ADM reset: " + std::to_string(reset.result);
        }
        return OnTarget(target == "probe") ? "" : "not tracking the " + target;
    }

    // Runs `open` (which shows a modal dialog on this thread) while `script` works on the dialog
    // from a thread of its own; the modal loop idles with the UI lock released. The script takes
    // the lock around each touch through At(), which answers false once the dialog is gone. The
    // dialog ends itself, or is cancelled when the script ended without ending it. `open`'s result.
    template <class Dialog>
    int RunScripted(const std::function<int()>& open, const std::function<void(Dialog*&)>& script) {
        std::atomic<Dialog*> shown{nullptr};
        std::atomic<bool> scriptEnded{false};
        mfc::SetModalDriver([&](mfc::CDialog& d) {
            if (auto* dialog = dynamic_cast<Dialog*>(&d)) shown.store(dialog);
            if (scriptEnded.load()) return false;
            const int levels = mfc::UiLock().releaseAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mfc::UiLock().reacquire(levels);
            return true;
        });
        std::thread worker([&] {
            EXPECT_TRUE(tvntest::PollUntil([&] { return shown.load() != nullptr; }));
            Dialog* dialog = shown.load();
            if (dialog) script(dialog);
            scriptEnded.store(true);
        });
        const int result = open();
        scriptEnded.store(true);
        worker.join();
        mfc::SetModalDriver(nullptr);
        return result;
    }
    // Runs `touch` on the dialog under the UI lock; false when the dialog is gone.
    template <class Dialog, class Touch> static bool At(Dialog* dialog, Touch touch) {
        mfc::UiGuard guard(mfc::UiLock());
        if (mfc::FromHandle(dialog) == nullptr) return false;
        touch(*dialog);
        return true;
    }
    // Until `holds` is true of the dialog (under the UI lock), generously bounded.
    template <class Dialog, class Holds> static bool Until(Dialog* dialog, Holds holds, uint32_t boundMs = 60000) {
        return tvntest::PollUntil(
            [&] {
                bool held = false;
                return !At(dialog, [&](Dialog& d) { held = holds(d); }) || held;
            },
            boundMs);
    }
};

}  // namespace dialogsim
