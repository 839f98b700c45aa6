// The library against the built tracker-sim holding an NX2 probe (--accessory 400
// --accessory-id 1234), its calibration file in the parameter folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "CompletionRecorder.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFolder.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TrackerSimProgram.h"
#include "tasks/TaskCodes.h"

namespace {

// The Connect call below spells this address again as a wide literal, so both must change
// together.
constexpr const char* kAddress = "127.0.13.20";

// The FTP port tracker-sim prints ("ftp://root@A.B.C.D:PORT/"), or 0.
uint16_t FtpPort(const std::string& out) {
    const std::string marker = "ftp://root@" + std::string(kAddress) + ":";
    const size_t at = out.find(marker);
    return at == std::string::npos ? 0 : uint16_t(std::stoi(out.substr(at + marker.size())));
}

TEST(TrackerSimAccessory, AnNX2ProbeConnectsWithItsModelAndId) {
    // A writable array, because mkdtemp replaces the X's in place with the name used from here on.
    char controller[] = "/tmp/tvn-sim-XXXXXX";
    ASSERT_NE(::mkdtemp(controller), nullptr);
    simtest::Program sim({"--address", kAddress, "--folder", controller, "--ftp-port", "0", "--accessory", "400",
                          "--accessory-id", "1234"});
    ASSERT_GT(sim.pid(), 0);
    // The port was passed as 0, so the one in use is taken from the output, which must show it
    // before "ready".
    const uint16_t port = FtpPort(sim.readUntil("ready"));
    ASSERT_NE(port, 0) << sim.out() << sim.err();

    tvntest::PrmFolder folder;
    folder.WriteSettings(port);
    // The file must carry the simulator's accessory id, 1234, and exist before Connect.
    ASSERT_EQ(prmfile::WriteNominalProbeFile(folder.path(), 1234, true), 0);
    TVNSVII::CTVNSVIIDevice device;
    tvntest::CompletionRecorder recorder;
    ASSERT_EQ(device.Connect(folder.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback, &recorder, L"127.0.13.20"),
              0);
    TVNSVII::TaskCompletionRecord record;
    // A 0 from Connect is not yet the outcome: that arrives through the recorder's callback as the
    // task's record.
    ASSERT_TRUE(recorder.WaitForTask(TVNSVII::TASK_CONNECT, record));
    EXPECT_EQ(record.success, 1);
    EXPECT_EQ(record.word1, 400u);
    EXPECT_EQ(record.word2, 1234u);
    TVNSVII::TVNDEVICE_MODEL model = TVNSVII::TVN_NO_ACCESSORY;
    EXPECT_EQ(device.getModel(model), 0);
    EXPECT_EQ(model, TVNSVII::TVN_PROBE_NX2);
    int id = 0;
    EXPECT_EQ(device.getAccID(id), 0);
    EXPECT_EQ(id, 1234);
    device.DisConnect();

    ::kill(sim.pid(), SIGTERM);
    // After SIGTERM the simulator must still end with 0.
    EXPECT_EQ(sim.wait(), 0) << sim.err();
    std::filesystem::remove_all(controller);
}

}  // namespace
