#pragma once
// CMatrix: a serialisable dense matrix of doubles. Copies share one array until one of them
// is written (copy on write). The array is column-major, element (r, c) at c * rows + r,
// followed by one slot whose low 32 bits count the matrices that share it. Sharing is not
// safe across threads.
#include <cstddef>
#include <cstdint>

#include "mfc/Archive.h"

namespace TVNSVII {

class CMatrix : public mfc::CObject {
    DECLARE_SERIAL(CMatrix)

public:
    CMatrix();                    // 1 x 1, zero
    CMatrix(int rows, int cols);  // zeroed; a negative dimension counts as 0
    CMatrix(const CMatrix& other);
    CMatrix& operator=(const CMatrix& other);
    ~CMatrix() override;

    int getRows() const { return rows_; }
    int getCols() const { return cols_; }
    // 0.0 out of range.
    double getElement(int row, int col) const;
    // False out of range, nothing written. Detaches a shared array first.
    bool setElement(int row, int col, double value);
    // 1.0 where row == column, 0 elsewhere (also when not square); detaches a shared array.
    void setIdentity();
    // How many matrices share this one's array.
    uint32_t getShareCount() const;

    // Stores or loads the magic words 0x434D6174 0x72697843, version 1, rows, cols and the
    // elements row by row. A load that finds other magic words raises the archive exception
    // with cause badClass; negative or overflowing sizes raise badIndex, and a size larger
    // than the archive holds raises endOfFile; in every failure the matrix is unchanged.
    void Serialize(mfc::CArchive& ar) override;

private:
    static double* allocate(int rows, int cols);
    void release();
    void detach();
    size_t elementCount() const { return static_cast<size_t>(rows_) * static_cast<size_t>(cols_); }
    void setCount(uint32_t count);

    int rows_ = 0;
    int cols_ = 0;
    double* data_ = nullptr;
};

}  // namespace TVNSVII
