// The command channel against the simulated scanner application: the exact command bytes, the
// reply table (split, merged, junk, bad JSON, late replies) and the ready wait.
#include <gtest/gtest.h>

#include <future>

#include "SimulatedScannerApp.h"
#include "TestAddresses.h"
#include "scanner/Quarl3Client.h"
#include "win32/clock.h"

namespace {

using scannertest::SimulatedScannerApp;
namespace addresses = tvntest::addresses;

struct Step {
    bool send;  // command 7 first
    bool ok;    // what ReceiveReply answers
    int32_t code;
};

struct ReplyCase {
    const char* name;
    int address;  // index into kScannerReplies
    const char* script;
    std::vector<Step> steps;
};

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, ReceiveReplyReadsWhatTheApplicationSent) {
    const ReplyCase& c = GetParam();
    const int index = c.address;
    SimulatedScannerApp app;
    app.configure(addresses::kScannerReplies[index].text, addresses::kScannerPort, c.script);
    ASSERT_TRUE(app.start());
    CQuarl3Client client;
    client.SetLinkAddress(addresses::kScannerReplies[index].text, addresses::kScannerPort);
    ASSERT_TRUE(client.Connect());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = c.steps[i];
        if (s.send) {
            ASSERT_TRUE(client.SendCommand(CQuarl3Client::kReadyQuery));
        }
        int32_t code = -1;
        EXPECT_EQ(client.ReceiveReply(code), s.ok);
        EXPECT_EQ(code, s.code);
    }
}

const ReplyCase kReplyCases[] = {
    {"Plain", 0, "", {{true, true, 1}}},
    // The first receive brings only the brace; the second the rest.
    {"SplitOverTwoReceives", 1, R"({"split_reply_at": 1})", {{true, false, 0}, {false, true, 1}}},
    // The second reply stays buffered and answers the next call whose receive brings a byte; a
    // receive that times out returns false although the buffer holds a reply.
    {"TwoRepliesInOneReceive", 2, R"({"reply_suffix": "{\"Message1\": 2}"})",
     {{true, true, 1}, {true, true, 2}, {false, false, 0}}},
    {"JunkBeforeTheBraceGoesWithTheReply", 3, R"({"reply_prefix": "xx}yy"})", {{true, true, 1}, {true, true, 1}}},
    {"TextWithoutABraceWaitsForTheReply", 4, R"({"reply_prefix": "junk", "split_reply_at": 4})",
     {{true, false, 0}, {false, true, 1}}},
    {"BadJsonBetweenTheBracesIsNoReply", 5, R"({"reply_text": "{\"Message1\": oops}"})", {{true, false, 0}}},
    {"AReplyWithoutTheCodeReadsAsZero", 6, R"({"reply_text": "{\"Other\": 3}"})", {{true, true, 0}}},
    // A reply later than the receive time-out answers the next call.
    {"ALateReplyAnswersTheNextCall", 7, R"({"reply_delay_ms": 2500})", {{true, false, 0}, {false, true, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Scanner, ReplyTable, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScannerCommands, AreTheDefaultWriterTextWithNothingAround) {
    SimulatedScannerApp app;
    app.configure(addresses::kScannerReady[0].text, addresses::kScannerPort);
    ASSERT_TRUE(app.start());
    {
        CQuarl3Client client;
        client.SetLinkAddress(addresses::kScannerReady[0].text, addresses::kScannerPort);
        ASSERT_TRUE(client.Connect());
        EXPECT_TRUE(client.WaitForScannerReady());
        EXPECT_TRUE(client.StartScan());
        EXPECT_TRUE(client.StopScan());
    }  // the destructor sends 5
    ASSERT_TRUE(app.waitFor("exit"));
    const auto commands = app.journal("command");
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0]["text"].asString(), "{\n\t\"Message1\" : 7\n}");
    EXPECT_EQ(commands[1]["code"].asInt(), 3);
    EXPECT_EQ(commands[2]["code"].asInt(), 4);
    EXPECT_EQ(commands[3]["text"].asString(), "{\n\t\"Message1\" : 5\n}");
    EXPECT_EQ(app.journal("exit").at(0)["code"].asInt(), 0);
}

TEST(ScannerReadyWait, NotReadyEndsAtOnceAndAReadyOneFollows) {
    SimulatedScannerApp app;
    app.configure(addresses::kScannerReady[1].text, addresses::kScannerPort, R"({"ready_replies": [2, 1]})");
    ASSERT_TRUE(app.start());
    // Time stands still: only an answer ends the wait.
    win32::VirtualClock clock;
    win32::ScopedClock installed(clock);
    CQuarl3Client client;
    client.SetLinkAddress(addresses::kScannerReady[1].text, addresses::kScannerPort);
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(client.WaitForScannerReady());
    EXPECT_TRUE(client.WaitForScannerReady());
}

TEST(ScannerReadyWait, NoAnswerEndsAfterSixtySecondsOfTheClock) {
    SimulatedScannerApp app;
    app.configure(addresses::kScannerReady[2].text, addresses::kScannerPort, R"({"omit_replies": [7]})");
    ASSERT_TRUE(app.start());
    win32::VirtualClock clock;
    win32::ScopedClock installed(clock);
    CQuarl3Client client;
    client.SetLinkAddress(addresses::kScannerReady[2].text, addresses::kScannerPort);
    ASSERT_TRUE(client.Connect());
    auto waiting = std::async(std::launch::async, [&] { return client.WaitForScannerReady(); });
    ASSERT_TRUE(app.waitFor("command"));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.advance(CQuarl3Client::kReadyWaitMs);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(app.journal("command").size(), 1u);  // asked once
}

TEST(ScannerCommands, AShutDownWithoutAConnectionOnlyFailsItsSend) {
    CQuarl3Client client;
    EXPECT_FALSE(client.SendCommand(CQuarl3Client::kShutDown));
    EXPECT_FALSE(client.StartScan());
    EXPECT_FALSE(client.StopScan());
}

}  // namespace
