/*
 * Runs CFTPClient against a real FTP server process and checks both its answers and the files left
 * on either side. Refused credentials and refused renames come back as false, while connection,
 * missing-file and time-out failures arrive as CFTPException with a code. The fixture starts the
 * server but does not log in, so each test decides when, and with which time-out, a session
 * begins.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "FTPClient/FTPClient.h"
#include "FtpTestServer.h"

using namespace testftp;

namespace {

// These two must stay equal to the narrow constants the server is started with, or each LogIn()
// fails.
const std::wstring kWideUser = L"root";
const std::wstring kWidePassword = L"t3st-secret";

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.started()) << server.error(); }

    void LogIn(int timeoutSeconds = 5) {
        ASSERT_TRUE(client.Login(server.wideAddress(), kWideUser, kWidePassword, false, server.port(), 1,
                                 timeoutSeconds));
    }

    // Turns the exception into its code so that tests can compare it directly; 0 means that
    // nothing was thrown.
    int32_t ErrorOfDownload(const std::wstring& remote) {
        // It starts as true so that the check in the handler proves the client cleared it before
        // throwing.
        bool transferred = true;
        try {
            client.Download(remote, server.local(), &transferred, false, 1);
        } catch (const CFTPException& failure) {
            EXPECT_FALSE(transferred);
            return failure.GetErrorCode();
        }
        return 0;
    }

    // Members are destroyed in reverse order, so declaring the server first lets the client close
    // its session while the server still runs.
    FtpTestServer server{"127.0.0.110"};
    CFTPClient client;
};

TEST_F(FtpClientTest, RefusedCredentialsAnswerFalse) {
    EXPECT_FALSE(client.Login(server.wideAddress(), kWideUser, L"wrong", false, server.port(), 2, 5));
    EXPECT_FALSE(client.IsLoggedIn());
}

TEST_F(FtpClientTest, UnreachableOrMalformedServerThrowsConnectFailed) {
    for (const std::wstring& address : {std::wstring(L"127.0.0.110"), std::wstring(L"127.0.0.110/x"),
                                        std::wstring(L"root@127.0.0.110"), std::wstring()}) {
        // Only the well-formed address gets the closed port. The malformed ones get the live port,
        // so their failure must come from the address text.
        const int port = address == L"127.0.0.110" ? 1 : server.port();  // nothing listens on port 1
        try {
            client.Login(address, kWideUser, kWidePassword, false, port, 1, 5);
            // This records the failure without leaving the test, so the remaining addresses are
            // still tried.
            ADD_FAILURE() << "no exception";
        } catch (const CFTPException& failure) {
            EXPECT_EQ(failure.GetErrorCode(), kFtpConnectFailed);
        }
    }
}

TEST_F(FtpClientTest, DownloadsRelativeAndAbsoluteNames) {
    WriteFile(server.served() / "ralvoon.ini", "1\t2\t3\t4\t4711\t\n");
    // 300000 bytes are more than one network packet can carry, so the download has to join several
    // reads.
    WriteFile(server.served() / "ram" / "ORB_file", std::string(300000, 'x'));
    LogIn();
    bool transferred = false;
    EXPECT_TRUE(client.Download(L"ralvoon.ini", server.local(), &transferred, false, 2));
    EXPECT_TRUE(transferred);
    // The remote name is absolute with doubled slashes; the local file keeps just its last part,
    // ORB_file.
    EXPECT_TRUE(client.Download(L"//ram//ORB_file", server.local(), &transferred, true, 2));
    EXPECT_EQ(ReadFile(server.local() / "ralvoon.ini"), "1\t2\t3\t4\t4711\t\n");
    EXPECT_EQ(ReadFile(server.local() / "ORB_file"), std::string(300000, 'x'));
    // No partial file under the .download name may remain after a success.
    EXPECT_FALSE(std::filesystem::exists(server.local() / "ORB_file.download"));
}

TEST_F(FtpClientTest, MissingRemoteFileLeavesTheLocalOneAlone) {
    // The earlier copy shows that a failed download neither empties nor removes a local file of
    // the same name.
    WriteFile(server.local() / "4711.prm", "earlier copy");
    LogIn();
    EXPECT_EQ(ErrorOfDownload(L"4711.prm"), kFtpRemoteFileMissing);
    EXPECT_EQ(ErrorOfDownload(L"//nofolder//4711.prm"), kFtpRemoteFileMissing);
    EXPECT_EQ(ReadFile(server.local() / "4711.prm"), "earlier copy");
    EXPECT_FALSE(std::filesystem::exists(server.local() / "4711.prm.download"));
}

TEST_F(FtpClientTest, NothingIsTransferredWithoutALogin) {
    EXPECT_EQ(ErrorOfDownload(L"ralvoon.ini"), kFtpNotLoggedIn);
    // The second half covers a client that had a session and gave it up, which must refuse just
    // like one that never logged in.
    LogIn();
    client.Logoff();
    EXPECT_EQ(ErrorOfDownload(L"ralvoon.ini"), kFtpNotLoggedIn);
}

TEST_F(FtpClientTest, UploadWithoutRemoteNameStagesParameterFiles) {
    WriteFile(server.local() / "4711.prm", "new parameters");
    WriteFile(server.local() / "ralvoon.ini", "new settings");
    WriteFile(server.served() / "4711.prm", "live parameters");
    LogIn();
    bool transferred = false;
    // With an empty remote name the client picks the target: a .prm file goes to the same name
    // plus _bak, while ralvoon.ini keeps its name and is live at once.
    EXPECT_TRUE(client.Upload(server.local() / "4711.prm", L"", &transferred, false, 2));
    EXPECT_TRUE(transferred);
    EXPECT_TRUE(client.Upload(server.local() / "ralvoon.ini", L"", &transferred, false, 2));
    EXPECT_EQ(ReadFile(server.served() / "4711.prm_bak"), "new parameters");
    // The live parameters stay as they were; a separate rename has to put the staged copy in their
    // place.
    EXPECT_EQ(ReadFile(server.served() / "4711.prm"), "live parameters");
    EXPECT_EQ(ReadFile(server.served() / "ralvoon.ini"), "new settings");
}

TEST_F(FtpClientTest, RenameReplacesTheLiveFileAndRefusesMissingOnes) {
    WriteFile(server.served() / "4711.prm", "live");
    WriteFile(server.served() / "4711.prm_bak", "verified");
    LogIn();
    EXPECT_TRUE(client.RenamePRMFileInController(L"4711.prm_bak", L"4711.prm"));
    EXPECT_EQ(ReadFile(server.served() / "4711.prm"), "verified");
    EXPECT_FALSE(std::filesystem::exists(server.served() / "4711.prm_bak"));
    // The first rename moved the source away, so the same call now finds nothing and must leave
    // the live file alone.
    EXPECT_FALSE(client.RenamePRMFileInController(L"4711.prm_bak", L"4711.prm"));
    // A line break ends an FTP command, so this name would carry a second command that deletes the
    // live file. The last check shows that the file is still there.
    EXPECT_FALSE(client.RenamePRMFileInController(L"4711.prm\r\nDELE 4711.prm", L"x"));
    EXPECT_EQ(ReadFile(server.served() / "4711.prm"), "verified");
}

// A server that stops answering ends each operation with a time-out, and no file appears.
TEST_F(FtpClientTest, StalledServerTimesOut) {
    // The file exists, so the download can fail only because of the stall, not because the name is
    // missing.
    WriteFile(server.served() / "4711.prm", "parameters");
    // The login has to come before the stall, as it needs the server's answers. One second keeps
    // the wait short.
    LogIn(1);
    server.stall();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOfDownload(L"4711.prm"), kFtpTimedOut);
    // The bound is far above the one-second time-out; it guards against a hang, not against a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(std::filesystem::exists(server.local() / "4711.prm"));
    EXPECT_FALSE(std::filesystem::exists(server.local() / "4711.prm.download"));

    // A fresh client covers a stall during login. The system still accepts the connection for the
    // frozen server's listening socket, so the client waits for a greeting and reports a time-out,
    // not a failed connect.
    CFTPClient second;
    try {
        second.Login(server.wideAddress(), kWideUser, kWidePassword, false, server.port(), 1, 1);
        ADD_FAILURE() << "no exception";
    } catch (const CFTPException& failure) {
        EXPECT_EQ(failure.GetErrorCode(), kFtpTimedOut);
    }
}

}  // namespace
