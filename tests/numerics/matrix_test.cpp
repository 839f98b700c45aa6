/*
 * Checks a matrix whose copies share one element array and which can travel through an archive.
 * Copying only raises a share count; the first accepted write through one copy detaches it, while
 * refused writes and refused loads must leave both elements and count alone. An archive built on a
 * byte vector stores and one built on a span loads, so whole matrices can be compared by comparing
 * their stored bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tasks/Matrix.h"

namespace {

using mfc::CArchive;
using mfc::CArchiveException;
using TVNSVII::CMatrix;

std::vector<uint8_t> stored(CMatrix& m) {
    std::vector<uint8_t> bytes;
    CArchive out(bytes);
    m.Serialize(out);
    return bytes;
}

// The value spells its own position, 12 being row 1, column 2, so swapped indexes or a wrong
// stride show up as wrong numbers.
CMatrix counting(int rows, int cols) {
    CMatrix m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m.setElement(r, c, 10 * r + c);
    return m;
}

TEST(Matrix, SerializesMagicSizeAndElementsRowByRow) {
    CMatrix m = counting(2, 3);
    const std::vector<uint8_t> bytes = stored(m);
    // The header is five 32-bit words, low byte first: two magic words, a 1, the rows and the
    // columns. Six doubles follow, 68 bytes in all.
    ASSERT_EQ(bytes.size(), 20u + 6 * 8);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 20);
    const std::vector<uint8_t> expected = {0x74, 0x61, 0x4D, 0x43, 0x43, 0x78, 0x69, 0x72, 1, 0, 0, 0,
                                           2, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(head, expected);
    CArchive in{std::span<const uint8_t>(bytes.data() + 20, bytes.size() - 20)};
    for (double want : {0.0, 1.0, 2.0, 10.0, 11.0, 12.0}) {
        double v = -1;
        in >> v;
        EXPECT_EQ(v, want);
    }
}

TEST(Matrix, LoadsWhatItStoredAndIsCreatedByName) {
    CMatrix m = counting(3, 2);
    std::vector<uint8_t> bytes;
    CArchive(bytes).WriteObject(m);
    CArchive in{std::span<const uint8_t>(bytes)};
    std::unique_ptr<mfc::CObject> read = in.ReadObject(&CMatrix::classCMatrix);
    auto* loaded = dynamic_cast<CMatrix*>(read.get());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getRows(), 3);
    ASSERT_EQ(loaded->getCols(), 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(loaded->getElement(r, c), 10 * r + c);
    EXPECT_EQ(loaded->getShareCount(), 1u);
}

TEST(Matrix, CopiesShareUntilOneIsWritten) {
    CMatrix a = counting(2, 2);
    CMatrix b(5, 5);
    // Assignment gives up b's own 5 x 5 array and joins a's, taking the count to 2; the copy
    // constructor then makes it 3.
    b = a;
    CMatrix c(a);
    EXPECT_EQ(a.getShareCount(), 3u);

    EXPECT_TRUE(b.setElement(0, 0, 2.0));
    EXPECT_EQ(a.getElement(0, 0), 0.0);
    EXPECT_EQ(b.getElement(0, 0), 2.0);
    EXPECT_EQ(b.getElement(1, 1), 11.0);
    EXPECT_EQ(b.getShareCount(), 1u);
    EXPECT_EQ(a.getShareCount(), 2u);

    c.setIdentity();
    EXPECT_EQ(a.getShareCount(), 1u);
    EXPECT_EQ(a.getElement(1, 1), 11.0);
    EXPECT_EQ(c.getElement(1, 1), 1.0);

    a = a;  // self-assignment keeps the array
    EXPECT_EQ(a.getShareCount(), 1u);
    EXPECT_EQ(a.getElement(1, 0), 10.0);
}

TEST(Matrix, SetElementOutOfRangeWritesNothing) {
    CMatrix a = counting(2, 3);
    CMatrix shared = a;
    // Only rows 0..1 and columns 0..2 exist. The pair (0, 3) is one that a check of a row-by-row
    // flat index alone would let through: 0 * 3 + 3 = 3 is element (1, 0).
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 3}, {2, 3}}) {
        EXPECT_FALSE(a.setElement(r, c, 99.0)) << r << "," << c;
        EXPECT_EQ(a.getElement(r, c), 0.0);
    }
    EXPECT_EQ(a.getShareCount(), 2u);  // a refused write does not detach
    EXPECT_EQ(stored(a), stored(shared));
}

TEST(Matrix, IdentityOfANonSquareMatrix) {
    CMatrix m = counting(2, 3);
    m.setIdentity();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.getElement(r, c), r == c ? 1.0 : 0.0);
}

TEST(Matrix, RefusedLoadLeavesTheMatrixAsItWas) {
    // A 2 x 2 archive with the given header words and `doubles` elements.
    auto archive = [](uint32_t m1, uint32_t m2, int32_t rows, int32_t cols, int doubles) {
        std::vector<uint8_t> bytes;
        CArchive out(bytes);
        out << m1 << m2 << uint32_t{1} << rows << cols;
        for (int i = 0; i < doubles; ++i) out << 1.5;
        return bytes;
    };
    const uint32_t m1 = 0x434D6174, m2 = 0x72697843;
    // The two oversized cases differ in cause: 100000 x 100000 doubles take 8e10 bytes, a size 64
    // bits can hold, so the archive is merely too short; INT32_MAX squared times 8 goes past 2^64
    // and counts as a bad index.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int cause;
    } const cases[] = {
        {"first word", archive(0x434D6175, m2, 2, 2, 4), CArchiveException::badClass},
        {"second word", archive(m1, 0, 2, 2, 4), CArchiveException::badClass},
        {"negative rows", archive(m1, m2, -1, 2, 4), CArchiveException::badIndex},
        {"negative cols", archive(m1, m2, 2, INT32_MIN, 4), CArchiveException::badIndex},
        {"more than it holds", archive(m1, m2, 100000, 100000, 4), CArchiveException::endOfFile},
        {"overflowing size", archive(m1, m2, INT32_MAX, INT32_MAX, 4), CArchiveException::badIndex},
        {"cut short", archive(m1, m2, 2, 2, 3), CArchiveException::endOfFile},
        {"no header", std::vector<uint8_t>{0x74, 0x61, 0x4D, 0x43, 0x43}, CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        CMatrix m = counting(3, 1);
        // With the array shared, a load that detaches before it fails becomes visible, since the
        // count would fall from 2 to 1.
        CMatrix keep = m;
        const std::vector<uint8_t> before = stored(m);
        CArchive in{std::span<const uint8_t>(c.bytes)};
        int cause = CArchiveException::none;
        // Only archive exceptions are caught, so a std::bad_alloc from allocating before the size
        // is checked would fail the test.
        try {
            m.Serialize(in);
        } catch (const CArchiveException& e) {
            cause = e.m_cause;
        }
        EXPECT_EQ(cause, c.cause) << c.what;
        EXPECT_EQ(stored(m), before) << c.what;
        EXPECT_EQ(m.getShareCount(), 2u) << c.what;
    }
}

}  // namespace
