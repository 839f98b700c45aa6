/*
 * Turns the tables of a loaded probe parameter reader into the two value blocks that the pose path
 * keeps. FillProbeParameters checks list lengths as it goes, so a short or missing row gives zeros
 * instead of a read past its end. Both entry points only read the reader, and its tables must not
 * change while they run.
 */
#include "sampling/ProbeParameterLoad.h"

#include <algorithm>
#include <cstring>

#include "PrmFileReader/ProbePrmReader.h"

namespace TVNSVII {

namespace {

double valueAt(const std::vector<double>& list, size_t index) { return index < list.size() ? list[index] : 0.0; }

void fillLevelSensor(const std::vector<double>& row, LevelSensorParameters& sensor) {
    float values[7];
    for (size_t i = 0; i < 7; ++i) values[i] = float(valueAt(row, i));
    for (int i = 0; i < 3; ++i) sensor.leverArm[i] = values[i];
    sensor.axisAngleA = values[3];
    sensor.axisAngleB = values[4];
    sensor.zeroOffset = values[5];
    sensor.scaleFactor = values[6];
}

}  // namespace

void FillProbeParameters(const ProbePrmReader& reader, ProbeParameters& block) {
    for (int k = 0; k < ProbeParameters::kLevelSensors; ++k) {
        // An empty row with a lasting address, so both arms of the conditional below bind by
        // reference and no row is copied.
        static const std::vector<double> kNone;
        const size_t row = size_t(k);
        fillLevelSensor(row < reader.levelVectors.size() ? reader.levelVectors[row] : kNone, block.levelSensor[k]);
        const std::vector<double>& angles = reader.levels[k].angles;
        block.levelLimit[k] = angles.empty() ? 0.0f : float(angles.back());
        block.levelFirstAngle[k] = angles.empty() ? 0.0f : float(angles.front());
    }
    for (size_t i = 0; i < 2; ++i)
        block.incidenceCoefficients[i] = i < reader.admCompensation.size() ? reader.admCompensation[i] : std::vector<double>{};
    block.incidenceOrder = int32_t(block.incidenceCoefficients[0].size()) - 1;
    block.scannerYawZero = valueAt(reader.scaleFactors, 0);
    for (size_t i = 0; i < 3; ++i) {
        block.scannerAxis[i] = valueAt(reader.scaleFactors, 1 + i);
        block.scannerOffset[i] = valueAt(reader.scaleFactors, 4 + i);
        block.gyroBias[i] = valueAt(reader.gyroBias, i);
    }
    for (size_t b = 0; b < size_t(ProbeParameters::kGyroBlocks); ++b) {
        uint8_t* out = block.gyroBlock[b];
        std::memset(out, 0, ProbeParameters::kGyroBlockBytes);
        if (b >= reader.gyroVectors.size()) continue;
        const std::vector<double>& row = reader.gyroVectors[b];
        // Caps the copy at the block size: a row of 4 doubles fills 32 of the 72 bytes and leaves
        // 40 zero, and of a row of 10 the tenth value is dropped.
        const size_t bytes = std::min(row.size() * sizeof(double), size_t(ProbeParameters::kGyroBlockBytes));
        // An empty row is passed over because its data() may be null, which memcpy does not allow.
        if (bytes) std::memcpy(out, row.data(), bytes);
    }
    block.tipWindowLength = reader.tipAveragingWindow;
    block.windowLength = reader.realTimeAveragingWindow;
}

ProbeCompensationTables CompensationTablesFrom(const ProbePrmReader& reader) {
    ProbeCompensationTables tables;
    tables.yawColumn1 = reader.yawEncoder.column1;
    tables.yawColumn2 = reader.yawEncoder.column2;
    // The bound is the destination's size, so the reader must hold at least that many levels.
    for (size_t k = 0; k < tables.levels.size(); ++k) {
        tables.levels[k].rawBits = reader.levels[k].rawBits;
        tables.levels[k].angles = reader.levels[k].angles;
        tables.levels[k].conversionFactor = reader.levels[k].conversionFactor;
    }
    tables.correction2D = reader.correction2D;
    return tables;
}

}  // namespace TVNSVII
