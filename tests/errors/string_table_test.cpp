// The compiled string table against an independent copy of every text, plus the texts whose
// exact bytes are easy to lose (spaces, line feeds, quotes, "&&", "%").
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "device/ErrorMessages.h"

namespace {

struct Expected {
    int id;
    const wchar_t* text;
};

// The included file is expanded inside the initializer, so it may hold nothing but rows of an
// identifier and a text.
const Expected kExpected[] = {
#include "expected_string_table.inc"
};

TEST(StringTable, EveryIdentifierHasItsExactText) {
    for (const Expected& e : kExpected) {
        const wchar_t* text = TVNSVII::StringTableText(e.id);
        // Must stop the test here, because building a std::wstring from a null pointer is
        // undefined.
        ASSERT_NE(text, nullptr) << "identifier " << e.id;
        // Wrapping both sides compares the characters; comparing the raw pointers would compare
        // addresses.
        EXPECT_EQ(std::wstring(text), std::wstring(e.text)) << "identifier " << e.id;
    }
}

TEST(StringTable, IdentifiersOutsideTheTableHaveNoText) {
    std::map<int, bool> inTable;
    for (const Expected& e : kExpected) inTable[e.id] = true;
    // Covers negative codes, the gaps between identifiers and a stretch beyond 2022. The two
    // extreme values below test that a lookup far outside the table also gives null.
    for (int id = -10; id <= 3000; ++id)
        if (!inTable.count(id)) {
            EXPECT_EQ(TVNSVII::StringTableText(id), nullptr) << "identifier " << id;
        }
    EXPECT_EQ(TVNSVII::StringTableText(INT32_MIN), nullptr);
    EXPECT_EQ(TVNSVII::StringTableText(INT32_MAX), nullptr);
}

TEST(StringTable, TextsKeepTheirExactBytes) {
    // These rows are written out here and not taken from kExpected, so a mistake in the included
    // file cannot hide a changed text. Code 35 is five spaces, which is a text and not a missing
    // entry. 321 and 364 end in a space, 3 has two spaces between its sentences, and 707 keeps
    // both ampersands. 512 ends in a line feed, after which the message box puts the file path.
    const Expected cases[] = {
        {35, L"     "},
        {3, L"The device you are initializing is an Sorvex although the Kalvid/V7 interface has "
            L"been selected.  Continue with this discrepancy?"},
        {321, L"FTP connection to TVN Laser Tracker has failed. Check your firewall settings or "
              L"contact TVN Support team. "},
        {364, L"TVN Laser Tracker accesory calibration is on-going. "},
        {385, L"The set point of environment for air humidity is too low. The range should be "
              L"between 1% and 100%."},
        {412, L"The minimum ADM intensity for this TVN Laser Tracker device is %f."},
        {512, L"Probe prm file is not found.\n"},
        {601, L"Block title \"Serial Number\" is not found."},
        {603, L"TVN Laser Tracker accessory PRM File format is not correct. Contact TVN Support "
              L"team(#603)"},
        {645, L"TVN Laser Tracker accessory PRM File format is not correct. Contact TVN Support "
              L"team(#645)"},
        {668, L"TVN Laser Tracker accessory PRM File format is not correct. Contact TVN Support "
              L"team(#668)"},
        {647, L"Please check the SMR location!\nIt should be close to Y axis and the distance\n "
              L"should be larger than 3m."},
        {707, L"Press&&release probe button to calibrate offset"},
        {999, L"Invalid error code"},
        {2022, L"Ordell failed to lockin the selected SMR"},
    };
    for (const Expected& c : cases) {
        const wchar_t* text = TVNSVII::StringTableText(c.id);
        ASSERT_NE(text, nullptr) << "identifier " << c.id;
        EXPECT_EQ(std::wstring(text), std::wstring(c.text)) << "identifier " << c.id;
    }
    // 623 sits inside the shared-text family with a text of its own; 20 and 353 have only
    // message-box texts.
    EXPECT_EQ(std::wstring(TVNSVII::StringTableText(623)),
              L"File ID doesn't match Probe ID in accessory PRM file.");
    EXPECT_EQ(TVNSVII::StringTableText(20), nullptr);
    EXPECT_EQ(TVNSVII::StringTableText(353), nullptr);
    // A missing text is null and not an empty string. getTVNErrorMessage reports such a code as
    // invalid, while the message box for 836 comes up empty.
    EXPECT_EQ(TVNSVII::StringTableText(836), nullptr);
}

}  // namespace
