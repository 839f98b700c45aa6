// The simulated controller's FTP account takes back only the files a service application
// uploads, and `state` shows what it serves with sizes and checksums (127.0.24.2).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FTPClient/FTPClient.h"
#include "FtpFetch.h"
#include "TestAddresses.h"
#include "sim/ControlClient.h"
#include "sim/SimulatedController.h"
#include "tck3/LinkProtocol.h"

namespace {

namespace fs = std::filesystem;

uint32_t Crc(const std::string& bytes) {
    return tck3::Crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Gives each test its own running controller and a client that is already logged in to it.
class ServedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/simsvc-served-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        sim::SimulatedController::Options o;
        o.address = tvntest::addresses::kSimServedFiles.text;
        o.folder = root_ / "controller";
        // Port 0 leaves the choice of a free port to the system; the log-in below asks the
        // controller which one it got.
        o.ftpPort = 0;
        o.deviceTypePort = 0;
        o.serial = 4711;
        std::string error;
        ASSERT_TRUE(controller_.start(o, &error)) << error;
        // Widening character by character is enough because a numeric address is plain ASCII.
        const std::wstring server(o.address.begin(), o.address.end());
        ASSERT_TRUE(client_.Login(server, L"root", L"mudlark", false, controller_.ftpPort(), 2, 10));
    }
    // The client logs off while the server is still there to answer, and the folder goes last
    // because the controller serves from it.
    void TearDown() override {
        client_.Logoff();
        controller_.stop();
        fs::remove_all(root_);
    }
    // Writes beside the served folder and not inside it, so the text can reach that folder only
    // through an upload.
    fs::path Local(const std::string& name, const std::string& text) {
        const fs::path file = root_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // Counts as done only when the client returns true and also reports a transfer. A thrown
    // refusal becomes false, so tests can expect it like any other result. With an empty remote
    // name the client picks the target name from the local file.
    bool Upload(const fs::path& file, const std::wstring& remote) {
        bool transferred = false;
        try {
            return client_.Upload(file, remote, &transferred, false, 1) && transferred;
        } catch (const CFTPException&) {
            return false;
        }
    }
    const fs::path& served() const { return controller_.options().folder; }

    fs::path root_;
    sim::SimulatedController controller_;
    CFTPClient client_;
};

TEST_F(ServedFiles, OnlyTheSettingsAndParameterFilesAreWritable) {
    EXPECT_TRUE(Upload(Local("ralvoon.ini", "settings\n"), L""));
    EXPECT_EQ(simtest::ReadFile(served() / "ralvoon.ini"), "settings\n");
    // The parameter file lands as its verification copy, which the rename makes live.
    EXPECT_TRUE(Upload(Local("4711.prm", "parameters\n"), L""));
    EXPECT_EQ(simtest::ReadFile(served() / "4711.prm_bak"), "parameters\n");
    EXPECT_TRUE(client_.RenamePRMFileInController(L"4711.prm_bak", L"4711.prm"));
    EXPECT_EQ(simtest::ReadFile(served() / "4711.prm"), "parameters\n");

    // Taken before the refused attempts, to show that they leave the existing file unchanged byte
    // for byte.
    const std::string secondPrm = simtest::ReadFile(served() / "4711_2.prm");
    EXPECT_FALSE(Upload(Local("other.txt", "x"), L""));
    // This file is served for reading, yet even its exact name must not be writable.
    EXPECT_FALSE(Upload(Local("4711_2.prm", "x"), L"4711_2.prm"));
    EXPECT_FALSE(Upload(Local("ORB_file", "x"), L"/ram/ORB_file"));
    // Only the step from verification copy to live file is shown to pass above; moving the live
    // file to another name must fail.
    EXPECT_FALSE(client_.RenamePRMFileInController(L"4711.prm", L"elsewhere.prm"));
    EXPECT_FALSE(fs::exists(served() / "other.txt"));
    EXPECT_FALSE(fs::exists(served() / "elsewhere.prm"));
    EXPECT_EQ(simtest::ReadFile(served() / "4711_2.prm"), secondPrm);
}

TEST_F(ServedFiles, StateShowsEachServedFileWithSizeAndChecksum) {
    // Changing a file after the start means that state has to describe the present contents: 17
    // bytes here, not what the controller wrote at first.
    ASSERT_TRUE(Upload(Local("ralvoon.ini", "changed settings\n"), L""));
    sim::ControlClient control;
    ASSERT_TRUE(control.connect(controller_.options().address, controller_.controlPort())) << control.lastError();
    const auto state = control.state();
    ASSERT_TRUE(state) << control.lastError();
    const auto& files = state->service.files;
    for (const char* name : {"ralvoon.ini", "4711.prm", "4711_2.prm", "ram/ORB_file", "sdc/UptimeLog"}) {
        SCOPED_TRACE(name);
        // Stops the test on a missing name before at() below would throw.
        ASSERT_EQ(files.count(name), 1u);
        const std::string bytes = simtest::ReadFile(served() / name);
        EXPECT_EQ(files.at(name).size, bytes.size());
        EXPECT_EQ(files.at(name).crc32, Crc(bytes));
    }
    // Ties the checksum to the uploaded text itself. The loop compares only with the disk and
    // would also pass if the old file were still there.
    EXPECT_EQ(files.at("ralvoon.ini").crc32, Crc("changed settings\n"));
}

}  // namespace
