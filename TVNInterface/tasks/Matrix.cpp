/*
 * Keeps a matrix in one heap block that also carries its own share count, so copying or assigning
 * only raises that count. A write first splits off a private block if others share it, and the
 * last holder to let go frees the block. Loading checks the header and sizes, fills a local matrix
 * and hands it to the target only after every element has been read.
 */
#include "tasks/Matrix.h"

#include <cstring>
#include <limits>

namespace TVNSVII {

IMPLEMENT_SERIAL(CMatrix, 1)

namespace {

constexpr uint32_t kMagic1 = 0x434D6174u;
constexpr uint32_t kMagic2 = 0x72697843u;
constexpr uint32_t kFormatVersion = 1;

uint32_t countOf(const double* data, size_t elements) {
    uint64_t slot = 0;
    std::memcpy(&slot, data + elements, sizeof slot);
    return static_cast<uint32_t>(slot);
}

}  // namespace

double* CMatrix::allocate(int rows, int cols) {
    const size_t elements = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    // The extra slot exists even with zero elements, so an empty matrix can still be counted and
    // released.
    return new double[elements + 1]();  // zeroed, count slot included
}

CMatrix::CMatrix() : CMatrix(1, 1) {}

CMatrix::CMatrix(int rows, int cols)
    : rows_(rows < 0 ? 0 : rows), cols_(cols < 0 ? 0 : cols), data_(allocate(rows_, cols_)) {
    setCount(1);
}

CMatrix::CMatrix(const CMatrix& other)
    : mfc::CObject(other), rows_(other.rows_), cols_(other.cols_), data_(other.data_) {
    setCount(getShareCount() + 1);
}

CMatrix& CMatrix::operator=(const CMatrix& other) {
    if (this == &other || data_ == other.data_) return *this;
    // The arrays differ here, so this cannot free the one about to be taken.
    release();
    rows_ = other.rows_;
    cols_ = other.cols_;
    data_ = other.data_;
    setCount(getShareCount() + 1);
    return *this;
}

CMatrix::~CMatrix() { release(); }

uint32_t CMatrix::getShareCount() const { return countOf(data_, elementCount()); }

void CMatrix::setCount(uint32_t count) {
    const uint64_t slot = count;
    std::memcpy(data_ + elementCount(), &slot, sizeof slot);
}

void CMatrix::release() {
    const uint32_t count = getShareCount();
    if (count <= 1) {
        delete[] data_;
    } else {
        setCount(count - 1);
    }
    // getShareCount() reads through data_, so a caller that lives on must set a new array at once.
    data_ = nullptr;
}

void CMatrix::detach() {
    if (getShareCount() <= 1) return;
    double* copy = allocate(rows_, cols_);
    std::memcpy(copy, data_, elementCount() * sizeof(double));
    // Must run while data_ still points at the old array: with three sharers its count drops to 2,
    // and the copy then starts at 1.
    setCount(getShareCount() - 1);
    data_ = copy;
    setCount(1);
}

double CMatrix::getElement(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return 0.0;
    // In a 2 x 3 matrix, element (1, 2) is at 2 * 2 + 1 = 5, the last one.
    return data_[static_cast<size_t>(col) * rows_ + row];
}

bool CMatrix::setElement(int row, int col, double value) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return false;
    detach();
    data_[static_cast<size_t>(col) * rows_ + row] = value;
    return true;
}

void CMatrix::setIdentity() {
    detach();
    for (int c = 0; c < cols_; ++c)
        for (int r = 0; r < rows_; ++r) data_[static_cast<size_t>(c) * rows_ + r] = r == c ? 1.0 : 0.0;
}

void CMatrix::Serialize(mfc::CArchive& ar) {
    if (ar.IsStoring()) {
        ar << kMagic1 << kMagic2 << kFormatVersion << static_cast<int32_t>(rows_)
           << static_cast<int32_t>(cols_);
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c) ar << getElement(r, c);
        return;
    }
    uint32_t magic1 = 0;
    uint32_t magic2 = 0;
    uint32_t version = 0;
    int32_t rows = 0;
    int32_t cols = 0;
    ar >> magic1 >> magic2;
    if (magic1 != kMagic1 || magic2 != kMagic2)
        mfc::AfxThrowArchiveException(mfc::CArchiveException::badClass);
    ar >> version >> rows >> cols;  // every version so far has this layout
    if (rows < 0 || cols < 0) mfc::AfxThrowArchiveException(mfc::CArchiveException::badIndex);
    const uint64_t elements = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    // The count slot sits after the elements, so the array needs one more.
    if (elements >= std::numeric_limits<size_t>::max() / sizeof(double))
        mfc::AfxThrowArchiveException(mfc::CArchiveException::badIndex);
    // Checked before allocating, so a damaged size cannot request a huge block; a 3 x 3 matrix
    // needs 72 bytes left.
    if (elements > ar.GetBytesLeft() / sizeof(double))
        mfc::AfxThrowArchiveException(mfc::CArchiveException::endOfFile);
    // An exception while reading destroys only this local; after the final assignment its
    // destructor lowers the count from 2 to 1.
    CMatrix loaded(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double v = 0.0;
            ar >> v;
            loaded.setElement(r, c, v);
        }
    *this = loaded;
}

}  // namespace TVNSVII
