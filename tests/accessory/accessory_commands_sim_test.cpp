// The facade's accessory commands against the simulated controller: what they refuse, what they
// arm, and the TTL trigger with and without a tracking sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AccessorySim.h"
#include "CompletionRecorder.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFolder.h"
#include "ScriptedUi.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "sampling/DataCollection.h"
#include "tasks/TaskCodes.h"

namespace TVNSVII {

// Reaches the device's private data collection so that a test can read the trigger stamp.
class CTVNSVIIDeviceTestPeer {
public:
    static CDataCollection& collection(CTVNSVIIDevice& device) { return *device.dataCollection; }
};

}  // namespace TVNSVII

namespace {

using namespace TVNSVII;
using tvntest::CompletionRecorder;
namespace addresses = tvntest::addresses;

constexpr int kAccessoryId = 1234;

// Runs the device against a simulated controller that holds the given accessory. Each test calls
// Connect() first, with an address of its own.
class AccessoryCommands : public ::testing::Test {
protected:
    void Connect(const char* address, uint32_t model) {
        ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, address, model, kAccessoryId));
        // The calibration file must be in the folder before the device connects, since the connect
        // sequence reads it. Other models get none here.
        if (model == TVN_PNT) {
            ASSERT_EQ(prmfile::WriteNominalSensorFile(folder_.path(), kAccessoryId), 0);
        } else if (model == TVN_PROBE_NX2) {
            ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kAccessoryId, true), 0);
        }
        const std::string text(address);
        const std::wstring ip(text.begin(), text.end());
        ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &CompletionRecorder::Callback, &recorder_, ip.c_str()), 0);
        TaskCompletionRecord record;
        // Connect() returning 0 only means that the task was accepted; its outcome arrives through
        // the recorder's callback.
        ASSERT_TRUE(recorder_.WaitForTask(TASK_CONNECT, record));
        ASSERT_EQ(record.success, 1) << record.result;
    }
    // Disconnects while recorder_ still exists. Members are destroyed in reverse order, so
    // recorder_ goes before device_ although the device holds a pointer to it.
    void TearDown() override { device_.DisConnect(); }
    // Counts exact matches, argument included: "StartTTLTrigger 1" and "StartTTLTrigger 0" are
    // separate entries.
    size_t logged(const std::string& line) {
        const auto log = sim_->simulator().operationLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }

    accessorytest::ScriptedUi ui_;
    tvntest::PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    CTVNSVIIDevice device_;
    CompletionRecorder recorder_;
};

TEST_F(AccessoryCommands, WithoutAProbeTheyRefuseAndTheTTLTriggerFollowsTheKernel) {
    Connect(addresses::kAccessoryCommandsIdle.text, TVN_NO_ACCESSORY);
    EXPECT_EQ(device_.TriggerProbe(), TVN_ERR_SINGLE_POINT_MODE_DISABLED);
    EXPECT_EQ(device_.AccMeasure(1000, false), TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(device_.AccInspect(), TVN_ERR_FEATURE_UNSUPPORTED);
    // 499 is refused for its range even though no probe is present, so the range is checked ahead
    // of the accessory.
    EXPECT_EQ(device_.AccScan(499, false, nullptr, nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_FALSE(device_.isScanning());

    EXPECT_EQ(device_.startTTL(), TVN_OK);
    EXPECT_TRUE(device_.isTTLMode());
    // A refused stop leaves the mode on and still forgets the trigger stamp.
    CDataCollection& collection = CTVNSVIIDeviceTestPeer::collection(device_);
    // Makes sure a stamp is set, or the later comparison with UINT32_MAX would prove nothing.
    ASSERT_NE(collection.triggerStamp(), UINT32_MAX);
    // Refuses just the next request. Starting and stopping use the same operation, so this one
    // hits the stop, and the second stopTTL() goes through.
    sim_->simulator().refuseOperation(tck3::Op::StartTTLTrigger, 1);
    EXPECT_EQ(device_.stopTTL(), TVN_ERR_TRIGGER_MODE_702);
    EXPECT_EQ(collection.triggerStamp(), UINT32_MAX);
    EXPECT_TRUE(device_.isTTLMode());
    EXPECT_EQ(device_.stopTTL(), TVN_OK);
    EXPECT_FALSE(device_.isTTLMode());
    // The same refusal now meets a start, which reports 701 where the stop reported 702.
    sim_->simulator().refuseOperation(tck3::Op::StartTTLTrigger, 1);
    EXPECT_EQ(device_.startTTL(), TVN_ERR_TRIGGER_MODE_701);
}

TEST_F(AccessoryCommands, ATrackingSensorLeavesTheTTLTriggerAlone) {
    Connect(addresses::kAccessoryCommandsSensor.text, TVN_PNT);
    // The connect sequence may have logged such requests itself, so the test compares counts
    // before and after instead of expecting zero.
    const size_t before = logged("StartTTLTrigger 1") + logged("StartTTLTrigger 0");
    EXPECT_EQ(device_.startTTL(), TVN_OK);
    EXPECT_EQ(device_.stopTTL(), TVN_OK);
    EXPECT_EQ(logged("StartTTLTrigger 1") + logged("StartTTLTrigger 0"), before);
    // Both calls returned TVN_OK without sending a trigger request, so success alone does not show
    // that the kernel was asked.
    EXPECT_FALSE(device_.isTTLMode());
}

TEST_F(AccessoryCommands, AHeadLedProbeMeasureIsCheckedThenArmed) {
    Connect(addresses::kAccessoryCommandsProbe.text, TVN_PROBE_NX2);
    // 499 and 2001 lie just outside the accepted times, and -1 covers negative input. The range is
    // checked before the virtual level, which is still missing at this point.
    for (int ms : {499, 2001, -1})
        EXPECT_EQ(device_.AccMeasure(ms, false), TVN_ERR_PARAMETER_OUT_OF_RANGE) << ms;
    EXPECT_EQ(device_.AccInspect(), TVN_ERR_FEATURE_UNSUPPORTED);
    // The virtual level is applied but not computed yet.
    EXPECT_EQ(device_.AccMeasure(1000, false), TVN_ERR_VIRTUAL_LEVEL_NOT_DONE);
    // The same AccMeasure call that was just refused succeeds after this, so the level was its
    // last obstacle.
    ASSERT_EQ(device_.applyVirtualLevel(false, false, nullptr), TVN_OK);
    ASSERT_EQ(device_.AccMeasure(1000, false), TVN_OK);
    EXPECT_EQ(device_.getCurrentTask(), TASK_ACC_MEASURE);  // armed: it waits for the probe
    EXPECT_EQ(device_.AccMeasure(500, false), TVN_OK);       // replaces the armed one
    // A scan request also takes the place of an armed measurement; no cancel is needed between
    // them.
    EXPECT_EQ(device_.AccScan(2000, false, nullptr, nullptr), TVN_OK);
    EXPECT_EQ(device_.getCurrentTask(), TASK_ACC_SCAN);
}

}  // namespace
