/*
 * Brings a real facade into the connected state for dialog tests, using a simulated controller
 * instead of hardware. A test calls ConnectAt() first, which starts the simulator, writes the
 * probe's parameter file and waits for the connect task to finish. After that it opens windows
 * through the facade and finds them through the test peer, which reads the facade's private
 * members. TearDown() disconnects again.
 */
#pragma once
// A facade connected to the simulated controller holding a KV3 probe (model 331) with its
// nominal parameter file, for the attitude window opened through the facade.
#include <gtest/gtest.h>

#include "AccessorySim.h"
#include "CompletionRecorder.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "dialogs/AttAngle.h"
#include "dialogs/ProbeWirelessStrength.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {
class CTVNSVIIDeviceTestPeer {
public:
    static CAttAngle* attitudeWindow(CTVNSVIIDevice& device) { return device.attitudeWindow.get(); }
    static CProbeWirelessStrength* wireless(CTVNSVIIDevice& device) { return device.wirelessDialog.get(); }
    static CTaskManager* taskManager(CTVNSVIIDevice& device) { return device.taskManager.get(); }
    // The line scanner's model without its scanner link, for the scanner calibration's opener.
    static void setAccessoryModel(CTVNSVIIDevice& device, int32_t model) {
        // Taken because the facade's own threads may be using the model at the same time.
        std::lock_guard<win32::CriticalSection> guard(*device.lock);
        device.accessoryModel = model;
    }
};
}  // namespace TVNSVII

namespace dialogtest {

// Used for both the simulated probe and its parameter file, so that the two belong together.
constexpr int kProbeId = 2727;

class ConnectedKV3 : public ::testing::Test {
protected:
    void ConnectAt(const tvntest::TestAddress& address) {
        // A fatal failure inside a helper only leaves that helper, so it has to be checked for
        // here. Callers of ConnectAt() need the same check.
        ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, address.text, TVNSVII::TVN_PROBE_KV3, kProbeId));
        ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kProbeId, false), 0);
        // TVN_OK here only means that the connect was started. Its outcome arrives through the
        // recorder, so the record's success flag is checked separately below.
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback, &recorder_,
                                  address.wide().c_str()),
                  TVNSVII::TVN_OK);
        TVNSVII::TaskCompletionRecord record;
        ASSERT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, record));
        ASSERT_EQ(record.success, 1) << record.result;
    }
    // Disconnecting here matters because recorder_ is declared after device_ and is destroyed
    // first; a completion arriving after that would reach a dead recorder.
    void TearDown() override { device_.DisConnect(); }
    TVNSVII::CAttAngle* Window() {
        // The window pointer is read under the UI lock, as the window is created and removed on
        // the UI side.
        mfc::UiGuard ui(mfc::UiLock());
        return TVNSVII::CTVNSVIIDeviceTestPeer::attitudeWindow(device_);
    }

    tvntest::PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    TVNSVII::CTVNSVIIDevice device_;
    tvntest::CompletionRecorder recorder_;
};

}  // namespace dialogtest
