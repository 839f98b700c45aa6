#pragma once
// What the facade tests share: a recorder for the task callback, a parameter folder pointing at
// the simulated controller, a facade connected to a simulated tracker, and peers that pause the
// task thread and read what a post stored.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "PollUntil.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

class CTVNSVIIDeviceTestPeer {
public:
    static CTaskManager* taskManager(CTVNSVIIDevice& d) { return d.taskManager.get(); }
    static int32_t homeMode(CTVNSVIIDevice& d) { return d.homeMode; }
    static CPrmManager* prmManager(CTVNSVIIDevice& d) { return d.prmManager; }
    static CDataSampler* sampler(CTVNSVIIDevice& d) { return d.sampler.get(); }
    static CTvnKV* probeMaths(CTVNSVIIDevice& d) { return d.probe.get(); }
    static win32::Event* taskEvent(CTVNSVIIDevice& d) { return d.taskEvent.get(); }
    static win32::EventHandle taskEventHandle(CTVNSVIIDevice& d) { return d.taskEvent; }
};

// Stops the dispatcher between posts so that the code and record a post stored stay put.
class CTaskManagerTestPeer {
public:
    explicit CTaskManagerTestPeer(CTaskManager& tm) : tm_(tm) {}
    void pauseDispatch() { tm_.run_.store(false); }
    void resumeDispatch() { tm_.run_.store(true); }
    void setHomed(bool on) {
        std::lock_guard<win32::CriticalSection> g(tm_.mainLock_);
        tm_.homing_.homed = on;
    }
    int32_t code() {
        std::lock_guard<win32::CriticalSection> g(tm_.mainLock_);
        return tm_.taskCode_;
    }
    TARGET_EXTENDED jogToTarget() { return tm_.jogToTarget_; }
    JogRecord jogRecord() { return tm_.jogRecord_; }
    STARGET_Cartesian pointToTarget() { return tm_.pointToTarget_; }
    SearchParameters search() { return tm_.searching_.parameters; }
    int32_t homeIndex() { return tm_.homing_.index; }
    uint8_t virtualLevelArgument() { return tm_.virtualLevelArgument_; }

private:
    CTaskManager& tm_;
};

}  // namespace TVNSVII

namespace facadetest {

using TVNSVII::TaskCompletionRecord;

using Recorder = tvntest::CompletionRecorder;
using tvntest::PrmFolder;

// A facade connected to a simulated tracker on its own address (the connect task succeeded).
class ConnectedFacade : public ::testing::Test {
protected:
    void Connect(const std::string& address, uint32_t deviceType = 1, uint32_t serial = 12345,
                 int interfaceFlag = 0) {
        sim::SimulatedController::Options options;
        options.address = address;
        options.ftpPort = 0;
        options.deviceType = deviceType;
        options.serial = serial;
        sim_ = std::make_unique<simtest::SimFixture>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        folder_.WriteSettings(sim_->controller().ftpPort());
        const std::wstring ip(address.begin(), address.end());
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), interfaceFlag, &Recorder::Callback, &recorder_, ip.c_str()), 0);
        TaskCompletionRecord connected;
        ASSERT_TRUE(recorder_.WaitForTask(1, connected));
        ASSERT_EQ(connected.success, 1) << connected.result;
    }
    void TearDown() override { device_.DisConnect(); }

    TVNSVII::CTaskManager& taskManager() { return *TVNSVII::CTVNSVIIDeviceTestPeer::taskManager(device_); }
    // Runs a posting command and waits for its task's record. The previous task's record goes
    // out before its task code clears, so the post waits for the idle task first.
    template <class Command> TaskCompletionRecord RunTask(uint32_t taskCode, Command command) {
        EXPECT_TRUE(tvntest::PollUntil([&] { return taskManager().getCurrentTask() == TVNSVII::TASK_IDLE; }));
        const size_t from = recorder_.Count();
        EXPECT_EQ(command(), 0) << "task " << taskCode;
        TaskCompletionRecord record;
        EXPECT_TRUE(recorder_.WaitForTask(taskCode, record, from)) << "task " << taskCode;
        return record;
    }
    // Puts the tracker in track mode on the nest and waits until its records are ready.
    void TrackUntilReady() {
        const TaskCompletionRecord tracking = RunTask(20, [&] { return device_.SwitchToTrack(); });
        ASSERT_EQ(tracking.success, 1) << tracking.result;
        TVNSVII::REALTIME_INFO rt{};
        ASSERT_TRUE(tvntest::PollUntil([&] { return device_.getRTData(rt) == 0 && rt.notReady == 0; }))
            << "never ready";
    }
    // Connects, tracks the nest and homes on it: homing sets the distance, until then every
    // sample has a distance error.
    void StartHomed(const std::string& address) {
        Connect(address);
        TrackUntilReady();
        const TaskCompletionRecord homed = Run(TVNSVII::TASK_HOME, [&] { return device_.Home(0); });
        ASSERT_EQ(homed.success, 1) << homed.result;
        ASSERT_TRUE(tvntest::PollUntil([&] { return Latest().laserDistanceError == 0; }));
    }
    // The record goes out before the task code clears: a post right after it would be refused.
    template <class Command> TaskCompletionRecord Run(uint32_t taskCode, Command command) {
        EXPECT_TRUE(tvntest::PollUntil([&] { return taskManager().getCurrentTask() == TVNSVII::TASK_IDLE; }));
        return RunTask(taskCode, command);
    }
    TVNSVII::REALTIME_INFO Latest() {
        TVNSVII::REALTIME_INFO rt{};
        device_.getRTData(rt);
        return rt;
    }

    PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    TVNSVII::CTVNSVIIDevice device_;
    Recorder recorder_;
};

}  // namespace facadetest
