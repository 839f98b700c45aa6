/*
 * Runs a CFTPManager against an FTP server on a loopback address, with one folder served and
 * another used as the caller's parameter folder. The fixture fills the served folder and gives the
 * manager the server's password and port before each test, so a test can begin with a fetch or an
 * upload. A fetch takes the serial from ralvoon.ini and uses it to name the parameter files.
 * Checks cover the returned code, the contents of both folders and the manager's list of
 * downloaded files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "FtpTestServer.h"
#include "PrmFileReader/FTPManager.h"
#include "win32/text.h"

using namespace testftp;

namespace {

class FtpManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.started()) << server.error();
        ControllerFtpSettings settings;
        settings.password = L"t3st-secret";
        settings.port = server.port();
        manager.setFtpSettings(settings);
        // The first line is a tab-separated record whose fifth field, 4711, is the serial; the
        // parameter files below must carry the same number or a fetch does not find them.
        WriteFile(served("ralvoon.ini"), "1\t2\t3\t4\t4711\t\nmore settings\n");
        WriteFile(served("4711.prm"), "parameters");
        WriteFile(served("4711_2.prm"), "second parameters");
        WriteFile(served("ram/ORB_file"), "orb");
        WriteFile(served("sdc/UptimeLog"), "12345 up");
    }

    std::filesystem::path served(const char* name) const { return server.served() / name; }
    std::filesystem::path local(const char* name) const { return server.local() / name; }
    std::wstring address() const { return server.wideAddress(); }

    int32_t Fetch(uint32_t& serial, const std::filesystem::path& folder) {
        // The buffer is input and output: the folder goes in, and a successful fetch leaves the
        // path of the parameter file there. It is refilled on each call so that an earlier result
        // is not taken as the folder.
        win32::CopyToWideBuffer(folderBuffer, 255, win32::FromPath(folder));
        return manager.fetchTrackerFiles(folderBuffer, address().c_str(), &serial);
    }
    int32_t Fetch(uint32_t& serial) { return Fetch(serial, server.local()); }

    FtpTestServer server{"127.0.0.111"};
    CFTPManager manager;
    wchar_t folderBuffer[255] = {};
};

TEST_F(FtpManagerTest, FetchesTheTrackerFilesNamedByTheSerial) {
    uint32_t serial = 0;
    ASSERT_EQ(Fetch(serial), 0);
    EXPECT_EQ(serial, 4711u);
    EXPECT_EQ(std::wstring(folderBuffer), win32::FromPath(local("4711.prm")));
    EXPECT_EQ(ReadFile(local("4711.prm")), "parameters");
    EXPECT_EQ(ReadFile(local("4711_2.prm")), "second parameters");
    EXPECT_EQ(manager.downloadedFiles(),
              (std::vector<std::filesystem::path>{local("ralvoon.ini"), local("4711.prm"), local("4711_2.prm")}));

    // No folder is passed here: the files land in the folder of the fetch before, so that fetch
    // must come first. The served subfolders ram and sdc are dropped locally, and the list grows
    // from three entries to five.
    ASSERT_EQ(manager.fetchStatusFiles(address().c_str()), 0);
    EXPECT_EQ(ReadFile(local("ORB_file")), "orb");
    EXPECT_EQ(ReadFile(local("UptimeLog")), "12345 up");
    EXPECT_EQ(manager.downloadedFiles().size(), 5u);
}

TEST_F(FtpManagerTest, EmptyFolderMeansTheCurrentDirectory) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(server.local());
    uint32_t serial = 0;
    const int32_t code = Fetch(serial, {});
    // Restored before the assertion, since a failing ASSERT_EQ returns at once and would leave the
    // whole test process in the other folder.
    std::filesystem::current_path(previous);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ReadFile(local("4711.prm")), "parameters");
}

TEST_F(FtpManagerTest, LogInSettingsComeFromTheParameterFolder) {
    CFTPManager fresh;  // default settings: they would be refused
    WriteFile(local("ConfigurationSettings.tvnprm"),
              R"({"Controller FTP": {"Password": "t3st-secret", "Port": )" + std::to_string(server.port()) + "}}");
    uint32_t serial = 0;
    win32::CopyToWideBuffer(folderBuffer, 255, win32::FromPath(server.local()));
    EXPECT_EQ(fresh.fetchTrackerFiles(folderBuffer, address().c_str(), &serial), 0);
    EXPECT_EQ(fresh.ftpSettings().port, server.port());
    EXPECT_EQ(fresh.ftpSettings().user, L"root");
}

TEST_F(FtpManagerTest, RefusedLogInIs321AndFetchesNothing) {
    ControllerFtpSettings wrong = manager.ftpSettings();
    wrong.password = L"mudlark";
    manager.setFtpSettings(wrong);
    uint32_t serial = 0;
    EXPECT_EQ(Fetch(serial), 321);
    EXPECT_EQ(manager.fetchStatusFiles(address().c_str()), 321);
    EXPECT_TRUE(manager.downloadedFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(local("ralvoon.ini")));
}

// One row of the fault table: prepare changes the served folder, serialIn is what the caller
// passes and serialOut what must stand in the same variable after the call, whether it succeeded
// or not.
struct FetchFault {
    const char* name;
    void (*prepare)(const std::filesystem::path& served);
    uint32_t serialIn;
    int32_t code;
    uint32_t serialOut;
};

class FetchFaults : public FtpManagerTest, public ::testing::WithParamInterface<FetchFault> {};

TEST_P(FetchFaults, GiveTheirCodes) {
    GetParam().prepare(server.served());
    uint32_t serial = GetParam().serialIn;
    EXPECT_EQ(Fetch(serial), GetParam().code);
    EXPECT_EQ(serial, GetParam().serialOut);
}

// The serial is stored before the parameter file is fetched, so NoParameterFile returns 322 with
// 4711 already set. When the record has too few fields the caller's serial is used: 4711 leads to
// a normal fetch, 0 gives 325, as does a negative fifth field. A missing second parameter file is
// no error.
INSTANTIATE_TEST_SUITE_P(Table, FetchFaults, ::testing::Values(
    FetchFault{"NoSettingsFile", [](const auto& s) { std::filesystem::remove(s / "ralvoon.ini"); }, 0, 301, 0},
    FetchFault{"NoParameterFile", [](const auto& s) { std::filesystem::remove(s / "4711.prm"); }, 0, 322, 4711},
    FetchFault{"NoSecondParameterFile", [](const auto& s) { std::filesystem::remove(s / "4711_2.prm"); }, 0, 0, 4711},
    FetchFault{"ShortRecordKeepsCallersSerial", [](const auto& s) { WriteFile(s / "ralvoon.ini", "1\t2\t3\t"); }, 4711, 0, 4711},
    FetchFault{"ShortRecordWithoutSerial", [](const auto& s) { WriteFile(s / "ralvoon.ini", "1\t2\t3\t"); }, 0, 325, 0},
    FetchFault{"NegativeSerial", [](const auto& s) { WriteFile(s / "ralvoon.ini", "1\t2\t3\t4\t-5\t"); }, 0, 325, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpManagerTest, FolderFaults) {
    uint32_t serial = 0;
    EXPECT_EQ(manager.fetchTrackerFiles(nullptr, address().c_str(), &serial), 20);
    EXPECT_EQ(Fetch(serial, server.local() / "missing"), 326);
    // The folder fits the caller's 255-character buffer, the fetched file's path would not.
    const auto deep = server.local() / std::string(250 - server.local().string().size() - 1, 'd');
    // With L characters in the local folder the new name has 250 - L - 1, so the path is 250 long
    // with its separator. Adding "/4711.prm" makes 259, more than the buffer holds; the fetch
    // returns 20 and leaves the folder in the buffer.
    std::filesystem::create_directories(deep);
    EXPECT_EQ(Fetch(serial, deep), 20);
    EXPECT_EQ(std::wstring(folderBuffer), win32::FromPath(deep));
}

TEST_F(FtpManagerTest, ParameterUploadIsVerifiedThenRenamed) {
    WriteFile(local("4711.prm"), "recalibrated");
    const std::wstring file = win32::FromPath(local("4711.prm"));
    const std::wstring folder = win32::FromPath(server.local());
    ASSERT_EQ(manager.uploadTrackerPrmFile(file.c_str(), folder.c_str(), address().c_str(), 4711), 0);
    EXPECT_EQ(ReadFile(served("4711.prm")), "recalibrated");
    EXPECT_FALSE(std::filesystem::exists(served("4711.prm_bak")));
    EXPECT_FALSE(std::filesystem::exists(local("4711.prm_bak")));
    EXPECT_TRUE(manager.downloadedFiles().empty());
    EXPECT_EQ(manager.uploadTrackerPrmFile(nullptr, folder.c_str(), address().c_str(), 4711), 20);
    const std::wstring missing = win32::FromPath(local("missing.prm"));
    EXPECT_EQ(manager.uploadTrackerPrmFile(missing.c_str(), folder.c_str(), address().c_str(), 4711), 323);
}

TEST_F(FtpManagerTest, SettingsUploadIsVerifiedAndCleansUp) {
    WriteFile(local("ralvoon.ini"), "1\t2\t3\t4\t4711\t\nnew gains\n");
    const std::wstring file = win32::FromPath(local("ralvoon.ini"));
    const std::wstring folder = win32::FromPath(server.local());
    ASSERT_EQ(manager.uploadTrackerIniFile(file.c_str(), folder.c_str(), address().c_str(), 4711), 0);
    EXPECT_EQ(ReadFile(served("ralvoon.ini")), "1\t2\t3\t4\t4711\t\nnew gains\n");
    EXPECT_FALSE(std::filesystem::exists(local("bak")));

    // A failed upload does not leave "bak" behind to block the next one.
    const std::wstring missing = win32::FromPath(local("missing.ini"));
    EXPECT_EQ(manager.uploadTrackerIniFile(missing.c_str(), folder.c_str(), address().c_str(), 4711), 323);
    EXPECT_FALSE(std::filesystem::exists(local("bak")));
}

TEST_F(FtpManagerTest, ExistingBakFolderRefusesTheSettingsUploadBeforeAnyTransfer) {
    std::filesystem::create_directory(local("bak"));
    WriteFile(local("ralvoon.ini"), "changed");
    const std::wstring file = win32::FromPath(local("ralvoon.ini"));
    const std::wstring folder = win32::FromPath(server.local());
    // The refusal comes before the server's file is touched, so that file still has the old text.
    // The bak folder that was there beforehand is kept, unlike the one an upload makes for itself.
    EXPECT_EQ(manager.uploadTrackerIniFile(file.c_str(), folder.c_str(), address().c_str(), 4711), 328);
    EXPECT_EQ(ReadFile(served("ralvoon.ini")), "1\t2\t3\t4\t4711\t\nmore settings\n");
    EXPECT_TRUE(std::filesystem::is_directory(local("bak")));
}

TEST_F(FtpManagerTest, CompareFiles) {
    WriteFile(local("a"), "same text");
    WriteFile(local("b"), "same text");
    // Equal to a but for one more character, so a comparison that stopped at the end of the
    // shorter file would call them equal. Both argument orders are tried for that reason.
    WriteFile(local("c"), "same text!");
    WriteFile(local("d"), "");
    EXPECT_TRUE(CFTPManager::compareFiles(local("a"), local("b")));
    EXPECT_FALSE(CFTPManager::compareFiles(local("a"), local("c")));
    EXPECT_FALSE(CFTPManager::compareFiles(local("c"), local("a")));
    EXPECT_FALSE(CFTPManager::compareFiles(local("a"), local("d")));
    EXPECT_FALSE(CFTPManager::compareFiles(local("a"), local("missing")));
}

}  // namespace
