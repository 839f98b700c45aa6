// getTVNErrorMessage: the prefixed text, the invalid-code form and the buffer bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TVNSVII/TVNLogger.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/ErrorMessages.h"
#include "win32/clock.h"

namespace {

// Marks cells that a call has not written. The bounds checks depend on no message containing this
// character.
constexpr wchar_t kSentinel = L'\x2620';

std::vector<wchar_t> FilledBuffer(size_t size) { return std::vector<wchar_t>(size, kSentinel); }

// Counts the marked cells from the given index to the end. With 32 cells and index 10, the result
// is 22 if nothing was written from there on. The index must not exceed the buffer size.
size_t UntouchedFrom(const std::vector<wchar_t>& buffer, size_t from) {
    return static_cast<size_t>(std::count(buffer.begin() + from, buffer.end(), kSentinel));
}

TEST(GetErrorMessage, TableCodeGetsThePrefixedText) {
    TVNSVII::CTVNSVIIDevice device;
    wchar_t buffer[168];
    EXPECT_TRUE(device.getTVNErrorMessage(buffer, 359));
    EXPECT_EQ(std::wstring(buffer),
              L"TVN Error Message: Cannot start new TVN Laser Tracker operation because other task "
              L"is already running.");
    // Zero has a table text and succeeds here, although the message box form shows nothing for it.
    EXPECT_TRUE(device.getTVNErrorMessage(buffer, 0));
    EXPECT_EQ(std::wstring(buffer), L"TVN Error Message: Operation completed successfully.");
}

TEST(GetErrorMessage, CodeWithoutTableTextGetsTheInvalidForm) {
    TVNSVII::CTVNSVIIDevice device;
    wchar_t buffer[168];
    struct Case {
        int code;
        const wchar_t* text;
    } cases[] = {
        {20, L"TVN Error Message: Invalid error code(#20)"},    // only a message-box text
        {353, L"TVN Error Message: Invalid error code(#353)"},  // likewise
        {836, L"TVN Error Message: Invalid error code(#836)"},  // no text at all
        {-7, L"TVN Error Message: Invalid error code(#-7)"},
        {INT32_MIN, L"TVN Error Message: Invalid error code(#-2147483648)"},
    };
    for (const Case& c : cases) {
        // False does not mean an untouched buffer: the invalid-code text is still written, and the
        // return value tells only that the table had no entry.
        EXPECT_FALSE(device.getTVNErrorMessage(buffer, c.code)) << c.code;
        EXPECT_EQ(std::wstring(buffer), c.text) << c.code;
    }
}

TEST(GetErrorMessage, NullBufferIsRefused) {
    TVNSVII::CTVNSVIIDevice device;
    EXPECT_FALSE(device.getTVNErrorMessage(nullptr, 359));
    EXPECT_FALSE(device.getTVNErrorMessage(nullptr, 168, 359));
}

// The documented 168 characters hold every text whole; nothing is written past them.
TEST(GetErrorMessage, UnboundedFormStaysWithin168Characters) {
    TVNSVII::CTVNSVIIDevice device;
    size_t longest = 0;
    for (int code = -1; code <= 2100; ++code) {
        // 200 cells leave 32 beyond the documented 168, where an overrun would erase marks. For
        // code 0 the text has 52 characters, so after the terminator 147 marks must remain.
        std::vector<wchar_t> buffer = FilledBuffer(200);
        device.getTVNErrorMessage(buffer.data(), code);
        const size_t length = std::wstring(buffer.data()).size();
        longest = std::max(longest, length);
        ASSERT_EQ(UntouchedFrom(buffer, length + 1), 200 - length - 1) << code;
        if (const wchar_t* text = TVNSVII::StringTableText(code)) {
            // 19 is the length of the prefix "TVN Error Message: ", including its final space.
            EXPECT_EQ(length, 19 + std::wstring(text).size()) << code;
        }
    }
    // 167 characters plus the terminator fill the 168 exactly, so a longer table text would
    // overrun callers that use the unbounded form.
    EXPECT_EQ(longest, 167u);
}

TEST(GetErrorMessage, BoundedFormCutsAndTerminates) {
    TVNSVII::CTVNSVIIDevice device;
    std::vector<wchar_t> buffer = FilledBuffer(32);
    // Capacity counts the terminator: 10 gives nine characters and a zero. The call still returns
    // true, so a cut text is not reported as a failure.
    EXPECT_TRUE(device.getTVNErrorMessage(buffer.data(), 10, 359));
    EXPECT_EQ(std::wstring(buffer.data()), L"TVN Error");
    EXPECT_EQ(UntouchedFrom(buffer, 10), 22u);

    buffer = FilledBuffer(32);
    // False comes from the unknown code, not from the cut; 29 characters and the terminator fill
    // the 30.
    EXPECT_FALSE(device.getTVNErrorMessage(buffer.data(), 30, 20));
    EXPECT_EQ(std::wstring(buffer.data()), L"TVN Error Message: Invalid er");
    EXPECT_EQ(UntouchedFrom(buffer, 30), 2u);

    buffer = FilledBuffer(4);
    EXPECT_TRUE(device.getTVNErrorMessage(buffer.data(), 1, 359));
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(UntouchedFrom(buffer, 1), 3u);

    // Without room for a terminator the call is refused and writes nothing. A negative capacity
    // must not turn into a huge unsigned size.
    for (int capacity : {0, -1}) {
        buffer = FilledBuffer(4);
        EXPECT_FALSE(device.getTVNErrorMessage(buffer.data(), capacity, 359));
        EXPECT_EQ(UntouchedFrom(buffer, 0), 4u);
    }
}

TEST(FacadeLogging, MembersLogEnteredThroughTheDeviceLogger) {
    std::ostringstream out;
    TVNSVII::CLogger logger(L"dev", TVNSVII::LOG_LEVEL | TVNSVII::LOG_FUNCTION);
    logger.addSink(out, TVNSVII::LOG_INF);
    // Set before the device exists, so the constructor's line is caught. The inner block destroys
    // the device while the logger is still set, which catches the destructor's line, and the
    // pointer is cleared before the local logger goes away.
    TVNSVII::SetDeviceLogger(&logger);
    {
        TVNSVII::CTVNSVIIDevice device;
        wchar_t buffer[168];
        device.getTVNErrorMessage(buffer, 359);
        device.getTVNErrorMessage(buffer, 168, 359);
    }
    TVNSVII::SetDeviceLogger(nullptr);
    EXPECT_EQ(out.str(),
              "INF TVNSVII::CTVNSVIIDevice::CTVNSVIIDevice Entered.\n"
              "INF TVNSVII::CTVNSVIIDevice::getTVNErrorMessage Entered.\n"
              "INF TVNSVII::CTVNSVIIDevice::getTVNErrorMessage Entered.\n"
              "INF TVNSVII::CTVNSVIIDevice::~CTVNSVIIDevice Entered.\n");
}

TEST(FacadeConstruction, RaisesTheTimerResolutionForItsLifetime) {
    // The count is shared by the process, so the test compares with the starting value instead of
    // zero. Two devices add two, and their destruction takes both back.
    const int before = win32::TimerResolutionRaisings();
    {
        TVNSVII::CTVNSVIIDevice first;
        TVNSVII::CTVNSVIIDevice second;
        EXPECT_EQ(win32::TimerResolutionRaisings(), before + 2);
    }
    EXPECT_EQ(win32::TimerResolutionRaisings(), before);
}

}  // namespace
