// Connect against the simulated controller with the real kernel link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LifecycleSupport.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/ConnectedTrackers.h"
#include "win32/ui.h"
#include "TestAddresses.h"

namespace TVNSVII {

// Lets the ConnDone tests run the connect task's completion on the calling thread, from inside the
// connection's question, and read its return code.
class CTVNSVIIDeviceTestPeer {
public:
    static int ConnDone(CTVNSVIIDevice& device) { return device.ConnDone(); }
};

}  // namespace TVNSVII

namespace {

using lifecycletest::IsConnectFailure;
using lifecycletest::IsConnectSuccess;
using lifecycletest::PrmFolder;
using lifecycletest::Recorder;
using TVNSVII::CTVNSVIIDevice;

// The simulated tracker carries no accessory.
constexpr uint32_t kNoAccessory = 320;

// The devices and recorders are locals of the test bodies, so they are destroyed before these
// members: the simulator and the parameter folder outlive the device that uses them.
class SimConnect : public ::testing::Test {
protected:
    // Starts a controller on its own address and points the parameter folder at its FTP port.
    void StartSim(const std::string& address, uint32_t serial = 12345, const std::string& password = "") {
        sim::SimulatedController::Options options;
        options.address = address;
        // With port 0 the port really used is known only once the simulator runs, so the settings
        // file is written after start() with the port read back from the controller.
        options.ftpPort = 0;
        options.serial = serial;
        sim_ = std::make_unique<simtest::SimFixture>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        folder_.WriteSettings(sim_->controller().ftpPort(), password);
    }
    // The recorder is the callback's context, so it must stay alive until DisConnect has returned.
    // A null `ip` leaves the choice of the tracker to the IP chooser.
    int Connect(CTVNSVIIDevice& device, Recorder& recorder, const wchar_t* ip) {
        return device.Connect(folder_.wide().c_str(), 0, &Recorder::Callback, &recorder, ip);
    }

    PrmFolder folder_;
    std::unique_ptr<simtest::SimFixture> sim_;
};

TEST_F(SimConnect, InitialisesOpensTheLinkAndReportsTheConnectTaskOnce) {
    StartSim(tvntest::addresses::kConnect[0].text);
    folder_.Touch("12345_3.prm");  // the user's own file: never fetched, never deleted
    CTVNSVIIDevice device;
    Recorder recorder;
    ASSERT_EQ(Connect(device, recorder, tvntest::addresses::kConnect[0].wide().c_str()), TVNSVII::TVN_OK);
    // Connect returns TVN_OK before the connect task has finished; the record arrives later
    // through the callback, so the test has to wait before it looks at the connected state.
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(device.IsConnected());
    // A separate recorder keeps anything the refused call might report out of the record count
    // checked below.
    Recorder second;
    EXPECT_EQ(Connect(device, second, tvntest::addresses::kConnect[0].wide().c_str()), TVNSVII::TVN_ERR_ALREADY_CONNECTED);
    EXPECT_EQ(device.DisConnect(), 0);  // waits for the monitor: no record can follow

    const auto records = recorder.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(IsConnectSuccess(records[0], kNoAccessory)) << records[0].result;
    EXPECT_FALSE(device.IsConnected());

    // The kernel link came up in order and was closed by the teardown.
    std::vector<std::string> expected = {"Hello", "SetLinkTimeout", "GetFirstFirmwareVersion",
                                         "GetSecondFirmwareVersion", "Ping", "GetAccessoryModel",
                                         "StartRTDataTransmission", "OpticalSwitchMode",
                                         "StopRTDataTransmission", "EndSession"};
    // Matches an ordered subsequence: `next` moves on when a log line starts with the awaited
    // name, and other lines are skipped. The added space keeps a name from matching a longer one
    // that begins the same way. If Ping never came, `next` would stay at 4 and the message would
    // name Ping; a full match ends at 10.
    size_t next = 0;
    for (const std::string& line : sim_->simulator().operationLog())
        if (next < expected.size() && line.rfind(expected[next] + " ", 0) == 0) ++next;
    EXPECT_EQ(next, expected.size()) << "stopped before " << (next < expected.size() ? expected[next] : "");

    // These names are gone after DisConnect, while the touched 12345_3.prm and the settings file
    // stay. The teardown must therefore not delete by the serial's prefix alone.
    for (const char* fetched : {"ralvoon.ini", "12345.prm", "12345_2.prm", "ORB_file", "UptimeLog"})
        EXPECT_FALSE(folder_.Has(fetched)) << fetched;
    EXPECT_TRUE(folder_.Has("12345_3.prm"));
    EXPECT_TRUE(folder_.Has("ConfigurationSettings.tvnprm"));
}

TEST_F(SimConnect, RefusedFtpLoginGives321AndOneRecord) {
    // The password goes into the settings file, so it is the device's login that is wrong; the
    // controller itself runs normally.
    StartSim(tvntest::addresses::kConnect[1].text, 12345, "not-the-password");
    CTVNSVIIDevice device;
    Recorder recorder;
    EXPECT_EQ(Connect(device, recorder, tvntest::addresses::kConnect[1].wide().c_str()), TVNSVII::TVN_ERR_FTP_LOGIN);
    ASSERT_TRUE(recorder.WaitFor(1));
    // DisConnect comes before the records are read, so that the count is final when it is compared
    // with 1.
    device.DisConnect();
    const auto records = recorder.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(IsConnectFailure(records[0], TVNSVII::TVN_ERR_FTP_LOGIN)) << records[0].result;
}

TEST_F(SimConnect, NoTrackerAtTheAddressGives321) {
    // No simulator is started here; the settings file is written directly so that the attempt gets
    // as far as the FTP login, whose error code is the one expected.
    folder_.WriteSettings(2121);
    CTVNSVIIDevice device;
    Recorder recorder;
    EXPECT_EQ(Connect(device, recorder, tvntest::addresses::kConnect[2].wide().c_str()), TVNSVII::TVN_ERR_FTP_LOGIN);
    ASSERT_TRUE(recorder.WaitFor(1));
    device.DisConnect();
    EXPECT_TRUE(IsConnectFailure(recorder.Records().at(0), TVNSVII::TVN_ERR_FTP_LOGIN));
}

TEST_F(SimConnect, RefusalsBeforeAnyTraffic) {
    CTVNSVIIDevice device;
    Recorder recorder;
    // Without a callback there is nobody to report to: the call is refused by its return value,
    // and the single record counted at the end belongs to the malformed address.
    EXPECT_EQ(device.Connect(folder_.wide().c_str(), 0, nullptr, &recorder, tvntest::addresses::kConnect[3].wide().c_str()),
              TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // A malformed address is refused before the network is used, and reported once.
    EXPECT_EQ(Connect(device, recorder, L"127.0.0.300"), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    ASSERT_TRUE(recorder.WaitFor(1));
    device.DisConnect();
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_TRUE(IsConnectFailure(recorder.Records()[0], TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE));
}

TEST_F(SimConnect, ConnectsAgainAfterDisConnect) {
    StartSim(tvntest::addresses::kConnect[4].text);
    CTVNSVIIDevice device;
    Recorder recorder;
    // One recorder serves both rounds and its records add up, so the round number is also the
    // expected total: 1 after the first connection, 2 after the second.
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(Connect(device, recorder, tvntest::addresses::kConnect[4].wide().c_str()), TVNSVII::TVN_OK) << round;
        ASSERT_TRUE(recorder.WaitFor(round));
        EXPECT_EQ(device.DisConnect(), 0);
        ASSERT_EQ(recorder.Records().size(), round);
        EXPECT_TRUE(IsConnectSuccess(recorder.Records().back(), kNoAccessory));
        // The fetched file has to be gone after each round, so the second connection cannot
        // succeed on what the first one left behind.
        EXPECT_FALSE(folder_.Has("12345.prm"));
    }
}

// Without an address the IP chooser picks the tracker; without the chooser library the
// connection is cancelled.
TEST_F(SimConnect, WithoutAnAddressTheChooserPicksTheTracker) {
    StartSim(tvntest::addresses::kConnectChooser.text);
    ::setenv("SVII_IPCONFIGER_CANDIDATES", tvntest::addresses::kConnectChooser.text, 1);
    CTVNSVIIDevice device;
    Recorder recorder;
    // The null address brings in the chooser, which finds its candidate in the environment
    // variable set above; the variable stays set until after DisConnect.
    EXPECT_EQ(Connect(device, recorder, nullptr), TVNSVII::TVN_OK);
    ASSERT_TRUE(recorder.WaitFor(1));
    device.DisConnect();
    ::unsetenv("SVII_IPCONFIGER_CANDIDATES");
    EXPECT_TRUE(IsConnectSuccess(recorder.Records().at(0), kNoAccessory));
}

// Stands in for the user: it keeps the text of each message box and answers at once with the
// default button, so no test blocks on a dialog.
class RecordingUi final : public win32::UiService {
public:
    std::vector<std::wstring> texts;
    int messageBox(const std::wstring& text, const std::wstring&, uint32_t flags) override {
        texts.push_back(text);
        return win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring&) override { return true; }
};

TEST_F(SimConnect, AMissingChooserCancelsTheConnection) {
    CTVNSVIIDevice device;
    Recorder recorder;
    RecordingUi ui;
    win32::SetUiService(&ui);
    // The library is looked for in the parameter folder, where this test puts none. The UI service
    // is installed before this, so the resulting message is caught.
    device.SetDIDllDirectory(folder_.wide().c_str());
    EXPECT_EQ(Connect(device, recorder, nullptr), TVNSVII::TVN_ERR_CONNECTION_CANCELLED);
    EXPECT_EQ(device.autoDetect(1.0, &Recorder::Callback, &recorder), TVNSVII::TVN_ERR_CONNECTION_CANCELLED);
    // The local `ui` is destroyed before the device, so its pointer is withdrawn as soon as the
    // last call that may show a message has returned.
    win32::SetUiService(nullptr);
    ASSERT_TRUE(recorder.WaitFor(1));
    device.DisConnect();
    // Connect and autoDetect each show the message once, hence two equal texts.
    EXPECT_EQ(ui.texts, std::vector<std::wstring>(2, L"Can not locate file SVII_IPConfiger.dll"));
    EXPECT_TRUE(IsConnectFailure(recorder.Records().at(0), TVNSVII::TVN_ERR_CONNECTION_CANCELLED));
}

// Answers the Yes/No question of the connection through a test-given handler.
class PromptUi final : public win32::UiService {
public:
    // Runs inside the device's Connect call, while the attempt is still open. Without a handler
    // the answer is Yes.
    std::function<int()> onQuestion;
    int questions = 0;
    int messageBox(const std::wstring&, const std::wstring&, uint32_t flags) override {
        // In Win32 message box flags the low four bits hold the button set and the higher ones the
        // icon and default button. MB_YESNO (4) with a question icon (0x20) is 0x24, and masking
        // gives 4 again. Other boxes get their default button and are not counted.
        if ((flags & 0xF) != win32::MB_YESNO) return win32::DefaultButton(flags);
        ++questions;
        return onQuestion ? onQuestion() : win32::IDYES;
    }
    bool playSound(const std::wstring&) override { return true; }
};

// Serial 1500 with the V7 interface asks whether to go on: the attempt is then under way with its
// address held, and the test acts from inside the question.
TEST_F(SimConnect, DuringAnAttemptConnectIsRefusedAndTheAddressIsHeld) {
    StartSim(tvntest::addresses::kConnect[5].text, 1500);
    CTVNSVIIDevice device, other;
    Recorder recorder, otherRecorder;
    PromptUi ui;
    // The value -1 marks a call that never happened, so a handler that did not run cannot pass for
    // a refusal.
    int again = -1, fromThread = -1, otherFacade = -1;
    ui.onQuestion = [&] {
        again = Connect(device, recorder, tvntest::addresses::kConnect[5].wide().c_str());
        // The thread is joined inside the question, so `fromThread` is set before the handler
        // returns. Connect has to refuse without waiting for the running attempt: if it waited,
        // the join would never end.
        std::thread([&] { fromThread = Connect(device, recorder, tvntest::addresses::kConnect[5].wide().c_str()); }).join();
        // A different device has no attempt of its own under way; it is refused because the
        // address is held, and so gets another code than the two calls above.
        otherFacade = Connect(other, otherRecorder, tvntest::addresses::kConnect[5].wide().c_str());
        return win32::IDNO;
    };
    win32::SetUiService(&ui);
    const int first = Connect(device, recorder, tvntest::addresses::kConnect[5].wide().c_str());
    win32::SetUiService(nullptr);

    EXPECT_EQ(first, TVNSVII::TVN_ERR_CONNECTION_CANCELLED);
    // One question for four Connect calls: the three made from the handler were refused before
    // they could ask.
    EXPECT_EQ(ui.questions, 1);
    EXPECT_EQ(again, TVNSVII::TVN_ERR_CONNECTION_ONGOING);
    EXPECT_EQ(fromThread, TVNSVII::TVN_ERR_CONNECTION_ONGOING);
    EXPECT_EQ(otherFacade, TVNSVII::TVN_ERR_ALREADY_CONNECTED);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_TRUE(otherRecorder.WaitFor(1));
    device.DisConnect();
    other.DisConnect();
    // The two calls refused as ongoing add no record here, although they passed the same recorder.
    // The refusal for a held address does report, as the other recorder shows.
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_TRUE(IsConnectFailure(recorder.Records()[0], TVNSVII::TVN_ERR_CONNECTION_CANCELLED));
    ASSERT_EQ(otherRecorder.Records().size(), 1u);
    EXPECT_TRUE(IsConnectFailure(otherRecorder.Records()[0], TVNSVII::TVN_ERR_ALREADY_CONNECTED));
    // The refused facade did not release the address the first one held; the teardown did.
    EXPECT_FALSE(TVNSVII::IsTrackerAddressReserved(0xC500007F));
}

// The connect task's completion, given while the attempt waits in its question.
TEST_F(SimConnect, ConnDoneEndsTheAttemptWithoutARecord) {
    StartSim(tvntest::addresses::kConnect[7].text, 1500);
    CTVNSVIIDevice device;
    Recorder recorder;
    PromptUi ui;
    int done = -1;
    ui.onQuestion = [&] {
        done = TVNSVII::CTVNSVIIDeviceTestPeer::ConnDone(device);
        return win32::IDNO;
    };
    win32::SetUiService(&ui);
    EXPECT_EQ(Connect(device, recorder, tvntest::addresses::kConnect[7].wide().c_str()), TVNSVII::TVN_ERR_CONNECTION_CANCELLED);
    win32::SetUiService(nullptr);
    EXPECT_EQ(done, TVNSVII::TVN_OK);
    // Checked between Connect and DisConnect on purpose: the file is there after ConnDone although
    // the attempt was cancelled, and the teardown removes it.
    EXPECT_TRUE(folder_.Has("ORB_file"));
    device.DisConnect();
    // There is no WaitFor because no record is due; after DisConnect none can follow, so an empty
    // list is final.
    EXPECT_TRUE(recorder.Records().empty());
    EXPECT_FALSE(folder_.Has("ORB_file"));
    EXPECT_FALSE(folder_.Has("UptimeLog"));
}

// A failed status fetch is only reported: the teardown and the one record stay with the monitor.
TEST_F(SimConnect, ConnDoneReportsAFailedFetchWithoutTearingDown) {
    StartSim(tvntest::addresses::kConnect[8].text, 1500);
    CTVNSVIIDevice device;
    Recorder recorder;
    PromptUi ui;
    int done = -1;
    bool filesKept = false;
    ui.onQuestion = [&] {
        // The server is stopped only now because the connection needed it to fetch its files
        // before the question; from here on the fetch in ConnDone fails.
        sim_->controller().ftp().stop();
        done = TVNSVII::CTVNSVIIDeviceTestPeer::ConnDone(device);
        // Sampled inside the question, since the teardown deletes the file and a later look could
        // not tell who removed it.
        filesKept = folder_.Has("1500.prm");
        return win32::IDNO;
    };
    win32::SetUiService(&ui);
    EXPECT_EQ(Connect(device, recorder, tvntest::addresses::kConnect[8].wide().c_str()), TVNSVII::TVN_ERR_CONNECTION_CANCELLED);
    win32::SetUiService(nullptr);
    EXPECT_EQ(done, TVNSVII::TVN_ERR_FTP_LOGIN);
    EXPECT_TRUE(filesKept);
    ASSERT_TRUE(recorder.WaitFor(1));
    device.DisConnect();
    ASSERT_EQ(recorder.Records().size(), 1u);
    // The record carries the cancellation and not the FTP error, which shows that ConnDone's
    // failure stayed in its return value.
    EXPECT_TRUE(IsConnectFailure(recorder.Records()[0], TVNSVII::TVN_ERR_CONNECTION_CANCELLED));
    EXPECT_FALSE(folder_.Has("1500.prm"));
}

// The failure record arrives while the monitor still runs: a Connect from the callback is refused.
struct ReconnectingRecorder {
    CTVNSVIIDevice* device = nullptr;
    const wchar_t* folder = nullptr;
    Recorder records;
    int fromCallback = -1;
    static void Callback(void* record, void* context) {
        auto* self = static_cast<ReconnectingRecorder*>(context);
        // Connect is tried before the record is passed on, so `fromCallback` is set by the time a
        // WaitFor on the records returns. A refusal that reported itself would call this function
        // again.
        self->fromCallback = self->device->Connect(self->folder, 0, &Callback, self, tvntest::addresses::kConnect[6].wide().c_str());
        Recorder::Callback(record, &self->records);
    }
};

TEST_F(SimConnect, ConnectFromTheFailureCallbackIsRefused) {
    StartSim(tvntest::addresses::kConnect[6].text, 12345, "not-the-password");
    CTVNSVIIDevice device;
    ReconnectingRecorder recorder;
    recorder.device = &device;
    // A named string keeps the characters alive for the callback, which uses the pointer again
    // later; the c_str() of a temporary would dangle after this statement.
    const std::wstring folder = folder_.wide();
    recorder.folder = folder.c_str();
    EXPECT_EQ(device.Connect(folder.c_str(), 0, &ReconnectingRecorder::Callback, &recorder, tvntest::addresses::kConnect[6].wide().c_str()),
              TVNSVII::TVN_ERR_FTP_LOGIN);
    ASSERT_TRUE(recorder.records.WaitFor(1));
    device.DisConnect();
    EXPECT_EQ(recorder.fromCallback, TVNSVII::TVN_ERR_CONNECTION_ONGOING);
    EXPECT_EQ(recorder.records.Records().size(), 1u);
}

}  // namespace
