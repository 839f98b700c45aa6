// Odd folders and odd files around a connection: each gives its code or connects, nothing
// throws out of the facade, and the next Connect is not left refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LifecycleSupport.h"
#include "PollUntil.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"
#include "device/ConnectedTrackers.h"

namespace {

using lifecycletest::IsConnectFailure;
using lifecycletest::IsConnectSuccess;
using lifecycletest::PrmFolder;
using lifecycletest::Recorder;
using TVNSVII::CTVNSVIIDevice;
using tvntest::TestAddress;

constexpr uint32_t kNoAccessory = 320;

class Robustness : public ::testing::Test {
protected:
    void StartSim(const TestAddress& address, PrmFolder& folder) {
        address_ = address;
        sim::SimulatedController::Options options;
        options.address = address.text;
        options.ftpPort = 0;
        sim_ = std::make_unique<simtest::SimFixture>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        folder.WriteSettings(sim_->controller().ftpPort());
    }
    int Connect(CTVNSVIIDevice& device, PrmFolder& folder, Recorder& recorder) {
        return device.Connect(folder.wide().c_str(), 0, &Recorder::Callback, &recorder, address_.wide().c_str());
    }

    TestAddress address_{""};
    std::unique_ptr<simtest::SimFixture> sim_;
};

TEST_F(Robustness, AFolderWithNonAsciiLettersConnects) {
    PrmFolder folder("pr\xC3\xA9m \xE6\xB8\xAC");  // "prém 測"
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kNonAsciiFolder, folder));
    CTVNSVIIDevice device;
    Recorder recorder;
    ASSERT_EQ(Connect(device, folder, recorder), TVNSVII::TVN_OK);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(IsConnectSuccess(recorder.Records()[0], kNoAccessory)) << recorder.Records()[0].result;
    EXPECT_TRUE(folder.Has("12345.prm"));
    device.DisConnect();
    EXPECT_FALSE(folder.Has("12345.prm"));
}

// Valid JSON nested deeper than the reader takes: the settings are unreadable (so the FTP
// server is not found), the attempt ends with its code, and the next Connect is no 332.
TEST_F(Robustness, DeeplyNestedSettingsGiveACodeAndLeaveNothingBehind) {
    PrmFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kDeepSettings, folder));
    {
        std::ofstream out(folder.path() / "ConfigurationSettings.tvnprm");
        out << "{\"Controller FTP\": {\"Port\": " << sim_->controller().ftpPort() << "}, \"Deep\": "
            << std::string(5000, '[') << std::string(5000, ']') << "}\n";
    }
    CTVNSVIIDevice device;
    Recorder recorder;
    for (size_t round = 1; round <= 2; ++round) {
        const int code = Connect(device, folder, recorder);
        EXPECT_EQ(code, TVNSVII::TVN_ERR_FTP_LOGIN) << round;
        ASSERT_TRUE(recorder.WaitFor(round));
        EXPECT_TRUE(IsConnectFailure(recorder.Records().back(), code)) << recorder.Records().back().result;
        device.DisConnect();
        EXPECT_FALSE(device.IsConnected());
    }
    EXPECT_EQ(recorder.Count(), 2u);
}

// A controller settings file far larger than any of ours is refused as soon as it shows,
// not fetched whole; nothing of it stays behind.
TEST_F(Robustness, AHugeControllerSettingsFileIsRefusedWithItsCode) {
    PrmFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kHugeDownload, folder));
    std::filesystem::resize_file(sim_->folder() / "ralvoon.ini", 300u << 20);  // sparse
    CTVNSVIIDevice device;
    Recorder recorder;
    EXPECT_EQ(Connect(device, folder, recorder), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(IsConnectFailure(recorder.Records()[0], TVNSVII::TVN_ERR_PRM_FILE_FORMAT));
    device.DisConnect();
    EXPECT_FALSE(folder.Has("ralvoon.ini"));
    EXPECT_FALSE(folder.Has("ralvoon.ini.download"));
}

// An application callback that throws does not take the process down, nor leave the facade
// refusing the next Connect.
TEST_F(Robustness, AThrowingCallbackLeavesTheFacadeUsable) {
    PrmFolder folder;
    folder.WriteSettings(2121);  // nothing serves there: the attempt fails at once
    static std::atomic<bool> called{false};
    called = false;
    const auto throwing = [](void*, void*) {
        called = true;
        throw std::runtime_error("application fault");
    };
    CTVNSVIIDevice device;
    const std::wstring ip = tvntest::addresses::kThrowingCallback.wide();  // no controller there
    EXPECT_EQ(device.Connect(folder.wide().c_str(), 0, throwing, nullptr, ip.c_str()), TVNSVII::TVN_ERR_FTP_LOGIN);
    ASSERT_TRUE(tvntest::PollUntil([] { return called.load(); }));
    device.DisConnect();
    Recorder recorder;
    EXPECT_EQ(device.Connect(folder.wide().c_str(), 0, &Recorder::Callback, &recorder, ip.c_str()),
              TVNSVII::TVN_ERR_FTP_LOGIN);
    ASSERT_TRUE(recorder.WaitFor(1));
    device.DisConnect();
}

// Destroy on a connected facade closes the link and releases the address like DisConnect.
TEST_F(Robustness, DestroyOnAConnectedFacadeTearsTheConnectionDown) {
    PrmFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kDestroyConnected, folder));
    Recorder recorder;
    {
        CTVNSVIIDevice first;
        ASSERT_EQ(Connect(first, folder, recorder), TVNSVII::TVN_OK);
        ASSERT_TRUE(recorder.WaitFor(1));
        ASSERT_TRUE(first.IsConnected());
        first.Destroy();
        EXPECT_FALSE(first.IsConnected());
        const auto bytes = tvntest::addresses::kDestroyConnected.bytes();
        uint32_t network = 0;
        std::memcpy(&network, bytes.data(), 4);
        EXPECT_FALSE(TVNSVII::IsTrackerAddressReserved(network));
        CTVNSVIIDevice second;
        ASSERT_EQ(Connect(second, folder, recorder), TVNSVII::TVN_OK);
        ASSERT_TRUE(recorder.WaitFor(2));
        EXPECT_TRUE(IsConnectSuccess(recorder.Records()[1], kNoAccessory)) << recorder.Records()[1].result;
        second.DisConnect();
    }
    bool sessionEnded = false;
    for (const std::string& line : sim_->simulator().operationLog())
        if (line.rfind("EndSession ", 0) == 0) sessionEnded = true;
    EXPECT_TRUE(sessionEnded);
}

// DisConnect restores what a session changed on the tracker: camera mode off again.
TEST_F(Robustness, DisConnectSwitchesTheCameraModeBackOff) {
    PrmFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kCameraRestore, folder));
    CTVNSVIIDevice device;
    Recorder recorder;
    ASSERT_EQ(Connect(device, folder, recorder), TVNSVII::TVN_OK);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(device.EnableCameraMode(true), TVNSVII::TVN_OK);
    EXPECT_EQ(sim_->simulator().state().cameraMode, 1);
    device.DisConnect();
    EXPECT_EQ(sim_->simulator().state().cameraMode, 0);
}

// While connected the device string is the controller's, from its fetched settings file.
TEST_F(Robustness, DeviceStringComesFromTheControllerWhileConnected) {
    PrmFolder folder;
    ASSERT_NO_FATAL_FAILURE(StartSim(tvntest::addresses::kDeviceString, folder));
    CTVNSVIIDevice device;
    Recorder recorder;
    wchar_t text[64] = {};
    EXPECT_EQ(device.getDeviceString(text, 64), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(std::wstring(text), L"None");
    ASSERT_EQ(Connect(device, folder, recorder), TVNSVII::TVN_OK);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(device.getDeviceString(text, 64), TVNSVII::TVN_OK);
    EXPECT_NE(std::wstring(text), L"None");
    EXPECT_FALSE(std::wstring(text).empty());
    device.DisConnect();
}

}  // namespace
