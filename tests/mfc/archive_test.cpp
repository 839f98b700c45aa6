/*
 * Checks an archive that writes numbers and objects into a byte vector and reads them back from a
 * span over the same bytes. The constructor argument sets the direction: a vector stores, a span
 * of const bytes loads, and the opposite operation throws. Objects are written with a class tag of
 * schema, name length and name, which the reader looks up among the registered classes before it
 * loads the contents. Failures are compared by the cause carried in the exception.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "mfc/Archive.h"

namespace {

using mfc::CArchive;
using mfc::CArchiveException;

// Turns an archive exception into its cause, and a normal return into none. Exceptions of other
// types are not caught here and fail the test.
int causeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return CArchiveException::none;
}

class Sample : public mfc::CObject {
    DECLARE_SERIAL(Sample)
public:
    // One function serves both directions, so the fields must be stored and loaded in the same
    // order and with the same types.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) ar << value;
        else ar >> value;
    }
    int32_t value = 0;
};
// The 3 is the schema written into the tag; a tag with another number is refused with badSchema.
IMPLEMENT_SERIAL(Sample, 3)

// Registered under another name, so that it can stand for a class the reader did not expect.
class Other : public mfc::CObject {
    DECLARE_SERIAL(Other)
};
IMPLEMENT_SERIAL(Other, 1)

TEST(Archive, StoresLittleEndianAndLoadsBack) {
    std::vector<uint8_t> bytes;
    CArchive out(bytes);
    EXPECT_TRUE(out.IsStoring());
    out << uint32_t{0x01020304} << int32_t{-2} << 1.0;
    // The low byte comes first: -2 is 0xFFFFFFFE and becomes FE FF FF FF, and 1.0 is
    // 0x3FF0000000000000, so its last two bytes are F0 3F.
    const std::vector<uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,
                                           0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(bytes, expected);

    // The outer braces matter: with parentheses this line would declare a function named in.
    CArchive in{std::span<const uint8_t>(bytes)};
    uint32_t u = 0;
    int32_t i = 0;
    double d = 0;
    in >> u >> i >> d;
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(in.GetBytesLeft(), 0u);
    // The three reads have used up all 4 + 4 + 8 = 16 bytes, so one more must throw.
    EXPECT_EQ(causeOf([&] { in >> u; }), CArchiveException::endOfFile);
}

TEST(Archive, RefusesTheWrongDirection) {
    std::vector<uint8_t> bytes(4);
    CArchive in{std::span<const uint8_t>(bytes)};
    EXPECT_EQ(causeOf([&] { in << uint32_t{1}; }), CArchiveException::readOnly);
    CArchive out(bytes);
    uint32_t u = 0;
    EXPECT_EQ(causeOf([&] { out >> u; }), CArchiveException::writeOnly);
}

TEST(Archive, CreatesObjectsByTheirRegisteredName) {
    // Compares addresses: the lookup must give the one class object that belongs to Sample, not an
    // equal copy.
    EXPECT_EQ(mfc::CRuntimeClass::FromName("Sample"), &Sample::classSample);
    EXPECT_EQ(mfc::CRuntimeClass::FromName("Nobody"), nullptr);

    std::vector<uint8_t> bytes;
    Sample s;
    s.value = 42;
    CArchive(bytes).WriteObject(s);
    CArchive in{std::span<const uint8_t>(bytes)};
    std::unique_ptr<mfc::CObject> read = in.ReadObject(&Sample::classSample);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetRuntimeClass(), &Sample::classSample);
    EXPECT_EQ(static_cast<Sample*>(read.get())->value, 42);
}

TEST(Archive, RefusesClassTagsThatDoNotFit) {
    // Builds a tagged object by hand, so that schema and name can disagree with the registered
    // classes. For "Sample" it gives 4 + 4 + 6 + 4 = 18 bytes.
    auto tagged = [](uint32_t schema, const char* name) {
        std::vector<uint8_t> bytes;
        CArchive out(bytes);
        out << schema << static_cast<uint32_t>(std::strlen(name));
        out.Write(name, std::strlen(name));
        out << int32_t{7};
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const mfc::CRuntimeClass* expected;
        int cause;
    };
    std::vector<uint8_t> cutShort = tagged(3, "Sample");
    // Leaves 16 of 18 bytes: the tag is whole and only the value is short, so the failure comes
    // while the contents are read.
    cutShort.resize(cutShort.size() - 2);
    std::vector<uint8_t> longName = tagged(3, "Sample");
    // Bytes 4 to 7 hold the name length, low byte first, and now read 0x7F0000FF. The reader must
    // refuse this as a bad class, not run to the end of the data.
    longName[4] = 0xFF;  // name length 255 + 0xFFFFFF00
    longName[7] = 0x7F;
    // Each row has one thing wrong. Other is registered and its schema 1 matches, so only the
    // expected class can refuse it; the rows with a null class ask for no particular one.
    const Case cases[] = {
        {"unknown name", tagged(3, "Nobody"), nullptr, CArchiveException::badClass},
        {"another class", tagged(1, "Other"), &Sample::classSample, CArchiveException::badClass},
        {"other schema", tagged(2, "Sample"), nullptr, CArchiveException::badSchema},
        {"name too long", longName, nullptr, CArchiveException::badClass},
        {"cut short", cutShort, nullptr, CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        CArchive in{std::span<const uint8_t>(c.bytes)};
        EXPECT_EQ(causeOf([&] { in.ReadObject(c.expected); }), c.cause) << c.what;
    }
}

}  // namespace
