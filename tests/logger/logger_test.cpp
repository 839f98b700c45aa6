// The diagnostic logger: sinks and levels, header fields and their order, the message buffer,
// UTF-8 output, and the record dropped when the logger is busy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "TVNSVII/TVNLogger.h"
#include "device/Logger.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace {

using TVNSVII::CLogger;
using TVNSVII::LogWrite;

// The text goes in as an argument of %ls, not as the format, so a percent sign in it is printed as
// it stands. The fixed file, line and function are what the header tests expect to read back.
void Write(CLogger& logger, int level, const wchar_t* message) {
    LogWrite(&logger, level, L"Unit.cpp", 42, L"ns::CUnit::Run", L"%ls", message);
}

TEST(Logger, SinksTakeRecordsFromTheirMinimumLevel) {
    std::ostringstream all, warnings;
    CLogger logger;
    // The level 1 record is below the second sink's minimum of 2 and reaches only the first; the
    // level 3 record reaches both.
    logger.addSink(all, 0);
    logger.addSink(warnings, 2);
    Write(logger, 1, L"debug");
    Write(logger, 3, L"error");
    EXPECT_EQ(all.str(), "debug\nerror\n");
    EXPECT_EQ(warnings.str(), "error\n");
}

TEST(Logger, HeaderFieldsFollowTheirFixedOrder) {
    struct Case {
        // The order in which the flags are combined does not matter: the row with 0x02 written
        // first still prints name, level, function, file, line. Levels without a short name are
        // printed as numbers, as the rows for 7 and -1 show.
        uint32_t flags;
        int level;
        const char* line;
    } cases[] = {
        {0, 0, "message\n"},
        {0x40 | 0x04, 2, "WRN ns::CUnit::Run message\n"},
        {0x02, 0, "42 message\n"},
        {0x01 | 0x02, 1, "Unit.cpp 42 message\n"},
        {0x02 | 0x01 | 0x04 | 0x40 | 0x20, 3, "Probe ERR ns::CUnit::Run Unit.cpp 42 message\n"},
        {0x40, 0, "INF message\n"},
        {0x40, 1, "DBG message\n"},
        {0x40, 7, "7 message\n"},
        {0x40, -1, "-1 message\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        CLogger logger(L"Probe", c.flags);
        // The minimum is -1 because the last row writes at level -1, which a sink starting at 0
        // would not take.
        logger.addSink(out, -1);
        Write(logger, c.level, L"message");
        EXPECT_EQ(out.str(), c.line) << "flags " << c.flags << " level " << c.level;
    }
}

TEST(Logger, AllFieldsAreSeparatedBySingleSpaces) {
    std::ostringstream out;
    CLogger logger(L"Dev", 0x7F);
    logger.addSink(out, 0);
    Write(logger, 2, L"hello world");
    std::string expected = " ";
    // The record is written on this same thread, so its thread id can be computed here rather than
    // matched by a pattern.
    expected += std::to_string(win32::GetCurrentThreadId());
    expected += " Dev WRN ns::CUnit::Run Unit.cpp 42 hello world\n";
    EXPECT_THAT(out.str(), ::testing::MatchesRegex("[0-9][0-9]/[0-9][0-9]/[0-9][0-9] "
                                                   "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] .*"));
    // Date and time take 8 + 1 + 8 = 17 characters, so the rest begins with the space before the
    // thread id.
    EXPECT_EQ(out.str().substr(17), expected);
}

TEST(Logger, MessageIsFormattedAndCutTo511Characters) {
    std::ostringstream out;
    CLogger logger;
    logger.addSink(out, 0);
    // 0.125 is exact in binary, so two decimals meet a true tie, and the expected 0.12 is the
    // rounding to even.
    LogWrite(&logger, 0, L"f", 1, L"g", L"%d items in %ls, %.2f", 3, L"/data/prm", 0.125);
    const std::wstring longText(600, L'x');
    LogWrite(&logger, 0, L"f", 1, L"g", L"%ls", longText.c_str());
    // Shows that the cut record still got its line end and left nothing in the buffer for the next
    // one.
    LogWrite(&logger, 0, L"f", 1, L"g", L"after");
    EXPECT_EQ(out.str(), "3 items in /data/prm, 0.12\n" + std::string(511, 'x') + "\nafter\n");
}

// Non-ASCII text reaches the sink as UTF-8 and later records still arrive.
TEST(Logger, WritesUtf8AndKeepsTheStreamUsable) {
    std::ostringstream out;
    CLogger logger(L"Müller", 0x20);
    logger.addSink(out, 0);
    Write(logger, 0, L"Temperatur 21\u00b0C \u20ac \U0001F600");
    Write(logger, 0, L"next");
    // The literal is split before the C because a hex escape takes in every hex digit that
    // follows, and C is one.
    EXPECT_EQ(out.str(), "M\xc3\xbcller Temperatur 21\xc2\xb0" "C \xe2\x82\xac \xf0\x9f\x98\x80\n"
                         "M\xc3\xbcller next\n");
    EXPECT_TRUE(out.good());
}

TEST(Logger, NullLoggerWritesNothing) {
    // There is nothing to compare: the test passes when both the function and the macro return
    // with a null logger.
    LogWrite(nullptr, 0, L"f", 1, L"g", L"%ls", L"nothing");
    TVN_LOG(nullptr, 0, L"nothing %d", 1);
}

// A sink that holds the writer inside it until released: its writer keeps the logger's lock.
class BlockingBuffer final : public std::streambuf {
public:
    // Both events must stay set once set: release is set a single time, yet the later record also
    // passes through xsputn and waits on it.
    win32::Event entered{true, false};
    win32::Event release{true, false};
    std::string text;

protected:
    // Runs on the writing thread, inside the logger's call. The wait ends after 30 seconds at the
    // latest, so a failed test does not hang, and the text is stored only after the wait.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        entered.Set();
        release.Wait(30000);
        text.append(s, static_cast<size_t>(n));
        return n;
    }
};

TEST(Logger, RecordFindingTheLoggerBusyIsDropped) {
    BlockingBuffer blocking;
    std::ostream slowSink(&blocking);
    std::ostringstream fastSink;
    CLogger logger;
    logger.addSink(fastSink, 0);
    logger.addSink(slowSink, 0);

    std::thread writer([&] { Write(logger, 0, L"first"); });
    // Without this wait the second record could be written before the first has taken the lock,
    // and nothing would be dropped.
    ASSERT_EQ(blocking.entered.Wait(30000), win32::WAIT_OBJECT_0);
    Write(logger, 0, L"second");  // returns at once: the lock is taken
    blocking.release.Set();
    writer.join();
    // The third record arrives in both sinks, so a drop costs just the one record and the lock is
    // free again.
    Write(logger, 0, L"third");

    EXPECT_EQ(fastSink.str(), "first\nthird\n");
    EXPECT_EQ(blocking.text, "first\nthird\n");
}

}  // namespace

namespace loggertest {

struct Sample {
    void Run(const wchar_t* folder);
};

void Sample::Run(const wchar_t* folder) {
    TVN_LOG(TVNSVII::GetDeviceLogger(), TVNSVII::LOG_WRN, L"folder %ls", folder);
}

TEST(LogMacro, PassesSourceFileLineAndQualifiedFunction) {
    std::ostringstream out;
    CLogger logger(L"", TVNSVII::LOG_FUNCTION | TVNSVII::LOG_FILE | TVNSVII::LOG_LEVEL);
    logger.addSink(out, 0);
    TVNSVII::SetDeviceLogger(&logger);
    Sample{}.Run(L"/data");
    // The logger is a local of this test, so the global pointer must be cleared before it goes out
    // of scope. The second Run then has no logger, and its text must not appear in the output.
    TVNSVII::SetDeviceLogger(nullptr);
    Sample{}.Run(L"/unseen");
    EXPECT_EQ(out.str(), "WRN loggertest::Sample::Run logger_test.cpp folder /data\n");
}

}  // namespace loggertest
