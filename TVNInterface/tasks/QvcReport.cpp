// The QVC report: the two-face readings of a cycle turned into the quick-calibration values
// (axis offsets, beam deviations, squareness, T-V distance, a new elevation angle offset), kept
// for getQVCResult, and one section appended to "<serial>.log" in the parameter folder.
//
// The file is written byte for byte as the literals say ("\r\n" and "\n" as given), so that it
// reads the same wherever it was made. Non-finite values (a degenerate geometry) are printed as
// they are, but never reach the compensation slopes.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {
constexpr double kDegreesPerRadian = 57.29577951308;
constexpr double kRadiansPerDegree = 0.01745329251994;
// In degrees, the unit R3 has by the time it is limited to this.
constexpr float kBeamDeviationClamp = 0.0005f;
constexpr int kFields = 5;

struct PointReading {
    double d, a, e, ab, eb;  // distance, front angles 1 and 2, back angles 1 and 2 (rad)
    float da() const { return float(a) - float(ab); }  // the differences in single precision
    float de() const { return float(e) - float(eb); }
};

// Rows run by cycle, then point, five floats each: cycle 2, point 3 is row 11 and starts at float
// 55, so the caller's array must hold 60 floats.
PointReading pointOf(const float* readings, int cycle, int point) {
    const float* r = readings + (cycle * 4 + point) * kFields;
    return {r[0], r[1], r[2], r[3], r[4]};
}

std::string localText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

void put(std::FILE* f, const char* text) { std::fputs(text, f); }

void putFormatted(std::FILE* f, const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    std::fputs(text, f);
}
}  // namespace

// Section 0 is the final report and reads cycle 0, where finishQvc has put the medians; sections 1
// to 3 read the cycle one below their number. finishQvc calls this with mainLock_ held and the
// lock is taken again below, so mainLock_ must let the same thread enter twice. A null pointer or
// another section leaves results untouched.
void CTaskManager::writeQVCReport(int section, const float* readings, float* results, const float* repeatability) {
    const int cycle = section == 0 ? 0 : section - 1;
    if (!readings || !results || !repeatability || cycle < 0 || cycle > 2) return;
    const PointReading A = pointOf(readings, cycle, 0), B = pointOf(readings, cycle, 1),
                       C = pointOf(readings, cycle, 2), D = pointOf(readings, cycle, 3);

    // Half the face difference of angle 2 is taken as t0 + X1 / d. Two distances separate the
    // parts: with A.d = 1000 and B.d = 3000, K is 0.001333, so de of 0.0004 and 0.0002 rad give X1
    // = 0.15 and t0 = 0.00005. Equal distances make K zero.
    const double K = 2.0 * (1.0 / A.d - 1.0 / B.d);
    const double X1 = (double(A.de()) - double(B.de())) / K;
    const double X2 = (double(-A.da()) - double(-B.da())) / K;
    const double t0 = 0.5 * B.de() - X1 / B.d;
    // What is left at C and D once the offset and the constant part are removed, divided by the
    // sine of the elevation. The sines are far from zero because atPoint asks for about +55 and
    // -55 degrees.
    const double uC = (std::cos(C.a) * 0.5 * C.de() - X1 / C.d - t0) / std::sin(C.a);
    const double uD = (std::cos(D.a) * 0.5 * D.de() - X1 / D.d - t0) / std::sin(D.a);
    const double R1 = -0.5 * (uC + uD) * kDegreesPerRadian;
    const double R2 = t0 * kDegreesPerRadian;
    double R3 = (0.5 * B.da() + X2 / B.d) * kDegreesPerRadian;
    const double N = X2 * (1.0 / C.d - 1.0 / D.d) + 0.5 * (double(C.da()) - double(D.da()));
    // With C up and D down the sines have opposite signs, so the two terms add: 2000 mm at both
    // points with 55 and -55 degrees gives S of about 0.00082.
    const double S = std::sin(C.a) / C.d - std::sin(D.a) / D.d;
    const double R4 = N / S;

    float cf[24];
    float elevationOffset, pointElevation[2], slopes[2];
    bool compensation;
    int32_t serial;
    std::filesystem::path folder;
    {
        Guard guard(mainLock_);
        for (int i = 0; i < 24; ++i) cf[i] = calibrationFactors_[i];
        elevationOffset = homeAngleOffset_[0];
        pointElevation[0] = qvc_.pointElevation[0];
        pointElevation[1] = qvc_.pointElevation[1];
        compensation = qvcCompensation_;
        serial = connect_.serialNumber;
        folder = prmFolder_;
    }
    // The clamp keeps the sign: the excess moves into the elevation angle offset.
    double newOffset = -double(elevationOffset);
    // The test uses the tolerance cf[11], but the cut goes down to the clamp value. With a
    // tolerance of 0.001, an offset of 0.01 and R3 = 0.003, R3 becomes 0.0005 and newOffset -0.01
    // - 0.0025 = -0.0125.
    if (std::fabs(R3) / cf[11] > 1.0) {
        const double clamp = std::copysign(double(kBeamDeviationClamp), R3);
        newOffset = -double(elevationOffset) - (R3 - clamp);
        R3 = clamp;
    }
    const double values[7] = {R1, X1, X2, R2, R3, R4, newOffset};
    for (int i = 0; i < 7; ++i) results[i] = float(values[i]);

    const double elevationC = pointElevation[0] * kRadiansPerDegree, elevationD = pointElevation[1] * kRadiansPerDegree;
    const double slope = (uD - uC) / (elevationC - elevationD);
    {
        Guard guard(mainLock_);
        // Otherwise the slopes stored before stay in force and are the ones printed. Equal
        // elevations make the divisor zero and end up that way.
        if (compensation && std::isfinite(slope)) qvcSlopes_[0] = qvcSlopes_[1] = float(slope);
        slopes[0] = qvcSlopes_[0];
        slopes[1] = qvcSlopes_[1];
    }

    // results is already filled, so a missing folder or a file that cannot be opened costs the log
    // section, not the values.
    if (folder.empty()) return;
    std::FILE* f = std::fopen((folder / (std::to_string(serial) + ".log")).string().c_str(), "ab");
    if (!f) return;
    // The date and time texts are those of the C run-time's ctime, strdate and strtime.
    switch (section) {
    case 0:
        put(f, "QVC -- ");
        put(f, localText("%a %b %e %H:%M:%S %Y\n").c_str());
        break;
    case 1:
        put(f, localText("%m/%d/%y").c_str());
        put(f, "\nCycle 1 at ");
        put(f, localText("%H:%M:%S").c_str());
        put(f, " System Parameter Quick Calibration Offset Tolerance Offset Ratio\n");
        break;
    default:
        put(f, section == 2 ? "Cycle 2 at " : "Cycle 3 at ");
        put(f, localText("%H:%M:%S").c_str());
        put(f, "\n");
        break;
    }
    put(f, "\r\n");
    struct Line {
        const char* label;
        double system, value, tolerance;
    };
    // Angle factors are stored in radians and converted here; the measured angles and the
    // tolerances are printed as they come.
    const Line lines[6] = {
        {"T-Axis Offset(mm) \t", cf[3], X1, cf[10]},
        {"Z-Axis Offset(mm) \t", cf[4], X2, cf[10]},
        {"T-axis Beam Deviation(deg)", cf[5] * kDegreesPerRadian, R2, cf[11]},
        {"Z-axis Beam Deviation(deg)", cf[22] * kDegreesPerRadian, R3, cf[11]},
        {"Squareness(deg) \t", cf[2] * kDegreesPerRadian, R1, cf[12]},
        {"T-V Distance(mm) \t", cf[1], R4, cf[20]},
    };
    for (const Line& line : lines) {
        put(f, line.label);
        putFormatted(f, "%20.7f", line.system);
        putFormatted(f, "%20.7f", line.value);
        putFormatted(f, "%20.7f", line.tolerance);
        // Share of the tolerance used, without sign: -0.002 against 0.004 prints 50.000%.
        putFormatted(f, "%15.3f", std::fabs(float(line.value)) / float(line.tolerance) * 100.0f);
        put(f, "%\n");
    }
    put(f, "EL Angle Offset\t");
    putFormatted(f, "%20.7f", -double(elevationOffset));
    putFormatted(f, "%20.7f", newOffset);
    put(f, "\n\r\n");
    put(f, "Repeatability(deg) -------> Azimuth \t\tElevation\n");
    const char* names[4] = {"A", "B", "C", "D"};
    for (int p = 0; p < 4; ++p) {
        put(f, "\t\t Point ");
        put(f, names[p]);
        put(f, " : ");
        // The odd slot holds the spread of angle 2, so it comes first, under Azimuth.
        putFormatted(f, "%-20.7f", repeatability[2 * p + 1]);
        putFormatted(f, "%-20.7f", repeatability[2 * p]);
        put(f, "\n");
    }
    // Mixed units: the first two are in degrees, the last two in radians.
    const double terms[8] = {uC * kDegreesPerRadian, uD * kDegreesPerRadian, N, S, slopes[0], slopes[1],
                             elevationC, elevationD};
    for (int i = 0; i < 8; ++i) {
        std::fprintf(f, "#%d : ", i + 1);
        putFormatted(f, "%-20.7f", terms[i]);
        put(f, "\n");
    }
    const PointReading points[4] = {A, B, C, D};
    for (int p = 0; p < 4; ++p) {
        put(f, p == 0 ? "\r\nP" : "P");
        put(f, names[p]);
        put(f, " ");
        putFormatted(f, "%20.7f", points[p].d);
        for (double angle : {points[p].a, points[p].e, points[p].ab, points[p].eb})
            putFormatted(f, "%20.7f", angle * kDegreesPerRadian);
        put(f, "\n");
    }
    std::fclose(f);
}

}  // namespace TVNSVII
