/*
 * Loads a sensor's JSON calibration file and hands its values out through getters that copy into
 * the caller's buffers. LoadPrmFile finds and parses the file, then ParsePrmFile empties the
 * lists, checks the content and fills them. The loaded flag ties both halves together: it goes
 * down before the first list is touched and up only once the content has passed, and the getters
 * refuse to answer while it is down. Encoder offsets and half angles are kept in radians, the
 * tables in the file's own units.
 */
#include "PNTInterface/PNTPrmReader.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "PNTInterface/PntPrmKeys.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TvnUtility/curves.h"

using namespace TVNSVII;
using namespace pntprm;

namespace {

constexpr double kRadiansPerDegree = 0.01745329251994;
constexpr double kDegreesPerRadian = 57.29577951308;
constexpr int kMinimumTableSize = 2;
// A file with fewer than nine values fails to load, so a getter asked for n = 3 can count on
// finding them.
constexpr int kMatrixMinimum = 3 * 3;  // what the sensor set-up asks for

// Every key a file for a given serial needs, in the order they are checked, with the members
// of the tables.
struct RequiredKey {
    const char* key;
    // An empty list means that only the key itself is looked for.
    std::initializer_list<const char*> members;
};
const RequiredKey kRequired[] = {
    {kSerialNumber, {}}, {kAzimuthPositionGain, {}}, {kElevationPositionGain, {}},
    {kAzimuthTrackingGain, {}}, {kElevationTrackingGain, {}}, {kDigitalDamping, {}},
    {kAngleOffset, {}}, {kTransformVector, {}}, {kLocalMatrix, {}}, {kMachineMatrix, {}},
    {kThermalFactor, {}}, {kTiltOffset, {}}, {kAdmOffset, {}}, {kScaleFactors, {}},
    {kMountingMode, {}}, {kQvc, {}}, {kLevelX, {}}, {kLevelY, {}}, {kHalfAngle, {}},
    {kPsdX, {}}, {kPsdY, {}}, {kDynamicParameter, {}},
    {kAzimuthTable, {kIndex, kSize, kError}}, {kElevationTable, {kIndex, kSize, kError}},
    {kTiltXTable, {kSize, kBits, kArcSec, kLevelLimits}},
    {kTiltYTable, {kSize, kBits, kArcSec, kLevelLimits}},
};

// The elements of a value read where an array is expected: a null, a number, a string or a
// bool reads as none; an object cannot be read as an array.
const Json::Value& ArrayOf(const Json::Value& value) {
    // Static because a reference to it is returned: a local array would be gone by the time the
    // caller loops over it.
    static const Json::Value kNone(Json::arrayValue);
    if (value.isArray()) return value;
    // The exception ends in LoadPrmFile, which reports it as a format error.
    if (value.isObject()) Json::throwLogicError("an object where an array is expected");
    return kNone;
}

// Element i as a number; a missing element reads 0.
double At(const Json::Value& value, Json::ArrayIndex i) {
    const Json::Value& array = ArrayOf(value);
    return i < array.size() ? array[i].asDouble() : 0.0;
}

// Adds at the end without clearing, so Reset has to run before a file is read; otherwise a second
// load would leave the old values in front.
template <class T>
void Append(const Json::Value& value, std::vector<T>& list) {
    for (const Json::Value& element : ArrayOf(value)) list.push_back(T(element.asDouble()));
}

// Rows of numbers, one after another.
void AppendRows(const Json::Value& value, std::vector<double>& list) {
    // [[1,2,3],[4,5,6],[7,8,9]] becomes the run 1 to 9, with row r and column c at 3 * r + c. A
    // row that is a plain number adds nothing, so a flat list of nine numbers gives an empty
    // matrix.
    for (const Json::Value& row : ArrayOf(value)) Append(row, list);
}

bool HasRequiredKeys(const Json::Value& document) {
    for (const RequiredKey& required : kRequired) {
        if (!document.isMember(required.key)) return false;
        for (const char* member : required.members) {
            // Only an object or a null can be asked for members. A table written as a number or an
            // array throws here and ends as the same format error.
            if (!document[required.key].isMember(member)) return false;
        }
    }
    return true;
}

// "Index" and "Error" of "Size" entries each; false for any other shape.
bool ReadAngleTable(const Json::Value& table, int32_t& size, std::vector<std::vector<float>>& rows, float range[2]) {
    // The rows have to arrive as two empty columns, the state Reset leaves them in, because values
    // are appended and the range is taken from the ends.
    size = table[kSize].asInt();
    const Json::Value& index = ArrayOf(table[kIndex]);
    const Json::Value& error = ArrayOf(table[kError]);
    if (size < kMinimumTableSize || index.size() != Json::ArrayIndex(size) || error.size() != Json::ArrayIndex(size))
        return false;
    for (Json::ArrayIndex i = 0; i < Json::ArrayIndex(size); ++i) {
        rows[0].push_back(float(index[i].asDouble()));
        rows[1].push_back(float(error[i].asDouble()));
    }
    // The range is the first and last index as the file lists them, not the smallest and largest
    // found.
    range[0] = rows[0].front();
    range[1] = rows[0].back();
    return true;
}

// The bits, the limits and the spline through (bits, arc seconds); false when "Size" lies
// outside 2 .. the lengths of "Bits" and "ArcSec", with fewer than 3 limits, or with bits no
// spline runs through.
bool ReadTiltTable(const Json::Value& table, int32_t& size, std::vector<std::vector<float>>& rows,
                   std::vector<double>& spline, float& lower, float& upper) {
    size = table[kSize].asInt();
    const Json::Value& bits = ArrayOf(table[kBits]);
    const Json::Value& arcSec = ArrayOf(table[kArcSec]);
    const Json::Value& limits = ArrayOf(table[kLevelLimits]);
    if (size < kMinimumTableSize || Json::ArrayIndex(size) > bits.size() || Json::ArrayIndex(size) > arcSec.size())
        return false;
    if (limits.size() < Json::ArrayIndex(PNTPrmReader::kLevelLimitCount)) return false;
    for (Json::ArrayIndex i = 0; i < Json::ArrayIndex(size); ++i) {
        rows[0].push_back(float(bits[i].asDouble()));
        rows[1].push_back(float(arcSec[i].asDouble()));
    }
    // The limits go behind the points in the same row, since CopyTiltTable hands both out as one
    // run. With a size of 5, entries 0 to 4 are bits and entries 5 to 7 are the first three
    // limits.
    Append(limits, rows[0]);
    lower = float(limits[0].asDouble());
    upper = float(limits[1].asDouble());
    // Four coefficients per point, allocated beforehand because CubicSplines receives only a bare
    // pointer.
    spline.assign(4 * std::size_t(size), 0.0);
    return CubicSplines(rows[0].data(), rows[1].data(), size - 1, spline.data()) == TVNU_OK;
}

// Writes index and error alternately, the layout CPnt::setAngleTable takes. The buffer must hold 2
// * tableSize floats: 10 for a table of 5.
int CopyAngleTable(const std::vector<std::vector<float>>& rows, int32_t tableSize, int& size, float* pairs) {
    // Set before the pointer is tested, so the size reaches the caller even when the call is
    // refused for a null buffer.
    size = tableSize;
    if (!pairs) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    for (int32_t i = 0; i < tableSize; ++i) {
        pairs[2 * i] = rows[0][std::size_t(i)];
        pairs[2 * i + 1] = rows[1][std::size_t(i)];
    }
    return TVN_OK;
}

int CopyTiltTable(const std::vector<std::vector<float>>& rows, const std::vector<double>& spline, int32_t tableSize,
                  int& size, float* values, double* coefficients) {
    size = tableSize;
    if (!values || !coefficients) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The values buffer needs room for the points plus the level limits, the coefficient buffer
    // for four doubles per point. Longer limit lists in the file are cut here.
    std::copy_n(rows[0].begin(), tableSize + PNTPrmReader::kLevelLimitCount, values);
    std::copy_n(spline.begin(), 4 * tableSize, coefficients);
    return TVN_OK;
}

template <class T>
int CopyCounted(const std::vector<float>& list, int fixedCount, T* values, int& count) {
    if (!values) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The list is not measured here: ParsePrmFile has already refused files with fewer than
    // fixedCount values. Further values in the file are not handed out.
    std::copy_n(list.begin(), fixedCount, values);
    count = fixedCount;
    return TVN_OK;
}

int CopyMatrix(const std::vector<double>& list, double* matrix, int n) {
    // The product is formed in size_t so that a large n cannot overflow an int. With nine values
    // stored, n = 3 passes and n = 4, which needs 16, is refused.
    if (!matrix || n < 1 || std::size_t(n) * std::size_t(n) > list.size()) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // Values are copied in file order, so n has to equal the file's row length for the rows to
    // stay rows.
    std::copy_n(list.begin(), n * n, matrix);
    return TVN_OK;
}

}  // namespace

// A file that is missing or does not parse leaves the previously loaded values in force, because
// they are only touched in ParsePrmFile. A file that parses but fails the checks there leaves the
// reader unloaded.
int PNTPrmReader::LoadPrmFile(const char* folderArg, int serial, bool acceptAny) {
    try {
        // A null folder counts as empty, and the file is then looked for in the working directory.
        const char* given = folderArg ? folderArg : "";
        acceptAnySerial = acceptAny;
        const std::size_t length = std::strlen(given);
        if (length >= kFolderCapacity) return TVN_ERR_PNT_PRM_NOT_FOUND;  // never cut: it would name another file
        // The extra byte carries the terminating zero; the test above has made sure that it fits.
        std::memcpy(folder, given, length + 1);

        std::string path = given;
        std::replace(path.begin(), path.end(), '\\', '/');  // the folder may come with Windows joins
        if (!path.empty()) path += '/';
        path += FileName(serial);
        if (path.size() > kMaxPathLength) return TVN_ERR_PNT_PRM_NOT_FOUND;

        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        // On some platforms a directory opens as a stream without an error, so it is ruled out
        // separately.
        if (!in || std::filesystem::is_directory(path, ec)) return TVN_ERR_PNT_PRM_NOT_FOUND;
        if (in.peek() == std::ifstream::traits_type::eof()) return TVN_ERR_PNT_PRM_FORMAT;
        Json::CharReaderBuilder builder;
        // Strict mode refuses comments, duplicate keys and text after the document.
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        Json::Value parsed;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &parsed, &errors)) return TVN_ERR_PNT_PRM_FORMAT;
        // Replaced only after a complete parse, so a broken file does not destroy the document
        // already held.
        document = std::move(parsed);
        return ParsePrmFile(serial);
    } catch (...) {
        // Reached, for example, when a string stands where a number is expected. Since
        // ParsePrmFile lowers the loaded flag first, an exception from there leaves the getters
        // refusing.
        return TVN_ERR_PNT_PRM_FORMAT;
    }
}

// Empties the lists that are filled by appending. Plain numbers and fixed arrays are left alone,
// as a successful parse overwrites them.
void PNTPrmReader::Reset() {
    for (std::vector<double>* list : {&transformVector, &localMatrix, &machineMatrix, &tiltXSpline, &tiltYSpline,
                                      &azimuthPositionGains, &elevationPositionGains, &azimuthTrackingGains,
                                      &elevationTrackingGains, &digitalDamping})
        list->clear();
    for (std::vector<float>* list : {&scaleFactors, &qvcValues, &levelXValues, &levelYValues, &psdXValues,
                                     &psdYValues, &dynamicParameters})
        list->clear();
    // Each table gets two empty rows back, not none, because the readers index rows[0] and rows[1]
    // directly.
    for (std::vector<std::vector<float>>* table : {&tiltXRows, &tiltYRows, &azimuthTable, &elevationTable})
        table->assign(2, {});
}

int PNTPrmReader::ParsePrmFile(int serial) {
    // A failed reload must not leave the getters answering from partly refilled members.
    loaded = false;
    Reset();
    // Looked up through a const reference, an absent key reads as null; on the non-const document
    // the same lookup would insert it.
    const Json::Value& doc = document;
    // Serial -1 skips this check and the serial comparison. Absent gains or offsets then read as
    // empty or 0, but the vector, matrices, tables and counted lists still have to meet their
    // minimum sizes below.
    if (serial != -1 && !HasRequiredKeys(doc)) return TVN_ERR_PNT_PRM_FORMAT;
    const int32_t fileSerial = doc[kSerialNumber].asInt();
    if (!acceptAnySerial && serial != -1 && fileSerial != serial) return TVN_ERR_PNT_PRM_FORMAT;
    serialNumber = fileSerial;

    Append(doc[kAzimuthPositionGain], azimuthPositionGains);
    Append(doc[kElevationPositionGain], elevationPositionGains);
    Append(doc[kAzimuthTrackingGain], azimuthTrackingGains);
    Append(doc[kElevationTrackingGain], elevationTrackingGains);
    Append(doc[kDigitalDamping], digitalDamping);
    for (Json::ArrayIndex axis = 0; axis < 2; ++axis)
        encoderOffsets[axis] = At(doc[kAngleOffset], axis) * kRadiansPerDegree;
    Append(doc[kTransformVector], transformVector);
    AppendRows(doc[kLocalMatrix], localMatrix);
    AppendRows(doc[kMachineMatrix], machineMatrix);
    // These minimums are what lets getKnownVector copy without looking at the length.
    if (transformVector.size() < std::size_t(kKnownVectorCount) || localMatrix.size() < std::size_t(kMatrixMinimum) ||
        machineMatrix.size() < std::size_t(kMatrixMinimum))
        return TVN_ERR_PNT_PRM_FORMAT;
    for (Json::ArrayIndex i = 0; i < 4; ++i) thermalFactors[i] = float(At(doc[kThermalFactor], i));
    for (Json::ArrayIndex i = 0; i < 2; ++i) tiltOffsets[i] = float(At(doc[kTiltOffset], i));
    admOffset = doc[kAdmOffset].asFloat();

    if (!ReadAngleTable(doc[kAzimuthTable], azimuthTableSize, azimuthTable, azimuthIndexRange) ||
        !ReadAngleTable(doc[kElevationTable], elevationTableSize, elevationTable, elevationIndexRange))
        return TVN_ERR_PNT_PRM_FORMAT;
    // Order: X lower, X upper, Y lower, Y upper.
    float limits[4] = {};
    if (!ReadTiltTable(doc[kTiltXTable], tiltXSize, tiltXRows, tiltXSpline, limits[0], limits[1]) ||
        !ReadTiltTable(doc[kTiltYTable], tiltYSize, tiltYRows, tiltYSpline, limits[2], limits[3]))
        return TVN_ERR_PNT_PRM_FORMAT;

    Append(doc[kScaleFactors], scaleFactors);
    mountingMode = doc[kMountingMode].asInt();
    Append(doc[kQvc], qvcValues);
    Append(doc[kLevelX], levelXValues);
    Append(doc[kLevelY], levelYValues);
    if (scaleFactors.size() < std::size_t(kScaleFactorCount) || qvcValues.size() < std::size_t(kQvcCount) ||
        levelXValues.size() < std::size_t(kLevelParameterCount) ||
        levelYValues.size() < std::size_t(kLevelParameterCount))
        return TVN_ERR_PNT_PRM_FORMAT;
    for (Json::ArrayIndex axis = 0; axis < 2; ++axis)
        halfAngles[axis] = float(At(doc[kHalfAngle], axis) * kRadiansPerDegree);
    Append(doc[kPsdX], psdXValues);
    Append(doc[kPsdY], psdYValues);
    Append(doc[kDynamicParameter], dynamicParameters);

    // Has to come before setLevelLimits, which refuses to work on an unloaded reader.
    loaded = true;
    if (mountingMode == 7 || mountingMode == 8) limits[0] = limits[1] = 0.0f;  // no X tilt in these mountings
    return setLevelLimits(limits);
}

// When the reader is not loaded, the caller's variable keeps its value.
int PNTPrmReader::getADMOffset(float& offset) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    offset = admOffset;
    return TVN_OK;
}

int PNTPrmReader::getAzimuthComp(int& size, float* pairs) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyAngleTable(azimuthTable, azimuthTableSize, size, pairs);
}

int PNTPrmReader::getElevationComp(int& size, float* pairs) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyAngleTable(elevationTable, elevationTableSize, size, pairs);
}

int PNTPrmReader::getAzimuthTableRange(float& first, float& last) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    first = azimuthIndexRange[0];
    last = azimuthIndexRange[1];
    return TVN_OK;
}

int PNTPrmReader::getAngleLimits(float limits[4]) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!limits) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    for (int axis = 0; axis < 2; ++axis) {
        // Sum and difference in float, as the limits were always computed.
        const float offset = float(encoderOffsets[axis]);
        // Slots 0 and 1 are azimuth low and high, 2 and 3 elevation. An offset of 10 degrees with
        // a half angle of 30 gives -20 and 40.
        limits[2 * axis] = float((offset - halfAngles[axis]) * kDegreesPerRadian);
        limits[2 * axis + 1] = float((offset + halfAngles[axis]) * kDegreesPerRadian);
    }
    return TVN_OK;
}

// Returned in radians, the unit CPnt works with when it converts the offsets back to degrees.
int PNTPrmReader::getEncoderOffset(float offsets[2]) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!offsets) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    offsets[0] = float(encoderOffsets[0]);
    offsets[1] = float(encoderOffsets[1]);
    return TVN_OK;
}

int PNTPrmReader::getKnownVector(double vector[3]) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!vector) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::copy_n(transformVector.begin(), kKnownVectorCount, vector);
    return TVN_OK;
}

// Level 1 is the file's Level_X list and level 2 its Level_Y list.
int PNTPrmReader::getLevel1Parameters(float values[7], int& count) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyCounted(levelXValues, kLevelParameterCount, values, count);
}

int PNTPrmReader::getLevel2Parameters(float values[7], int& count) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyCounted(levelYValues, kLevelParameterCount, values, count);
}

// Points and limits arrive in one buffer and the spline in the other, in the form
// CPnt::setLevelXComp expects.
int PNTPrmReader::getLevelXComp(int& size, float* values, double* coefficients) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyTiltTable(tiltXRows, tiltXSpline, tiltXSize, size, values, coefficients);
}

int PNTPrmReader::getLevelYComp(int& size, float* values, double* coefficients) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyTiltTable(tiltYRows, tiltYSpline, tiltYSize, size, values, coefficients);
}

int PNTPrmReader::getLocalMatrix(double* matrix, int n) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyMatrix(localMatrix, matrix, n);
}

int PNTPrmReader::getMachineMatrix(double* matrix, int n) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyMatrix(machineMatrix, matrix, n);
}

int PNTPrmReader::getMountMode(int& mode) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    mode = mountingMode;
    return TVN_OK;
}

int PNTPrmReader::getQVCParameters(float values[6], int& count) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyCounted(qvcValues, kQvcCount, values, count);
}

int PNTPrmReader::getScaleFactors(float values[8], int& count) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    return CopyCounted(scaleFactors, kScaleFactorCount, values, count);
}

int PNTPrmReader::getThermalFactor(float factors[4]) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!factors) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::copy_n(thermalFactors, 4, factors);
    return TVN_OK;
}

int PNTPrmReader::getTiltOffset(float offsets[2]) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!offsets) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::copy_n(tiltOffsets, 2, offsets);
    return TVN_OK;
}

// Gives the limits last set, either by the load or by a later setLevelLimits.
int PNTPrmReader::getLevelLimits(float limits[4]) const {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!limits) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::copy_n(levelLimits, 4, limits);
    return TVN_OK;
}

// The change lives in memory only; the next successful load replaces it with the file's limits.
int PNTPrmReader::setLevelLimits(const float limits[4]) {
    if (!loaded) return TVN_ERR_PNT_PRM_NOT_LOADED;
    if (!limits) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    std::copy_n(limits, 4, levelLimits);
    return TVN_OK;
}
