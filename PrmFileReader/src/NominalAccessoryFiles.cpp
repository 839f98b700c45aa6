/*
 * Builds complete probe and sensor parameter documents from nominal constants and writes them to a
 * folder as JSON. The probe document goes through a ProbePrmReader: its tables are filled,
 * FillJsonDocument lays out the keys, and a few further keys are added afterwards. The sensor
 * document is assembled key by key from small array and table helpers. Both then pass through
 * WriteJsonDocument, which turns a failure into an error code.
 */
#include "PrmFileReader/NominalAccessoryFiles.h"

#include <json/json.h>

#include <initializer_list>
#include <iterator>
#include <string>

#include "AtomicFile.h"
#include "PNTInterface/PntPrmKeys.h"
#include "PrmFileReader/ProbePrmFileNames.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "win32/text.h"

namespace prmfile {

namespace {

// Starts from arrayValue so that an empty list would still be written as [] and not as null.
Json::Value Numbers(std::initializer_list<double> values) {
    Json::Value array(Json::arrayValue);
    for (double v : values) array.append(v);
    return array;
}

Json::Value Identity3() {
    Json::Value rows(Json::arrayValue);
    rows.append(Numbers({1, 0, 0}));
    rows.append(Numbers({0, 1, 0}));
    rows.append(Numbers({0, 0, 1}));
    return rows;
}

// The nominal tables in a reader, so that the reader's own writer lays the file out.
void FillNominalProbe(ProbePrmReader& reader) {
    reader.curveFitting = {{0.0, 1.0}};
    for (std::size_t k = 0; k < std::size(reader.levels); ++k) {
        LevelCalibration& level = reader.levels[k];
        level.rawBits = {-30000.0, 0.0, 30000.0};
        // The first three levels rise with the raw bits and the others fall: raw -30000 pairs with
        // -30 at k = 0 but with 30 at k = 3. The factor 0.001 fits the size of the end points,
        // 30000 * 0.001 = 30. Both lists need the same length, or FillJsonDocument returns a
        // format error.
        level.angles = k < 3 ? DoubleList{-30.0, 0.0, 30.0} : DoubleList{30.0, 0.0, -30.0};
        level.conversionFactor = 0.001;
    }
    reader.admCompensation = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    reader.levelVectors.clear();
    for (std::size_t k = 0; k < 6; ++k) {
        // Lever arm 0, 0, 0; axis angles a, b; zero offset 0; scale factor 1.
        reader.levelVectors.push_back({0.0, 0.0, 0.0, 0.0, kNominalLevelAxisAngleB[k], 0.0, 1.0});
    }
    for (SplineSurface* surface : {&reader.yawSurface, &reader.pitchSurface}) {
        // x and y must stay equally long for WriteSurface to accept them; z holds one 0 for each
        // pair of x and y.
        surface->x = {0.0, 90.0};
        surface->y = {0.0, 90.0};
        surface->z = {{0.0, 0.0}, {0.0, 0.0}};
    }
    reader.scaleFactors.assign(9, 1.0);
    for (const NominalStylus& stylus : kNominalStyli) {
        TVNSVII::CTipOffset tip;
        tip.kind = stylus.position;
        tip.length = stylus.length;
        tip.x = stylus.x;
        tip.y = stylus.y;
        tip.z = stylus.z;
        tip.setName(win32::ToUtf16(win32::FromUtf8(stylus.name)));
        tip.id = stylus.uniqueId;
        // Filling the list is enough here, since FillJsonDocument takes the styli from stylusList
        // and not from the slots.
        reader.stylusList.push_back(tip);
    }
}

// Gives each index angle an error of 0 and takes the size from the same list, so the three fields
// agree: five angles give size 5 and five zeros.
Json::Value AngleTable(std::initializer_list<double> index) {
    Json::Value table(Json::objectValue);
    table[pntprm::kIndex] = Numbers(index);
    table[pntprm::kSize] = Json::Int(index.size());
    Json::Value errors(Json::arrayValue);
    for (std::size_t i = 0; i < index.size(); ++i) errors.append(0.0);
    table[pntprm::kError] = errors;
    return table;
}

Json::Value TiltTable() {
    Json::Value table(Json::objectValue);
    // Must match the length of the bit and arc second lists below. Their end points pair 30000
    // bits with 600 arc seconds, which is 50 bits per arc second.
    table[pntprm::kSize] = 3;
    table[pntprm::kBits] = Numbers({-30000.0, 0.0, 30000.0});
    table[pntprm::kArcSec] = Numbers({-600.0, 0.0, 600.0});
    table[pntprm::kLevelLimits] = Numbers({kNominalTiltLimits[0], kNominalTiltLimits[1], 0.0});
    return table;
}

}  // namespace

Json::Value NominalProbeDocument(int serial) {
    ProbePrmReader reader;
    FillNominalProbe(reader);
    // The result can be ignored because the paired lists it checks have equal lengths here: the
    // levels and surfaces from FillNominalProbe, the yaw columns from Reset.
    reader.FillJsonDocument(serial);
    Json::Value document = reader.document;
    // The keys from here on have to follow FillJsonDocument, which starts again from an empty
    // document.
    Json::Value system(Json::arrayValue);
    for (int i = 0; i < kSystemParameterCount; ++i) system.append(i < 2 ? kNominalCameraCentrePx[i] : 0.0);
    document[kSystemParametersKey] = system;
    document[kProbeAdmOffsetKey] = kNominalProbeAdmOffsetMm;
    document[kTipOffsetKey] = Numbers({kNominalTipOffsetMm[0], kNominalTipOffsetMm[1], kNominalTipOffsetMm[2]});
    document[kDefaultTipOffsetKey] =
        Numbers({kNominalDefaultTipOffsetMm[0], kNominalDefaultTipOffsetMm[1], kNominalDefaultTipOffsetMm[2]});
    return document;
}

Json::Value NominalSensorDocument(int serial) {
    using namespace pntprm;
    Json::Value doc(Json::objectValue);
    doc[kSerialNumber] = serial;
    doc[kAzimuthPositionGain] = Numbers({0.8, 0.02, 0.001});
    doc[kElevationPositionGain] = Numbers({0.7, 0.02, 0.001});
    doc[kAzimuthTrackingGain] = Numbers({1.2, 0.05});
    doc[kElevationTrackingGain] = Numbers({1.1, 0.05});
    doc[kDigitalDamping] = Numbers({0.5, 0.5});
    doc[kAngleOffset] = Numbers({kNominalSensorAngleOffsetDeg[0], kNominalSensorAngleOffsetDeg[1]});
    doc[kTransformVector] = Numbers({0.0, 0.0, 50.0});
    doc[kLocalMatrix] = Identity3();
    doc[kMachineMatrix] = Identity3();
    doc[kThermalFactor] = Numbers({0.0, 0.0, 0.0, 20.0});
    doc[kTiltOffset] = Numbers({0.0, 0.0});
    doc[kAdmOffset] = kNominalSensorAdmOffsetMm;
    doc[kScaleFactors] = Numbers({1, 1, 1, 1, 1, 1, 1, 1});
    doc[kMountingMode] = kNominalSensorMountingMode;
    doc[kQvc] = Numbers({0, 0, 0, 0, 0, 0});
    doc[kLevelX] = Numbers({1, 0, 0, 0, 0, 0, 0});
    doc[kLevelY] = Numbers({1, 0, 0, 0, 0, 0, 0});
    doc[kHalfAngle] = Numbers({kNominalSensorHalfAngleDeg[0], kNominalSensorHalfAngleDeg[1]});
    doc[kPsdX] = Numbers({1.0, 0.0});
    doc[kPsdY] = Numbers({1.0, 0.0});
    doc[kDynamicParameter] = Numbers({0.0});
    doc[kAzimuthTable] = AngleTable({-180.0, -90.0, 0.0, 90.0, 180.0});
    doc[kElevationTable] = AngleTable({-90.0, -45.0, 0.0, 45.0, 90.0});
    doc[kTiltXTable] = TiltTable();
    doc[kTiltYTable] = TiltTable();
    return doc;
}

// Serializing and writing report the same error code, and the catch keeps exceptions thrown in
// either step from reaching the caller.
int32_t WriteJsonDocument(const std::filesystem::path& file, const Json::Value& document) {
    try {
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), document);
        return WriteFileAtomically(file, text) ? TVNSVII::TVN_OK : TVNSVII::TVN_ERR_CANNOT_CONNECT;
    } catch (...) {
        return TVNSVII::TVN_ERR_CANNOT_CONNECT;
    }
}

// The serial goes into both the name and the content: LoadPrmFile finds the file by its name, and
// ParsePrmFile refuses it if the serial inside differs.
int32_t WriteNominalProbeFile(const std::filesystem::path& folder, int serial, bool isNexil) {
    return WriteJsonDocument(folder / ProbePrmFileName(serial, isNexil, false), NominalProbeDocument(serial));
}

int32_t WriteNominalSensorFile(const std::filesystem::path& folder, int serial) {
    return WriteJsonDocument(folder / pntprm::FileName(serial), NominalSensorDocument(serial));
}

}  // namespace prmfile
