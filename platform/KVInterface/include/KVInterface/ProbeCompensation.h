#pragma once
// ProbeCompensation: the per-sample corrections of the scanning probes (QL3, NX2), built from
// the tables of the probe's calibration file. The sampler makes one per parameter load.
//
//   EncoderCompensation: yaw = raw + e(raw) (degrees), e interpolated linearly in the yaw
//     encoder table (column 1 the raw angle, column 2 its error); outside the table, and for a
//     table of fewer than 2 points, the nearest end's error (0 without a table).
//   CalculateLevelAngles: three raw level words r0, r1, r2; angle k (k = 0..5, degrees) reads
//     r[k % 3] through level table k ("Raw Bits" to "Angles", linear, ends extended), or
//     r * "Conversion Factor" when the table has fewer than 2 points. Out: the six angles, a
//     mask with bit k set when r[k % 3] lies inside table k, and the count of raw words at the
//     converter's limits (-32768 or 32767).
//   Calculate2DAngles: camera centroid (px on the sensor, whose centre is kImageCentrePx) to
//     pitch and yaw (degrees) with the pose model of ProbePose.h on the offsets x, y from that
//     centre (pitch from y, yaw from x), each plus the quadratic correction of its row of the
//     2-D correction table: c0 + c1 x + c2 y + c3 x^2 + c4 x y + c5 y^2 (row 0 pitch, row 1
//     yaw; missing coefficients are 0).
// Each has its inverse for the simulator. Non-finite input counts as 0; results are finite.
#include <array>
#include <cstdint>
#include <vector>

struct ProbeCompensationTables {
    struct Level {
        std::vector<double> rawBits, angles;
        double conversionFactor = 0.0;
    };
    std::vector<double> yawColumn1, yawColumn2;
    std::array<Level, 6> levels;
    std::vector<std::vector<double>> correction2D;
};

class ProbeCompensation {
public:
    static constexpr int kLevelAngles = 6;
    // Sensor pixels are counted from a corner, so a seen spot is always positive; the sampler
    // parks the centroid at this centre while the beam is off.
    static constexpr double kImageCentrePx[2] = {640.0, 512.0};

    explicit ProbeCompensation(ProbeCompensationTables tables);

    void EncoderCompensation(float raw, float& yaw) const;
    void CalculateLevelAngles(int r0, int r1, int r2, float* sixAngles, uint32_t& insideMask,
                              uint16_t& saturated) const;
    void Calculate2DAngles(double camX, double camY, float& pitch, float& yaw) const;

    // Inverses: the raw encoder angle of a yaw; the raw word of sensor `sensor` (0..2) that
    // level table `sensor` maps to `angle`; the centroid of a pitch and yaw.
    float EncoderRawFromYaw(float yaw) const;
    int LevelRawFromAngle(int sensor, double angle) const;
    void CentroidFrom2DAngles(double pitch, double yaw, double& camX, double& camY) const;

private:
    double correction(int row, double x, double y) const;
    ProbeCompensationTables tables_;
};
