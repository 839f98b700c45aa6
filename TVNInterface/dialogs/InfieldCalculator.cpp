/*
 * Turns averaged position records into corrections of the level-vector and third-order tables.
 * ComputeInfieldUpdate drives it on copies: the vertical step runs first, the horizontal step
 * starts from the third-order table as it was before, and the caller's tables are replaced only at
 * the end. Tip offset differences divided by an offset of the first record give the angles, and
 * least-squares slopes of those angles give the gain and third-order terms. Bad input throws
 * inside the calculator and comes back from ComputeInfieldUpdate as false with a text.
 */
#include "dialogs/InfieldCalculator.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace TVNSVII {

namespace {

// Larger tables pass too, since only the first `rows` rows are looked at and extra columns are
// ignored.
bool HasRows(const prmfile::DoubleTable& table, std::size_t rows, std::size_t columns) {
    if (table.size() < rows) return false;
    for (std::size_t i = 0; i < rows; ++i)
        if (table[i].size() < columns) return false;
    return true;
}

bool Finite(const prmfile::DoubleTable& table) {
    for (const auto& row : table)
        for (const double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

float Ty(const TriggeredRecord& r) {
    return r.tipOffset[1];
}
float Tx(const TriggeredRecord& r) {
    return r.tipOffset[0];
}
float Tz(const TriggeredRecord& r) {
    return r.tipOffset[2];
}
float Pitch(const TriggeredRecord& r) {
    return r.angles2d[0];
}
float Yaw(const TriggeredRecord& r) {
    return r.angles2d[1];
}

}  // namespace

// Both arrays are centred on their means first. For x = -15, 0, 15 and y = -0.3, 0, 0.3 the sums
// are sxy = 9 and sxx = 450, so the slope is 0.02.
double InfieldCalculator::slope(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size() || x.empty())
        throw std::invalid_argument("slope: the arrays differ in length or are empty");
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(x.size());
    my /= double(y.size());
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    if (sxx == 0.0) throw std::invalid_argument("slope: the x values have no spread");
    return sxy / sxx;
}

void InfieldCalculator::computeVertical(const std::vector<TriggeredRecord>& results, prmfile::DoubleTable& levelVectors,
                                        prmfile::DoubleTable& thirdOrder) {
    if (results.size() < kVerticalRecords) throw std::invalid_argument("fewer than 17 vertical records");
    if (!HasRows(levelVectors, kLevelRows, kLevelColumns))
        throw std::invalid_argument("the level-vector table needs six rows of seven values");
    // Records are addressed by position number counted from 1, so P(14) is results[13].
    auto P = [&](int k) -> const TriggeredRecord& { return results[std::size_t(k - 1)]; };
    // The z tip offset of record 1 is the length behind all vertical angles. Zero does not throw
    // here; it gives infinities or NaNs, which Finite rejects later.
    const float S = Tz(P(1));

    // A base record and the two records tilted either way from it; `reversed` flips the sign of
    // the half difference.
    struct Block {
        int base, q1, q2;
        double halfAngle;
        bool reversed;
    };
    constexpr Block kBlocks[3] = {{1, 2, 3, 30.0, false}, {6, 7, 8, 26.0, false}, {9, 11, 10, 26.0, true}};
    double X[3], Y[3];
    for (int b = 0; b < 3; ++b) {
        const Block& k = kBlocks[b];
        const double d1 = double(Ty(P(k.q1)) - Ty(P(k.base)));
        const double d2 = double(Ty(P(k.q2)) - Ty(P(k.base)));
        // Tip shift over length is taken as the angle in radians, then turned into degrees. The
        // shortened pi differs slightly from kRadToDeg, so swapping one for the other changes the
        // results.
        const double a1 = d1 / S / 3.1415926 * 180.0;
        const double a2 = d2 / S / 3.1415926 * 180.0;
        // The half difference leads to X and the mean to Y. With a1 = -0.1, a2 = 0.3 and a half
        // angle of 30, h = 0.2 and m = 0.1, giving X near 0.4 and Y near 0.115.
        const double h = (k.reversed ? a1 - a2 : a2 - a1) * 0.5;
        const double m = (a1 + a2) * 0.5;
        X[b] = std::asin(std::sin(h * kDegToRad) / std::sin(k.halfAngle * kDegToRad)) * kRadToDeg;
        Y[b] = std::asin(std::sin(m * kDegToRad) / std::cos(k.halfAngle * kDegToRad)) * kRadToDeg;
    }
    const double E1 = double(Ty(P(6)) - Ty(P(1))) / double(S) * kRadToDeg;
    const double E2 = double(Ty(P(9)) - Ty(P(1))) / double(S) * kRadToDeg;

    // The angle of a tip difference: divided in single precision, then in degrees.
    auto angle = [&](float difference) { return double(difference / S) * kRadToDeg; };
    // The middle record is the zero of the y values, so only the two outer differences are passed.
    auto slopeOf = [&](float x0, float x1, float x2, float y0, float y2) {
        return slope({double(x0), double(x1), double(x2)}, {angle(y0), 0.0, angle(y2)});
    };
    // Each of D0 to D2 varies one level component about its block's base record: records 14, 1,
    // 15, then 12, 6, 13, then 16, 9, 17.
    const double D0 =
        slopeOf(P(14).level[0], P(1).level[0], P(15).level[0], Ty(P(14)) - Ty(P(1)), Ty(P(15)) - Ty(P(1)));
    const double D1 =
        slopeOf(P(12).level[1], P(6).level[1], P(13).level[1], Ty(P(12)) - Ty(P(6)), Ty(P(13)) - Ty(P(6)));
    const double D2 =
        slopeOf(P(16).level[2], P(9).level[2], P(17).level[2], Ty(P(16)) - Ty(P(9)), Ty(P(17)) - Ty(P(9)));
    const double D3 = slopeOf(Pitch(P(2)), Pitch(P(1)), Pitch(P(3)), Tx(P(2)) - Tx(P(1)), Tx(P(3)) - Tx(P(1)));
    const double D4 = slopeOf(Yaw(P(4)), Yaw(P(1)), Yaw(P(5)), Tx(P(4)) - Tx(P(1)), Tx(P(5)) - Tx(P(1)));

    const double E[3] = {0.0, E1, E2}, D[3] = {D0, D1, D2};
    for (int i = 0; i < 6; ++i) {
        vertical[i][0] = X[i % 3];
        vertical[i][1] = Y[i % 3];
        vertical[i][2] = E[i % 3];
        vertical[i][3] = D[i % 3];
    }
    slopes[0][0] = slopes[0][1] = 0.0;
    slopes[1][0] = D4;
    slopes[1][1] = D3;

    // The tables change only from here on, after the last slope that can throw.
    auto& V = levelVectors;
    for (std::size_t i = 0; i < kLevelRows; ++i) {
        V[i][3] -= X[i % 3];
        V[i][4] -= Y[i % 3];
    }
    // Rows 0 and 3 get no such term because record 1, their base, is the reference of E1 and E2.
    V[1][5] += E1;
    V[4][5] += E1;
    V[2][5] += E2;
    V[5][5] += E2;
    // Rows three apart get opposite signs: D0 = 0.02 scales row 0 by 0.98 and row 3 by 1.02.
    V[0][6] *= 1.0 - D0;
    V[1][6] *= 1.0 + D1;
    V[2][6] *= 1.0 - D2;
    V[3][6] *= 1.0 + D0;
    V[4][6] *= 1.0 - D1;
    V[5][6] *= 1.0 + D2;
    if (HasRows(thirdOrder, 2, kThirdOrderColumns)) {
        thirdOrder[1][7] += D4;
        thirdOrder[1][8] += D3;
    }
}

void InfieldCalculator::computeHorizontal(const std::vector<TriggeredRecord>& results,
                                          prmfile::DoubleTable& thirdOrder) {
    if (results.size() < kHorizontalRecords) throw std::invalid_argument("fewer than 5 horizontal records");
    if (!HasRows(thirdOrder, 2, kThirdOrderColumns))
        throw std::invalid_argument("the third-order table needs two rows of nine values");
    auto H = [&](int k) -> const TriggeredRecord& { return results[std::size_t(k - 1)]; };
    // Here the length is the x tip offset of record 1, and values are widened to double before
    // they are subtracted, unlike in the vertical step.
    const double S = double(Tx(H(1)));
    auto angle = [&](float a, float base) { return (double(a) - double(base)) / S * kRadToDeg; };
    // `axis` picks the tilt used as x and `component` the tip offset used as y; record 1 is again
    // the middle point.
    auto slopeOver = [&](float (*axis)(const TriggeredRecord&), int first, int last,
                         float (*component)(const TriggeredRecord&)) {
        return slope({double(axis(H(first))), double(axis(H(1))), double(axis(H(last)))},
                     {angle(component(H(first)), component(H(1))), 0.0, angle(component(H(last)), component(H(1)))});
    };
    const double F0 = slopeOver(Yaw, 4, 5, Ty);
    const double F1 = slopeOver(Pitch, 2, 3, Ty);
    const double F2 = slopeOver(Yaw, 4, 5, Tz);
    const double F3 = slopeOver(Pitch, 2, 3, Tz);
    slopes[0][0] = F0;
    slopes[0][1] = F1;
    slopes[1][0] = F2;
    slopes[1][1] = F3;
    thirdOrder[0][7] -= F0;
    thirdOrder[0][8] -= F1;
    thirdOrder[1][7] -= F2;
    thirdOrder[1][8] -= F3;
}

bool ComputeInfieldUpdate(const std::vector<TriggeredRecord>& vertical, const std::vector<TriggeredRecord>& horizontal,
                          bool withHorizontal, prmfile::DoubleTable& levelVectors, prmfile::DoubleTable& thirdOrder,
                          std::string& error) {
    prmfile::DoubleTable V = levelVectors, T = thirdOrder;
    const prmfile::DoubleTable C0 = thirdOrder;
    try {
        InfieldCalculator calculator;
        calculator.computeVertical(vertical, V, T);
        // With a third-order table that is too small, the horizontal part is skipped without an
        // error.
        if (withHorizontal && HasRows(T, 2, InfieldCalculator::kThirdOrderColumns)) {
            prmfile::DoubleTable C = C0;
            calculator.computeHorizontal(horizontal, C);
            // Row 1 is the mean of both corrections: from 1.0, a vertical change to 1.04 and a
            // horizontal one to 0.98 give 1.01.
            T[1][7] = (C[1][7] + T[1][7]) * 0.5;
            T[1][8] = (C[1][8] + T[1][8]) * 0.5;
            T[0][7] = C[0][7];
            T[0][8] = C[0][8];
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // The whole tables are checked, so a non-finite value that was there before also refuses the
    // update.
    if (!Finite(V) || !Finite(T)) {
        error = "the computation gave values that are not finite";
        return false;
    }
    levelVectors = std::move(V);
    thirdOrder = std::move(T);
    return true;
}

}  // namespace TVNSVII
