/*
 * Loads a probe's parameter file into tables, keeps its styli and their slots, and writes the
 * tables back as JSON. LoadPrmFile finds and parses the file, then ParsePrmFile resets the fields
 * to defaults and fills them from the document. Saving runs the other way: FillJsonDocument
 * rebuilds the document from the fields and WritePrmFile replaces the file. Saves reuse the
 * folder, variant and serial remembered from loading, so a load comes first. The stylus list with
 * the document being saved, the current index and the detected id each have a lock of their own.
 */
#include "PrmFileReader/ProbePrmReader.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "AtomicFile.h"
#include "PrmFileReader/AccessorySettings.h"
#include "PrmFileReader/ProbePrmFileNames.h"
#include "PrmFileReader/ProfileFile.h"
#include "StrictJson.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "win32/text.h"

using namespace TVNSVII;
using namespace prmfile;

namespace {

constexpr double kDefaultAngleRange[ProbePrmReader::kAngleRangeCount] = {36, -36, 36, -36, 35, -35};
constexpr double kDefaultGyroRow[ProbePrmReader::kGyroColumns] = {0, 0, -1, -1, 0, 0, 0, 1, 0};
constexpr double kDefaultYawColumn1[ProbePrmReader::kYawRows] = {
    0, 3, 33, 63, 93, 123, 153, 183.883, 213.894, 243.845, 273.792, 303.741, 333.79, 360};
constexpr float kDefaultSlot0Length = 100.0f;  // mm; a slot holding this length may be replaced
constexpr float kDefaultSlotLength = 50.0f;

// The elements of a value read where an array is expected: a null, a number, a string or a
// bool reads as none; an object cannot be read as an array.
const Json::Value& ArrayOf(const Json::Value& value) {
    static const Json::Value kNone(Json::arrayValue);
    if (value.isArray()) return value;
    // Ends the whole load: the exception passes up through ParsePrmFile, and LoadPrmFile turns it
    // into a format error.
    if (value.isObject()) Json::throwLogicError("an object where an array is expected");
    return kNone;
}

// A null element becomes 0, while a string element makes asDouble throw, which fails the load.
DoubleList ListOf(const Json::Value& value) {
    const Json::Value& array = ArrayOf(value);
    DoubleList list;
    list.reserve(array.size());
    for (const Json::Value& element : array) list.push_back(element.asDouble());
    return list;
}

// Adds to what the table already holds, so the table must have been cleared by Reset first.
void AppendRows(const Json::Value& value, DoubleTable& table) {
    for (const Json::Value& row : ArrayOf(value)) table.push_back(ListOf(row));
}

// Value i of the file replaces value i of `list`; values beyond its size are ignored.
void ReplaceValues(const Json::Value& value, DoubleList& list) {
    const Json::Value& array = ArrayOf(value);
    const Json::ArrayIndex n = std::min<Json::ArrayIndex>(array.size(), Json::ArrayIndex(list.size()));
    for (Json::ArrayIndex i = 0; i < n; ++i) list[i] = array[i].asDouble();
}

Json::Value ListValue(const DoubleList& list) {
    Json::Value array(Json::arrayValue);
    for (double v : list) array.append(v);
    return array;
}

Json::Value TableValue(const DoubleTable& table) {
    Json::Value array(Json::arrayValue);
    for (const DoubleList& row : table) array.append(ListValue(row));
    return array;
}

// A stylus element; false when its "id" is not a string of at most 15 characters.
bool StylusOf(const Json::Value& element, CTipOffset& tip) {
    // Reading through const references gives null for an absent member, and null converts to 0, so
    // a stylus without an offset gets 0, 0, 0. Only the name is mandatory here.
    tip.length = element[kStylusLengthKey].asFloat();
    const Json::Value& offset = element[kStylusOffsetKey];
    tip.x = offset["x"].asFloat();
    tip.y = offset["y"].asFloat();
    tip.z = offset["z"].asFloat();
    tip.kind = element[kStylusPositionKey].asUInt();
    tip.id = element[kStylusUniqueIdKey].asUInt();
    const Json::Value& id = element[kStylusNameKey];
    if (!id.isString()) return false;
    const std::u16string name = win32::ToUtf16(win32::FromUtf8(id.asString()));
    // The length is counted in UTF-16 units, so a character outside the basic plane counts as two.
    // One place of kNameLength stays free.
    if (name.size() > CTipOffset::kNameLength - 1) return false;
    tip.setName(name);
    return true;
}

Json::Value StylusValue(const CTipOffset& tip) {
    Json::Value element(Json::objectValue);
    element[kStylusLengthKey] = double(tip.length);
    element[kStylusOffsetKey]["x"] = double(tip.x);
    element[kStylusOffsetKey]["y"] = double(tip.y);
    element[kStylusOffsetKey]["z"] = double(tip.z);
    element[kStylusPositionKey] = Json::UInt(tip.kind);
    element[kStylusUniqueIdKey] = Json::UInt(tip.id);
    element[kStylusNameKey] = win32::ToUtf8(win32::FromUtf16(tip.getName()));
    return element;
}

// Levels count from 0 in the code and from 1 in the file: level 0 is stored under "Level1
// Calibration".
std::string LevelKey(int level) { return "Level" + std::to_string(level + 1) + " Calibration"; }

// Keys required with a serial, in the order they are checked.
bool HasRequiredKeys(const Json::Value& document) {
    for (const char* key : {kSystemInfoKey, kCurveFittingKey, kCorrection2DKey, kAngleRangeKey, kGyroVectorKey}) {
        if (!document.isMember(key)) return false;
    }
    for (int level = 0; level < ProbePrmReader::kLevelCount; ++level) {
        const std::string key = LevelKey(level);
        if (!document.isMember(key)) return false;
        const Json::Value& record = document[key];
        for (const char* member : {kRawBitsKey, kAnglesKey, kConversionFactorKey}) {
            if (!record.isMember(member)) return false;
        }
    }
    if (!document.isMember(kYawEncoderKey)) return false;
    for (const char* member : {kColumn1Key, kColumn2Key}) {
        if (!document[kYawEncoderKey].isMember(member)) return false;
    }
    for (const char* key : {kStylusListKey, kAdmCompensationKey, kLevelVectorsKey, kDeltaF3Key,
                            kYawSurfaceKey, kPitchSurfaceKey, kScaleFactorKey}) {
        if (!document.isMember(key)) return false;
    }
    return true;
}

// x and y are compared before anything is stored, so a mismatch leaves the surface as it was.
bool ReadSurface(const Json::Value& value, SplineSurface& surface) {
    const DoubleList x = ListOf(value["x"]), y = ListOf(value["y"]);
    if (x.size() != y.size()) return false;
    surface.x.insert(surface.x.end(), x.begin(), x.end());
    surface.y.insert(surface.y.end(), y.begin(), y.end());
    AppendRows(value["z"], surface.z);
    return true;
}

// Applies the same length rule as ReadSurface, so a surface that could not be loaded again is not
// written.
bool WriteSurface(const SplineSurface& surface, Json::Value& value) {
    if (surface.x.size() != surface.y.size()) return false;
    value["x"] = ListValue(surface.x);
    value["y"] = ListValue(surface.y);
    value["z"] = TableValue(surface.z);
    return true;
}

std::filesystem::path FolderPath(const char* folder) { return win32::ToPath(win32::FromUtf8(folder)); }

}  // namespace

ProbePrmReader::ProbePrmReader() { Reset(); }

ProbePrmReader::~ProbePrmReader() = default;

// Gives the lists filled by ReplaceValues their full length and defaults, because that function
// only overwrites existing places. Tables filled by appending are emptied instead, or a second
// load would add its rows to those of the first.
void ProbePrmReader::Reset() {
    serialNumber = -1;
    // Must be false while a file is parsed, as assignStylusSlot does nothing once it is true.
    loaded = false;
    correction2D.clear();
    thirdOrderCorrection2D.clear();
    angleRange.assign(std::begin(kDefaultAngleRange), std::end(kDefaultAngleRange));
    gyroVectors.assign(kGyroRows, DoubleList(std::begin(kDefaultGyroRow), std::end(kDefaultGyroRow)));
    for (LevelCalibration& level : levels) {
        level.rawBits.clear();
        level.angles.clear();
    }
    yawEncoder.column1.assign(std::begin(kDefaultYawColumn1), std::end(kDefaultYawColumn1));
    yawEncoder.column2.assign(kYawRows, 0.0);
    admCompensation.clear();
    levelVectors.clear();
    deltaF3.assign(kDeltaF3Count, 1.0);
    yawSurface = {};
    pitchSurface = {};
    curveFitting.clear();
    scaleFactors.clear();
    setCurrentStylusIndex(0);
    tipAveragingWindow = kDefaultAveragingWindow;
    realTimeAveragingWindow = kDefaultAveragingWindow;
    hasThirdOrderCorrection = false;
    gyroBias.assign(kGyroBiasCount, 0.0);
}

int ProbePrmReader::LoadPrmFile(const char* folderArg, int serial, bool nexil) {
    try {
        const char* given = folderArg ? folderArg : "";
        // The variant and, below, the folder are stored before the file is opened. Later saves use
        // both, and ParsePrmFile needs the folder to find the accessory settings.
        isNexil = nexil;
        const std::size_t length = std::strlen(given);
        if (length >= kFolderCapacity) return TVN_ERR_PROBE_PRM_NOT_FOUND;  // never cut: it would name another file
        // The extra byte copies the terminating zero; the check above guarantees that it fits.
        std::memcpy(folder, given, length + 1);

        const std::string name = ProbePrmFileName(serial, nexil, false);
        // An empty folder gives a bare file name, which is resolved against the current directory.
        const std::filesystem::path file = length == 0 ? std::filesystem::path(name) : FolderPath(given) / name;
        if (file.string().size() > kMaxPathLength) return TVN_ERR_PROBE_PRM_NOT_FOUND;

        std::ifstream in(file, std::ios::binary);
        std::error_code ec;
        // On some platforms a directory can be opened as a stream, so it is ruled out separately.
        if (!in || std::filesystem::is_directory(file, ec)) return TVN_ERR_PROBE_PRM_NOT_FOUND;
        // An existing but empty file counts as a format error, not as a missing file.
        if (in.peek() == std::ifstream::traits_type::eof()) return TVN_ERR_PROBE_PRM_FORMAT;
        // Parsed aside, so that a syntax error leaves the document as it was.
        Json::Value parsed;
        if (ReadStrictJson(in, parsed) != JsonReadResult::Ok) return TVN_ERR_PROBE_PRM_FORMAT;
        document = std::move(parsed);
        return ParsePrmFile(serial);
    } catch (...) {
        return TVN_ERR_PROBE_PRM_FORMAT;
    }
}

// Fills the fields from the document already held. With serial -1 the key and serial checks and
// the accessory settings are skipped, and absent keys read as empty lists or 0. On an early error
// return, loaded stays false and the fields read so far keep their values.
int ProbePrmReader::ParsePrmFile(int serial) {
    Reset();
    // The const reference matters: indexing a non-const Json::Value with an absent key would
    // insert that key into the document.
    const Json::Value& doc = document;
    if (serial != -1) {
        if (!HasRequiredKeys(doc)) return TVN_ERR_PROBE_PRM_FORMAT;
        if (doc[kSystemInfoKey].asInt() != serial) return TVN_ERR_PROBE_PRM_FORMAT;
    }
    serialNumber = doc[kSystemInfoKey].asInt();

    AppendRows(doc[kCurveFittingKey], curveFitting);
    AppendRows(doc[kCorrection2DKey], correction2D);
    ReplaceValues(doc[kAngleRangeKey], angleRange);
    const Json::Value& gyroRows = ArrayOf(doc[kGyroVectorKey]);
    // Surplus rows are ignored, and missing rows or values keep the defaults from Reset. A row
    // holding just 5 becomes 5, 0, -1, -1 and so on.
    for (Json::ArrayIndex r = 0; r < gyroRows.size() && r < Json::ArrayIndex(kGyroRows); ++r)
        ReplaceValues(gyroRows[r], gyroVectors[r]);
    for (int level = 0; level < kLevelCount; ++level) {
        const Json::Value& record = doc[LevelKey(level)];
        const DoubleList raw = ListOf(record[kRawBitsKey]), angles = ListOf(record[kAnglesKey]);
        // Raw bits and angles pair up by index, so unequal lengths make the level unusable.
        if (raw.size() != angles.size()) return TVN_ERR_PROBE_PRM_FORMAT;
        levels[level].rawBits.insert(levels[level].rawBits.end(), raw.begin(), raw.end());
        levels[level].angles.insert(levels[level].angles.end(), angles.begin(), angles.end());
        levels[level].conversionFactor = record[kConversionFactorKey].asDouble();
    }
    const Json::Value& yaw = doc[kYawEncoderKey];
    // Compared before ReplaceValues, which would silently cut a longer column. Equal but short
    // columns are accepted: with ten values each, column1 still holds its default 273.792 at index
    // 10.
    if (ArrayOf(yaw[kColumn1Key]).size() != ArrayOf(yaw[kColumn2Key]).size()) return TVN_ERR_PROBE_PRM_FORMAT;
    ReplaceValues(yaw[kColumn1Key], yawEncoder.column1);
    ReplaceValues(yaw[kColumn2Key], yawEncoder.column2);
    AppendRows(doc[kAdmCompensationKey], admCompensation);
    for (const Json::Value& row : ArrayOf(doc[kLevelVectorsKey])) {
        DoubleList values = ListOf(row);
        // Rows may be longer than the minimum, and the additional values are kept and saved again.
        if (values.size() < std::size_t(kLevelVectorMinimum)) return TVN_ERR_PROBE_PRM_FORMAT;
        levelVectors.push_back(std::move(values));
    }
    ReplaceValues(doc[kDeltaF3Key], deltaF3);
    if (!ReadSurface(doc[kYawSurfaceKey], yawSurface)) return TVN_ERR_PROBE_PRM_FORMAT;
    if (!ReadSurface(doc[kPitchSurfaceKey], pitchSurface)) return TVN_ERR_PROBE_PRM_FORMAT;
    {
        // Held while the list and slots are filled, so that a save cannot write a half-read list.
        std::lock_guard<win32::CriticalSection> guard(stylusListLock);
        const Json::Value& styli = ArrayOf(doc[kStylusListKey]);
        for (Json::ArrayIndex i = 0; i < styli.size(); ++i) {
            CTipOffset tip;
            if (!StylusOf(styli[i], tip)) return TVN_ERR_PROBE_PRM_FORMAT;
            stylusList.push_back(tip);
            // List order decides which stylus gets a slot when several share a kind, and i is
            // remembered as the way back to the list entry.
            assignStylusSlot(tip, int(i));
        }
        if (serial != -1) {
            const int32_t stylus = ReadProfileInt(AccessorySettingsPath(FolderPath(folder), serial),
                                                  kAccessorySettingsSection, kStylusKey, 0);
            // An index outside the list, such as 3 with three styli, is ignored and the 0 set by
            // Reset stays.
            if (stylus >= 0 && std::size_t(stylus) < stylusList.size()) setCurrentStylusIndex(stylus);
        }
    }

    const DoubleList scale = ListOf(doc[kScaleFactorKey]);
    scaleFactors.insert(scaleFactors.end(), scale.begin(), scale.end());
    // The order of these three reads matters: the tip key comes last and overrides the moving
    // average key, which serves files without a tip key.
    if (doc.isMember(kMovingAverageWindowKey)) tipAveragingWindow = doc[kMovingAverageWindowKey].asInt();
    if (doc.isMember(kRtMovingAverageWindowKey))
        realTimeAveragingWindow = doc[kRtMovingAverageWindowKey].asInt();
    if (doc.isMember(kRtMovingAverageWindowTipKey))
        tipAveragingWindow = doc[kRtMovingAverageWindowTipKey].asInt();
    if (doc.isMember(kGyroBiasKey)) ReplaceValues(doc[kGyroBiasKey], gyroBias);
    if (doc.isMember(kThirdOrderCorrectionKey)) {
        AppendRows(doc[kThirdOrderCorrectionKey], thirdOrderCorrection2D);
        // Set by the presence of the key, even if its table is empty, so that a save writes the
        // key again.
        hasThirdOrderCorrection = true;
    }
    // Set only after every check has passed; from here on assignStylusSlot leaves the slots alone.
    loaded = true;
    return TVN_OK;
}

// Starts from an empty object and writes the fields one by one, so the result depends on the
// fields and not on the document loaded earlier. The serial comes from the argument, not from
// serialNumber. Unequal paired lists stop it with a format error, leaving the document partly
// filled.
int ProbePrmReader::FillJsonDocument(int serial) {
    std::lock_guard<win32::CriticalSection> guard(stylusListLock);
    document = Json::Value(Json::objectValue);
    Json::Value& doc = document;
    doc[kSystemInfoKey] = serial;
    doc[kCurveFittingKey] = TableValue(curveFitting);
    doc[kCorrection2DKey] = TableValue(correction2D);
    doc[kAngleRangeKey] = ListValue(angleRange);
    doc[kGyroVectorKey] = TableValue(gyroVectors);
    for (int level = 0; level < kLevelCount; ++level) {
        if (levels[level].rawBits.size() != levels[level].angles.size()) return TVN_ERR_PROBE_PRM_FORMAT;
        Json::Value& record = doc[LevelKey(level)];
        record[kRawBitsKey] = ListValue(levels[level].rawBits);
        record[kAnglesKey] = ListValue(levels[level].angles);
        record[kConversionFactorKey] = levels[level].conversionFactor;
    }
    if (yawEncoder.column1.size() != yawEncoder.column2.size()) return TVN_ERR_PROBE_PRM_FORMAT;
    doc[kYawEncoderKey][kColumn1Key] = ListValue(yawEncoder.column1);
    doc[kYawEncoderKey][kColumn2Key] = ListValue(yawEncoder.column2);
    doc[kAdmCompensationKey] = TableValue(admCompensation);
    doc[kLevelVectorsKey] = TableValue(levelVectors);
    doc[kDeltaF3Key] = ListValue(deltaF3);
    if (!WriteSurface(yawSurface, doc[kYawSurfaceKey])) return TVN_ERR_PROBE_PRM_FORMAT;
    if (!WriteSurface(pitchSurface, doc[kPitchSurfaceKey])) return TVN_ERR_PROBE_PRM_FORMAT;
    doc[kScaleFactorKey] = ListValue(scaleFactors);
    Json::Value& styli = doc[kStylusListKey] = Json::Value(Json::arrayValue);
    for (const CTipOffset& tip : stylusList) styli.append(StylusValue(tip));
    // Always 1; the real tip window goes under the tip key below, which ParsePrmFile reads later
    // and lets win.
    doc[kMovingAverageWindowKey] = 1;
    doc[kRtMovingAverageWindowKey] = realTimeAveragingWindow;
    doc[kRtMovingAverageWindowTipKey] = tipAveragingWindow;
    doc[kGyroBiasKey] = ListValue(gyroBias);
    if (hasThirdOrderCorrection) doc[kThirdOrderCorrectionKey] = TableValue(thirdOrderCorrection2D);
    return TVN_OK;
}

int ProbePrmReader::WritePrmFile(const char* folderArg, int serial, bool nexil, bool backup) {
    try {
        const char* given = folderArg ? folderArg : "";
        std::filesystem::path base;
        if (*given) {
            base = FolderPath(given);
        } else {
            std::error_code ec;
            // The current directory is fetched explicitly so that the length check below sees the
            // full path.
            base = std::filesystem::current_path(ec);
            if (ec) return TVN_ERR_CANNOT_CONNECT;
        }
        const std::filesystem::path file = base / ProbePrmFileName(serial, nexil, backup);
        if (file.string().size() > kMaxPathLength) return TVN_ERR_CANNOT_CONNECT;  // never cut

        // One save at a time: the document is shared by the sampler's and the dialogs' saves.
        std::lock_guard<win32::CriticalSection> guard(stylusListLock);
        // FillJsonDocument takes stylusListLock again on this thread, so the lock has to allow
        // re-entry by its owner. It stays held through writeString because that reads the shared
        // document.
        const int filled = FillJsonDocument(serial);
        if (filled != TVN_OK) return filled;
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), document);
        // Reached only with a completely filled document, so a failed length check leaves the
        // existing file untouched.
        return WriteFileAtomically(file, text) ? TVN_OK : TVN_ERR_CANNOT_CONNECT;
    } catch (...) {
        return TVN_ERR_PROBE_PRM_FORMAT;
    }
}

int ProbePrmReader::SavePrmFile() { return WritePrmFile(folder, serialNumber, isNexil, false); }

// Writes the same content as SavePrmFile under the backup name, so the regular file is not
// replaced.
int ProbePrmReader::SaveBackupPrmFile() { return WritePrmFile(folder, serialNumber, isNexil, true); }

// Slots 1 and 2 trade places in slotListIndexes, while 0 and 3 keep theirs. Callers must check
// slot against kSlotCount first, since it indexes the table directly.
int ProbePrmReader::slotIndexPlace(unsigned slot) {
    static constexpr int kPlace[kSlotCount] = {0, 2, 1, 3};
    return kPlace[slot];
}

// Gives a listed stylus the slot named by its kind while a file is being read. A kind beyond the
// last slot gets none and stays in the list only.
void ProbePrmReader::assignStylusSlot(const CTipOffset& tip, int listIndex) {
    if (loaded) return;
    const uint32_t slot = tip.kind;
    if (slot >= uint32_t(kSlotCount)) return;
    const float defaultLength = slot == 0 ? kDefaultSlot0Length : kDefaultSlotLength;
    // An occupied slot is given up only if its stylus has exactly the default length. In slot 0 a
    // 100 mm stylus yields to a later 50 mm one, but a 50 mm stylus stays when a 100 mm one
    // follows.
    if (slotUsed[slot] && stylusSlots[slot].length != defaultLength) return;
    slotUsed[slot] = true;
    stylusSlots[slot] = tip;
    // One bit per slot: filling slots 0 and 2 gives 1 | 4 = 5. getStylusSlot tests the same bit.
    slotMask = uint8_t(slotMask | (1u << slot));
    slotListIndexes[slotIndexPlace(slot)] = listIndex;
}

// Copies the slot's stylus to tip and marks the slot as used. A slot without its mask bit gives
// TVN_ERR_TIP_NOT_DEFINED and leaves tip untouched.
int ProbePrmReader::getStylusSlot(CTipOffset& tip, unsigned slot) {
    if (slot >= unsigned(kSlotCount)) return TVN_OK;
    if ((slotMask & (1u << slot)) == 0) return TVN_ERR_TIP_NOT_DEFINED;
    slotUsed[slot] = true;
    tip = stylusSlots[slot];
    return TVN_OK;
}

// tip.kind selects the slot even when present is false; the slot then receives a default stylus
// and list index 0.
int ProbePrmReader::setStylusSlot(const CTipOffset& tip, bool present, int listIndex) {
    const uint32_t slot = tip.kind;
    if (slot >= uint32_t(kSlotCount)) return TVN_OK;
    slotUsed[slot] = present;
    stylusSlots[slot] = present ? tip : CTipOffset();
    slotListIndexes[slotIndexPlace(slot)] = present ? listIndex : 0;
    return TVN_OK;
}

// Returns -1 for a slot out of range, which cannot be confused with a list position.
int ProbePrmReader::getSlotListIndex(unsigned slot) const {
    return slot < unsigned(kSlotCount) ? slotListIndexes[slotIndexPlace(slot)] : -1;
}

int ProbePrmReader::getCurrentStylusIndex() {
    std::lock_guard<win32::CriticalSection> guard(stylusLock);
    return currentStylusIndex;
}

// Stores the index without checking it against the list, so users of the index must check it, as
// setCurrentStylusOffset does.
int ProbePrmReader::setCurrentStylusIndex(int index) {
    std::lock_guard<win32::CriticalSection> guard(stylusLock);
    currentStylusIndex = index;
    return TVN_OK;
}

uint32_t ProbePrmReader::getDetectedStylusId() {
    std::lock_guard<win32::CriticalSection> guard(detectedStylusLock);
    return detectedStylusId;
}

void ProbePrmReader::setDetectedStylusId(uint32_t id) {
    std::lock_guard<win32::CriticalSection> guard(detectedStylusLock);
    detectedStylusId = id;
}

int ProbePrmReader::setCurrentStylusOffset(double x, double y, double z) {
    // Read before stylusListLock is taken, so this method never holds both locks. ParsePrmFile
    // does nest them, list lock first, and the opposite nesting could deadlock.
    const int index = getCurrentStylusIndex();
    std::lock_guard<win32::CriticalSection> guard(stylusListLock);
    // Checked under the list lock, so the size cannot change through a load between the check and
    // the write.
    if (index < 0 || std::size_t(index) >= stylusList.size()) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    CTipOffset& tip = stylusList[std::size_t(index)];
    // Changes the list entry in memory, narrowed to float; a later save stores it, because
    // FillJsonDocument writes the styli from this list.
    tip.x = float(x);
    tip.y = float(y);
    tip.z = float(z);
    return TVN_OK;
}
