// The controller's maintenance members: before a connection, and against the simulated
// controller (127.0.24.x): uploads that reach the served files, gains and servo blocks that
// reach the controller, and the retry bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "AccessorySim.h"
#include "FacadeSupport.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "ScriptedUi.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/PrmManager.h"
#include "TestAddresses.h"
#include "tck3/LinkProtocol.h"

namespace {

using namespace TVNSVII;
namespace fs = std::filesystem;
using tvntest::addresses::kMaintenanceAdm;
using tvntest::addresses::kMaintenanceEntries;
using tvntest::addresses::kMaintenanceUploads;

// Checks the controller's maintenance calls from both ends: by what a call answers, and by what
// then stands in the local folder, in the simulator's served folder or in its service state. File
// changes are made in the local copy and reach the served one by upload, so most file checks
// compare the two byte for byte through Bytes, which gives an empty string for a file it cannot
// open. Retry bounds are found by having the simulator refuse a set number of requests. The
// connected tests need Connect first, since the controller works through the fixture's device.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ControllerMaintenanceUnconnected, EveryMemberAnswersItsNotConnectedCode) {
    CTVNSVIIDevice device;
    // A controller with no device at all must answer just as one whose device is not connected, so
    // neither case may reach through the pointer unchecked.
    for (CDevController controller : {CDevController(&device), CDevController(nullptr)}) {
        float x = 7, y = 8, i = 9;
        EXPECT_FALSE(controller.GetGainParams(x, y, i));
        // A failed read leaves the outputs as the caller set them.
        EXPECT_TRUE(x == 7 && y == 8 && i == 9);
        EXPECT_FALSE(controller.SetGainParams(1, 1, 1));
        EXPECT_FALSE(controller.UpdatePsdGainParamsInIniFile({{1, 1, 1}}));
        EXPECT_FALSE(controller.GeneratePsdGainReportFile({}, {}, {}, {}, 0));  // no working folder
        bool done = false, present = false;
        float offset = 0;
        int result = 0;
        EXPECT_FALSE(controller.AdmBBCalibration(done, false, offset, result, 0));
        PIDBLK blocks[CDevController::kServoBlocksPerKind];
        float params[CDevController::kAdmDistValues] = {};
        bool on[4] = {};
        uint32_t intervals[4] = {};
        char data[2] = {'a', 'b'};
        // Building the table calls nothing; each lambda works on the locals above by reference
        // when the loop runs it. The expected code is a column of its own because AdmFlyPurge and
        // AdmFlyDisable answer device not detected where the others answer not initialized.
        const struct {
            const char* member;
            std::function<int()> call;
            int expected;
        } cases[] = {
            {"parsePRMFile", [&] { return controller.parsePRMFile(); }, TVN_ERR_NOT_INITIALIZED},
            {"uploadPRMFile", [&] { return controller.uploadPRMFile(); }, TVN_ERR_NOT_INITIALIZED},
            {"GetSystemParams", [&] { return controller.GetSystemParams(blocks, 1); }, TVN_ERR_NOT_INITIALIZED},
            {"SetSystemParams", [&] { return controller.SetSystemParams(blocks, 1); }, TVN_ERR_NOT_INITIALIZED},
            {"call_InitADM", [&] { return controller.call_InitADM(); }, TVN_ERR_NOT_INITIALIZED},
            {"getABCOffset", [&] { return controller.getABCOffset(offset); }, TVN_ERR_NOT_INITIALIZED},
            {"instanceABCfromPrm", [&] { return controller.instanceABCfromPrm(params); }, TVN_ERR_NOT_INITIALIZED},
            {"updateAdmUserParam", [&] { return controller.updateAdmUserParam(params); }, TVN_ERR_NOT_INITIALIZED},
            {"getADMDistParam", [&] { return controller.getADMDistParam(params); }, TVN_ERR_NOT_INITIALIZED},
            {"isADMSplineFilePresent", [&] { return controller.isADMSplineFilePresent(present); }, TVN_ERR_NOT_INITIALIZED},
            {"AdmBirdbathCalibSwitch", [&] { return controller.AdmBirdbathCalibSwitch(true); }, TVN_ERR_NOT_INITIALIZED},
            {"AdmFlyPurge", [&] { return controller.AdmFlyPurge(); }, TVN_ERR_DEVICE_NOT_DETECTED},
            {"AdmFlyDisable", [&] { return controller.AdmFlyDisable(1); }, TVN_ERR_DEVICE_NOT_DETECTED},
            {"collectAll", [&] { return controller.collectAll(on, intervals); }, TVN_ERR_NOT_INITIALIZED},
            {"collectTckRawData", [&] { return controller.collectTckRawData(true, 10); }, TVN_ERR_NOT_INITIALIZED},
            {"collectADMRawData", [&] { return controller.collectADMRawData(true); }, TVN_ERR_NOT_INITIALIZED},
            {"setKalmanFilterDiscardNumber", [&] { return controller.setKalmanFilterDiscardNumber(3); }, TVN_ERR_NOT_INITIALIZED},
            {"displayAttitudes", [&] { return controller.displayAttitudes(); }, TVN_ERR_NOT_INITIALIZED},
            {"openKVGlbDlg", [&] { return controller.openKVGlbDlg(); }, TVN_ERR_NOT_INITIALIZED},
            {"openQLCalibDlg", [&] { return controller.openQLCalibDlg(); }, TVN_ERR_NOT_INITIALIZED},
            {"openOrdellDlg", [&] { return controller.openOrdellDlg(); }, TVN_ERR_NOT_INITIALIZED},
            {"XbeeComm", [&] { return controller.XbeeComm(data, 2); }, TVN_ERR_NOT_INITIALIZED},
            {"nexilBeepTest", [&] { return controller.nexilBeepTest(); }, TVN_ERR_NOT_INITIALIZED},
            {"nexilLEDTest", [&] { return controller.nexilLEDTest(7); }, TVN_ERR_NOT_INITIALIZED},
        };
        for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.member;
        controller.setADMCalibrationSwitch(true);  // harmless without a connection
    }
}

// Adds a controller on the fixture's device and short ways to both copies of a file: served()
// looks in the simulator's folder, which plays the controller's disk, and local() in the device's
// working folder.
class ControllerMaintenance : public facadetest::ConnectedFacade {
protected:
    // The pointer is dereferenced unchecked, so use this only once the device has its parameter
    // manager, as after Connect.
    CPrmManager& prm() { return *CTVNSVIIDeviceTestPeer::prmManager(device_); }
    fs::path served(const std::string& name) const { return sim_->folder() / name; }
    fs::path local(const std::string& name) const { return folder_.path() / name; }
    // Returns a copy, so a stored result does not follow later calls; ask again after each
    // operation whose effect is to be checked.
    sim::ControllerServiceState service() { return sim_->simulator().state().service; }
    // Makes the simulator refuse the next requests of one operation. A new count replaces what is
    // left of the old one, so 0 ends the refusals.
    void refuse(tck3::Op op, uint32_t times) { sim_->simulator().refuseOperation(op, times); }

    // Built before the test body connects; it keeps the device's address and finds the connection
    // through it later.
    CDevController controller_{&device_};
};

TEST_F(ControllerMaintenance, UploadsReachTheServedFilesAndAStoppedServerChangesNothing) {
    Connect(kMaintenanceUploads.text);
    const std::string prmName = "12345.prm";

    // The bird-bath update rewrites the parameter file and puts it back, verified.
    ASSERT_EQ(prm().setBirdbathCalibUpdateFlag(true), TVN_OK);
    // The served bytes from before the update are the baseline. The local file must differ from
    // them and the served file must then match the local one, so an update that wrote nothing
    // cannot pass.
    const std::string before = Bytes(served(prmName));
    ASSERT_EQ(device_.updateBirdBathCalib(0.5f, 1), TVN_OK);
    EXPECT_NE(Bytes(local(prmName)), before);
    EXPECT_EQ(Bytes(served(prmName)), Bytes(local(prmName)));
    // The backup copies must be gone from both sides once the upload has been verified.
    EXPECT_FALSE(fs::exists(served(prmName + "_bak")));
    EXPECT_FALSE(fs::exists(local(prmName + "_bak")));

    // A parameter-only servo kind changes the local file; the upload carries it over.
    PIDBLK blocks[CDevController::kServoBlocksPerKind] = {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}};
    ASSERT_EQ(controller_.SetSystemParams(blocks, 6), TVN_OK);
    // The two copies must differ at this point, or their equality after the upload would prove
    // nothing.
    EXPECT_NE(Bytes(local(prmName)), Bytes(served(prmName)));
    ASSERT_EQ(controller_.uploadPRMFile(), TVN_OK);
    EXPECT_EQ(Bytes(served(prmName)), Bytes(local(prmName)));

    // The gains go into the settings file, which reaches the controller whole.
    ASSERT_TRUE(controller_.UpdatePsdGainParamsInIniFile({{0.8f, 0.9f, 1.1f}}));
    EXPECT_EQ(Bytes(served("ralvoon.ini")), Bytes(local("ralvoon.ini")));
    EXPECT_FALSE(fs::exists(local("bak")));
    // A separate manager reads the served folder afresh, so the gains are checked as they stand in
    // the file and not as the device remembers them.
    CPrmManager reader;
    ASSERT_EQ(reader.ReadNewIniFile(sim_->folder()), TVN_OK);
    F_VECTOR3 gains;
    ASSERT_EQ(reader.GetPsdGainParams(gains), TVN_OK);
    EXPECT_EQ(gains.v[0], 0.8f);
    EXPECT_EQ(gains.v[1], 0.9f);
    EXPECT_EQ(gains.v[2], 1.1f);
    EXPECT_EQ(controller_.parsePRMFile(), TVN_OK);

    // With the controller's FTP server gone, both uploads fail and the served files stay.
    sim_->simulator().stopFtp();
    // Kind 7 is saved in the local file only, so it succeeds without the server and gives the
    // upload below a change to carry.
    ASSERT_EQ(controller_.SetSystemParams(blocks, 7), TVN_OK);
    const std::string servedPrm = Bytes(served(prmName)), servedIni = Bytes(served("ralvoon.ini"));
    EXPECT_EQ(controller_.uploadPRMFile(), TVN_ERR_FTP_LOGIN);
    // The two entries report the same trouble differently: uploadPRMFile gives the login code,
    // this one only false.
    EXPECT_FALSE(controller_.UpdatePsdGainParamsInIniFile({{0.7f, 0.7f, 0.7f}}));
    EXPECT_EQ(Bytes(served(prmName)), servedPrm);
    EXPECT_EQ(Bytes(served("ralvoon.ini")), servedIni);
    // The local backup has to disappear after a failed upload too, not just after the good one
    // above.
    EXPECT_FALSE(fs::exists(local("bak")));
}

TEST_F(ControllerMaintenance, GainsServoBlocksLogsAndTestsReachTheController) {
    Connect(kMaintenanceEntries.text);

    // Six tries: five refusals are sat out, a sixth is not (the outputs then stay).
    ASSERT_TRUE(controller_.SetGainParams(0.75f, 1.25f, 1.5f));
    EXPECT_EQ(service().gains.v[1], 1.25f);
    float x = 0, y = 0, i = 0;
    refuse(tck3::Op::GetGainParams, 5);
    ASSERT_TRUE(controller_.GetGainParams(x, y, i));
    EXPECT_TRUE(x == 0.75f && y == 1.25f && i == 1.5f);
    // The outputs get a value the controller does not hold, so a failed call that still wrote to
    // them would show.
    x = y = i = -1;
    // Six refusals match the six tries, so the count is used up when the call gives up and no
    // refusal is left over for later requests.
    refuse(tck3::Op::GetGainParams, 6);
    EXPECT_FALSE(controller_.GetGainParams(x, y, i));
    EXPECT_TRUE(x == -1 && y == -1 && i == -1);
    refuse(tck3::Op::SetGainParams, 5);
    EXPECT_TRUE(controller_.SetGainParams(1, 1, 1));
    refuse(tck3::Op::SetGainParams, 6);
    EXPECT_FALSE(controller_.SetGainParams(2, 2, 2));
    // The gains in force are those of the last accepted call, 1, and not the refused 2.
    EXPECT_EQ(service().gains.v[0], 1.0f);

    // Kinds 1..4 and 9..12 reach their servo loop before they are saved; 5..8 are only saved.
    PIDBLK blocks[CDevController::kServoBlocksPerKind] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    ASSERT_EQ(controller_.SetSystemParams(blocks, 1), TVN_OK);
    ASSERT_EQ(controller_.SetSystemParams(blocks, 6), TVN_OK);
    // This copy is taken after both calls, so it can show kind 1 with its two blocks and, at the
    // same time, no entry for kind 6.
    const auto servo = service().servoBlocks;
    ASSERT_EQ(servo.count(1), 1u);
    EXPECT_EQ(servo.at(1).size(), 2u);
    // The last value of the second block is compared, so a transfer cut short would be noticed.
    EXPECT_EQ(servo.at(1)[1].limitRange, 12.0f);
    EXPECT_EQ(servo.count(6), 0u);
    PIDBLK read[CDevController::kServoBlocksPerKind];
    ASSERT_EQ(controller_.GetSystemParams(read, 6), TVN_OK);
    EXPECT_EQ(read[1].kp, 7.0f);
    // A refusal, a bad value or kind and a null array save nothing.
    refuse(tck3::Op::SetServoLoopParams, 1);
    // One refusal is enough to fail: unlike the gains, the servo write is not tried again. Kind 2
    // then reads back as 0, because saving comes only after the controller has accepted the
    // blocks.
    EXPECT_EQ(controller_.SetSystemParams(blocks, 2), TVN_ERR_TIMED_OUT);
    ASSERT_EQ(controller_.GetSystemParams(read, 2), TVN_OK);
    EXPECT_EQ(read[0].kp, 0.0f);
    // Just the second block is bad. That kind 3 has no entry afterwards shows that the values are
    // checked before anything is sent, not block by block on the way.
    PIDBLK bad[CDevController::kServoBlocksPerKind] = {blocks[0], blocks[1]};
    bad[1].kd = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(controller_.SetSystemParams(bad, 3), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // Kinds run from 1 to 12, so 13 is the first one past the end.
    EXPECT_EQ(controller_.SetSystemParams(blocks, 13), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(controller_.SetSystemParams(nullptr, 1), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(controller_.GetSystemParams(nullptr, 1), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(service().servoBlocks.count(3), 0u);

    // collectAll's third entry is the task manager's log, its fourth the controller's own.
    bool on[4] = {false, false, true, true};
    // Only the fourth interval is set, so the 40 ms found in the kernel log must have come from
    // the same place as its switch.
    uint32_t intervals[4] = {0, 0, 0, 40};
    ASSERT_EQ(controller_.collectAll(on, intervals), TVN_OK);
    EXPECT_TRUE(service().kernelLog);
    EXPECT_EQ(service().kernelLogIntervalMs, 40u);
    // A search from the end that may only start at position 0 matches names beginning with the
    // prefix, and each match adds 1. Exactly one file means that the task log was opened once.
    int taskLogs = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        taskLogs += entry.path().filename().string().rfind("TotalComp25Hz_", 0) == 0;
    EXPECT_EQ(taskLogs, 1);
    ASSERT_EQ(controller_.collectTaskManagerData(false, 0), TVN_OK);
    // The raw data member is the one that stops the kernel log, which collectAll started through
    // its fourth switch.
    ASSERT_EQ(controller_.collectTckRawData(false, 0), TVN_OK);
    EXPECT_FALSE(service().kernelLog);
    EXPECT_EQ(controller_.collectAll(nullptr, intervals), TVN_ERR_PARAMETER_INVALID);

    // Bounded retries: 21 tries 10 ms apart, 400 ms of beeps.
    refuse(tck3::Op::StopScan, 20);
    // With 20 refusals the 21st try gets through, after 20 pauses of 10 ms or about 200 ms; with
    // 21 every try is used up and the call times out.
    EXPECT_EQ(controller_.AdmFlyDisable(1), TVN_OK);
    refuse(tck3::Op::StopScan, 21);
    EXPECT_EQ(controller_.AdmFlyDisable(1), TVN_ERR_TIMED_OUT);
    refuse(tck3::Op::StopScan, 0);
    EXPECT_EQ(controller_.AdmFlyDisable(9), TVN_OK);
    // Far more refusals than 400 ms of tries can use, so the call ends by time and not by count.
    // The rest must be cleared with 0, or the next beep test would fail as well.
    refuse(tck3::Op::ProbeDataCollectDoneBeepCmd, 100000);
    EXPECT_EQ(controller_.nexilBeepTest(), TVN_ERR_TIMED_OUT);
    refuse(tck3::Op::ProbeDataCollectDoneBeepCmd, 0);
    EXPECT_EQ(controller_.nexilBeepTest(), TVN_OK);

    // Dialog entries stop at their checks: no probe, no scanner.
    EXPECT_EQ(controller_.openKVGlbDlg(), TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(controller_.openQLCalibDlg(), TVN_ERR_SCANNER_NOT_DETECTED);
    EXPECT_EQ(controller_.openOrdellDlg(), TVN_ERR_FEATURE_UNSUPPORTED);
    char data[2] = {'o', 'k'};
    EXPECT_EQ(controller_.XbeeComm(data, 2), 1);  // the kernel's answer: sent
    EXPECT_EQ(controller_.XbeeComm(nullptr, 2), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(controller_.setKalmanFilterDiscardNumber(3), TVN_OK);

    // The report lands in the working folder under the tracker's id.
    ASSERT_TRUE(controller_.GeneratePsdGainReportFile({{0.5f, 0.5f}}, {{1, 2, 3, 4}}, {{1, 1, 1}}, {{1, 1, 1}}, 1));
    EXPECT_NE(Bytes(local("PSDGAINCorrectionReport_12345.txt")).find("SVII Tracker id: [12345]\n"), std::string::npos);
}

TEST_F(ControllerMaintenance, DistanceMeterParametersPassThroughTheParameterFile) {
    Connect(kMaintenanceAdm.text);
    float user[4] = {};
    ASSERT_EQ(controller_.getAdmUserParam(user), TVN_OK);
    EXPECT_EQ(user[1], 1.0f);  // the nominal scale
    // The scale keeps its nominal 1 while the first and last values change; those two are the ones
    // compared after reading back.
    float changed[4] = {0.25f, 1.0f, 0.0f, 0.5f};
    ASSERT_EQ(controller_.updateAdmUserParam(changed), TVN_OK);
    ASSERT_EQ(controller_.getAdmUserParam(user), TVN_OK);
    EXPECT_TRUE(user[0] == 0.25f && user[3] == 0.5f);
    EXPECT_EQ(controller_.instanceABCfromPrm(changed), TVN_OK);
    // The same null gets different codes: out of range here, invalid parameter from the two calls
    // below.
    EXPECT_EQ(controller_.updateAdmUserParam(nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(controller_.getAdmUserParam(nullptr), TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(controller_.instanceABCfromPrm(nullptr), TVN_ERR_PARAMETER_INVALID);

    float dist[CDevController::kAdmDistValues] = {};
    // A value other than the nominal 0, so a read that left the array alone would be noticed.
    dist[3] = -1.0f;
    ASSERT_EQ(controller_.getADMDistParam(dist), TVN_OK);
    EXPECT_EQ(dist[3], 0.0f);  // four nominal values, all 0
    dist[3] = 4.5f;
    ASSERT_EQ(controller_.updateADMDistParam(dist), TVN_OK);
    // Cleared first, so that the 4.5 below has to come from the parameter file and not from the
    // array just written.
    dist[3] = 0.0f;
    ASSERT_EQ(controller_.getADMDistParam(dist), TVN_OK);
    EXPECT_EQ(dist[3], 4.5f);
    EXPECT_EQ(controller_.updateADMDistParam(nullptr), TVN_ERR_PARAMETER_INVALID);

    bool present = true;
    // The question itself must succeed whether or not the file is there; the value of present is
    // not checked.
    EXPECT_EQ(controller_.isADMSplineFilePresent(present), TVN_OK);
    EXPECT_EQ(controller_.call_InitADM(), TVN_OK);
    float offset = -1.0f;
    EXPECT_EQ(controller_.getABCOffset(offset), TVN_OK);
    EXPECT_EQ(controller_.setADMCalibFlag(true), TVN_OK);
    EXPECT_EQ(controller_.AdmBirdbathCalibSwitch(false), TVN_OK);
    EXPECT_EQ(controller_.skipABCalibration(false), TVN_OK);
    // The purge may give another code here; the test asks only that a connected controller no
    // longer answers as an unconnected one does.
    EXPECT_NE(controller_.AdmFlyPurge(), TVN_ERR_DEVICE_NOT_DETECTED);
    controller_.setADMCalibrationSwitch(false);
    // A home position the tracker does not have: the calibration ends at once, refused.
    bool done = false;
    int result = 0;
    // Position 7 is refused, yet done still becomes true, so a caller that repeats the call until
    // done stops here as well and finds the reason in result.
    EXPECT_FALSE(controller_.AdmBBCalibration(done, false, offset, result, 7));
    EXPECT_TRUE(done);
    EXPECT_EQ(result, TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

// The global compensation entry with a probe in the tracker's hand: a KV3 needs none (the box
// says so), another probe passes its checks and meets the dialog that is not built yet.
struct ProbeCase {
    tvntest::TestAddress address;
    uint32_t model;
};

// Runs once for each ProbeCase and does its own start-up, because the probe has to be in the
// simulator before the device connects.
class ControllerProbeEntries : public ::testing::TestWithParam<ProbeCase> {
protected:
    // The device was given a pointer to the recorder, which is declared after it and so destroyed
    // before it. Disconnecting here, ahead of any destructor, keeps a late completion from
    // reaching a recorder that is gone. It also runs when an assertion has ended the test body
    // early.
    void TearDown() override { device_.DisConnect(); }

    // Declared first, so the scripted boxes are in place before the device is built and stay until
    // it has been destroyed.
    accessorytest::ScriptedUi ui_;
    tvntest::PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
    CTVNSVIIDevice device_;
    tvntest::CompletionRecorder recorder_;
};

TEST_P(ControllerProbeEntries, GlobalCompensationByProbeKind) {
    const ProbeCase& p = GetParam();
    constexpr int kProbeId = 1234;
    ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, p.address.text, p.model, kProbeId));
    // The probe's file must carry the same id as the simulated accessory and be in the folder
    // before the device connects.
    ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kProbeId, false), 0);
    ASSERT_EQ(device_.Connect(folder_.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback, &recorder_,
                              p.address.wide().c_str()),
              TVN_OK);
    TaskCompletionRecord record;
    // TVN_OK from Connect only says that the connection was begun; whether it succeeded stands in
    // the task's record.
    ASSERT_TRUE(recorder_.WaitForTask(TASK_CONNECT, record));
    ASSERT_EQ(record.success, 1) << record.result;

    CDevController controller(&device_);
    // Boxes shown during the connection are counted beforehand, so the checks below see only what
    // openKVGlbDlg adds.
    const size_t boxes = ui_.boxes().size();
    if (p.model == TVN_PROBE_KV3) {
        // The answer is TVN_OK for both kinds of probe, so the message box is what tells this case
        // from the other.
        EXPECT_EQ(controller.openKVGlbDlg(), TVN_OK);
        const auto shown = ui_.boxes();
        ASSERT_EQ(shown.size(), boxes + 1);
        EXPECT_EQ(shown.back().text, L"Nexil does not need global compensation.");
        EXPECT_EQ(shown.back().caption, L"TVN Error Message");
    } else {
        // Headless, nobody answers the dialog: it is cancelled at once.
        EXPECT_EQ(controller.openKVGlbDlg(), TVN_OK);
        EXPECT_EQ(ui_.boxes().size(), boxes);
    }
    EXPECT_EQ(controller.openQLCalibDlg(), TVN_ERR_SCANNER_NOT_DETECTED);  // a probe is no scanner
}

// The model number becomes part of the test's name, which gtest requires to be unique, so two
// cases with the same model would clash.
INSTANTIATE_TEST_SUITE_P(Probes, ControllerProbeEntries,
                         ::testing::Values(ProbeCase{tvntest::addresses::kMaintenanceProbe, TVN_PROBE},
                                           ProbeCase{tvntest::addresses::kMaintenanceKV3, TVN_PROBE_KV3}),
                         [](const auto& info) { return "Model" + std::to_string(info.param.model); });

}  // namespace
