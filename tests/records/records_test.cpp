// Default contents and copy behaviour of the exported records. Sizes and offsets are checked at
// compile time by the headers themselves.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TaskCompletionRecord.h"
#include "tck3/TckRtData.h"

namespace {

using namespace TVNSVII;
using Bytes = std::vector<uint8_t>;

// Default-constructs T over memory full of garbage and returns its bytes: a byte the record
// does not define would show up as 0xAB.
template <class T>
Bytes constructedOverGarbage() {
  // Placement new needs storage aligned for T, which a plain byte array does not promise.
  alignas(T) unsigned char storage[sizeof(T)];
  std::memset(storage, 0xAB, sizeof storage);
  // Written without parentheses on purpose: T() would zero the memory first for a type whose
  // default constructor is implicit, and hide members that have no initializer.
  T* record = new (storage) T;
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), record, sizeof(T));
  // Placement new has no matching delete, so the destructor is called by hand, after the bytes
  // have been copied out.
  record->~T();
  return bytes;
}

// The type of the value picks the overload, so callers need the f or u suffix; a plain int or
// double literal would be ambiguous.
void put(Bytes& image, std::size_t offset, float value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}
void put(Bytes& image, std::size_t offset, uint32_t value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}

// Each expected image starts as zeroes with the record's full size, and the non-zero defaults are
// then written at their byte offsets. Comparing whole images also covers padding, which a
// comparison by member would miss.
TEST(RecordDefaults, EveryByteAsThePartsGiveIt) {
  Bytes frame(440, 0);
  for (std::size_t at : {16, 32, 48, 124}) put(frame, at, 3.0f);
  Bytes internal(504, 0);
  put(internal, 452, 0xFFFFFFFFu);
  Bytes raw(88, 0);
  put(raw, 20, 3.0f);
  Bytes completion(36, 0);
  put(completion, 0, 36u);

  const struct {
    const char* name;
    Bytes actual;
    Bytes expected;
  } cases[] = {
      {"TCKRTDATA", constructedOverGarbage<TCKRTDATA>(), frame},
      {"REALTIMEINFOINTERNAL", constructedOverGarbage<REALTIMEINFOINTERNAL>(), internal},
      {"REALTIME_RAWINFO", constructedOverGarbage<REALTIME_RAWINFO>(), raw},
      {"REALTIME_INFO", constructedOverGarbage<REALTIME_INFO>(), Bytes(400, 0)},
      {"TCKDIAGDATA", constructedOverGarbage<TCKDIAGDATA>(), Bytes(520, 0)},
      {"DTCKESSENTIALDATA", constructedOverGarbage<DTCKESSENTIALDATA>(), Bytes(168, 0)},
      {"TaskCompletionRecord", constructedOverGarbage<TaskCompletionRecord>(), completion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// Takes all 16 characters, including terminators and whatever follows them, where getName stops at
// the end of the name.
std::u16string nameOf(const CTipOffset& tip) { return std::u16string(tip.name, 16); }

TEST(TipOffset, DefaultIsOemWithZeroes) {
  const CTipOffset tip;
  EXPECT_EQ(tip.kind, 0u);
  EXPECT_EQ(tip.length, 0.0f);
  EXPECT_EQ(tip.x, 0.0f);
  EXPECT_EQ(tip.y, 0.0f);
  EXPECT_EQ(tip.z, 0.0f);
  EXPECT_EQ(tip.id, 0u);
  EXPECT_EQ(tip.getName(), u"OEM");
  EXPECT_EQ(nameOf(tip), std::u16string(u"OEM") + std::u16string(13, u'\0'));
}

TEST(TipOffset, CopyCarriesTheNameAsAStringOfAtMost16Characters) {
  CTipOffset full;
  full.kind = 3;
  full.length = 50.5f;
  full.x = 1.0f;
  full.y = -2.0f;
  full.z = 3.5f;
  full.id = 0x1234;
  for (char16_t& c : full.name) c = u'W';  // 16 characters, no terminator

  const CTipOffset copied(full);
  EXPECT_EQ(nameOf(copied), std::u16string(16, u'W'));
  EXPECT_EQ(copied.getName(), std::u16string(16, u'W'));  // bounded, never runs into the id
  EXPECT_EQ(copied.kind, 3u);
  EXPECT_EQ(copied.length, 50.5f);
  EXPECT_EQ(copied.x, 1.0f);
  EXPECT_EQ(copied.y, -2.0f);
  EXPECT_EQ(copied.z, 3.5f);
  EXPECT_EQ(copied.id, 0x1234u);

  // What follows a terminator is not part of the name and is not carried over.
  CTipOffset shortName;
  // The ten characters not listed are zero, so x, y and z are the only leftovers behind the
  // terminator.
  const char16_t withTail[16] = {u'A', u'B', u'\0', u'x', u'y', u'z'};
  std::memcpy(shortName.name, withTail, sizeof withTail);
  // Starts as a copy of full, so its name holds 16 W characters; the 14 zeroes expected below show
  // that the assignment clears them as well as dropping the tail.
  CTipOffset assigned = full;
  assigned = shortName;
  EXPECT_EQ(nameOf(assigned), std::u16string(u"AB") + std::u16string(14, u'\0'));
  // The id of shortName is still its default 0, which must replace the 0x1234 taken from full.
  EXPECT_EQ(assigned.id, 0u);

  // Source and target share one name buffer here, so an assignment that cleared the name before
  // reading it would lose AB.
  CTipOffset& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.getName(), u"AB");
}

TEST(TipOffset, SetNameKeepsRoomForTheTerminator) {
  CTipOffset tip;
  tip.setName(u"A-very-long-stylus-name");
  // The first 15 characters are kept and the 16th place stays free for the terminator.
  EXPECT_EQ(tip.getName(), u"A-very-long-sty");
  EXPECT_EQ(tip.name[15], u'\0');
  tip.setName(u"T1");
  // The shorter name must also wipe the rest of the longer one set before it.
  EXPECT_EQ(nameOf(tip), std::u16string(u"T1") + std::u16string(14, u'\0'));
}

}  // namespace
