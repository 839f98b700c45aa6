/*
 * Checks conversions between wide strings, UTF-8, UTF-16, fixed-size character fields and paths
 * against literals whose exact bytes or code units are known.
 */
#include <gtest/gtest.h>

#include "win32/text.h"

using namespace win32;

TEST(Text, Utf8AndUtf16RoundTripOutsideAscii) {
    const std::wstring text = L"Stylus \u00e9\u4e2d \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(L"\u00e9"), "\xc3\xa9");
    std::u16string u = ToUtf16(text);
    // Holds only where wchar_t is 32 bits: the emoji is then one element in text but two in u.
    EXPECT_EQ(u.size(), text.size() + 1) << "the emoji takes a surrogate pair";
    EXPECT_EQ(FromUtf16(u), text);
}

TEST(Text, InvalidInputBecomesReplacementCharacters) {
    // The literal is split because b is a hex digit and would otherwise be absorbed into the \xff
    // escape.
    EXPECT_EQ(FromUtf8("a\xff" "b"), L"a\uFFFDb");
    EXPECT_EQ(FromUtf8("\xc3"), L"\uFFFD");                // truncated sequence
    EXPECT_EQ(FromUtf8("\xc0\xaf"), L"\uFFFD\uFFFD");      // overlong
    EXPECT_EQ(FromUtf16(std::u16string(1, u'\xD800')), L"\uFFFD");
}

TEST(Text, FixedFieldsTruncateKeepTheTerminatorAndNeverSplitAPair) {
    char16_t field[4];
    EXPECT_EQ(CopyToUtf16Field(field, 4, L"OEMXYZ"), 3u);
    EXPECT_EQ(FromUtf16Field(field, 4), L"OEM");
    // Three units fit beside the terminator, but the third would be half of the pair, so the copy
    // stops at 2.
    EXPECT_EQ(CopyToUtf16Field(field, 4, L"ab\U0001F600"), 2u);
    EXPECT_EQ(field[2], u'\0');
    const char16_t full[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(FromUtf16Field(full, 3), L"abc") << "a full field without terminator is read whole";

    wchar_t buf[3];
    EXPECT_EQ(CopyToWideBuffer(buf, 3, L"hello"), 2u);
    EXPECT_EQ(std::wstring(buf), L"he");
}

TEST(Text, PathsUseUtf8AndBackslashesJoin) {
    EXPECT_EQ(ToPath(L"dir\\sub\\f\u00e9.prm").string(), "dir/sub/f\xc3\xa9.prm");
    EXPECT_EQ(FromPath(std::filesystem::path("a/\xc3\xa9")), L"a/\u00e9");
}
