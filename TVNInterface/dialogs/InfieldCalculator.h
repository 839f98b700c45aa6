#pragma once
// The NX2 in-field calibration's corrections: from the averaged records of the 17 vertical and
// the 5 horizontal positions, the changes of the probe parameter file's level-vector table
// ("Level Vectors", rows 0..5, columns 3..6) and third-order table ("Third Order 2D
// Correction", rows 0 and 1, columns 7 and 8). Record values are floats; the precision of each
// step (single or double) is the one the probe's calibration was built with.
#include <vector>

#include "PrmFileReader/ProbePrmReader.h"
#include "sampling/DataCollection.h"

namespace TVNSVII {

class InfieldCalculator {
public:
    static constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    static constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
    static constexpr std::size_t kVerticalRecords = 17, kHorizontalRecords = 5;
    static constexpr std::size_t kLevelRows = 6, kLevelColumns = 7, kThirdOrderColumns = 9;

    // Changes both tables; throws std::invalid_argument (tables untouched) for fewer than 17
    // records, a level-vector table without six rows of seven values, or a slope without spread.
    // The third-order table changes only when it has two rows of nine values.
    void computeVertical(const std::vector<TriggeredRecord>& results, prmfile::DoubleTable& levelVectors,
                         prmfile::DoubleTable& thirdOrder);
    // Changes rows 0 and 1 of `thirdOrder` (two rows of nine values, else std::invalid_argument).
    void computeHorizontal(const std::vector<TriggeredRecord>& results, prmfile::DoubleTable& thirdOrder);
    // Least-squares slope of y over x; std::invalid_argument for unequal or empty arrays or x
    // without spread.
    static double slope(const std::vector<double>& x, const std::vector<double>& y);

    double vertical[6][4] = {};  // rows (X, Y, E, D) of the three blocks, twice
    double slopes[2][2] = {};    // vertical (0, 0; D4, D3), horizontal (F0, F1; F2, F3)
};

// The whole update on copies of the two tables: vertical, then (with the horizontal part) the
// horizontal one on a copy of the third-order table before the vertical change, blended into
// row 1 and taken for row 0. The tables change only when every step succeeded and every value
// is finite; otherwise false with `error` telling why.
bool ComputeInfieldUpdate(const std::vector<TriggeredRecord>& vertical, const std::vector<TriggeredRecord>& horizontal,
                          bool withHorizontal, prmfile::DoubleTable& levelVectors, prmfile::DoubleTable& thirdOrder,
                          std::string& error);

}  // namespace TVNSVII
