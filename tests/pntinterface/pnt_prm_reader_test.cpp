// The tracking sensor's calibration file: loading, checking and the getters.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PNTInterface/PNTPrmReader.h"
#include "PNTInterface/PntPrmKeys.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFolder.h"
#include "TVNSVII/TVNErrorCodes.h"

using namespace TVNSVII;
using namespace pntprm;
namespace fs = std::filesystem;

namespace {

constexpr int kSerial = 77;
constexpr double kRad = 0.01745329251994;

Json::Value Numbers(std::initializer_list<double> values) {
    Json::Value array(Json::arrayValue);
    for (double v : values) array.append(v);
    return array;
}

// Fixture that owns a parameter folder. A test calls Write to put a calibration file there and
// then Load to read it through a reader. A second Write for the same serial replaces the file,
// which is how the table-driven tests go through their cases.
class SensorFile : public testing::Test {
protected:
    // The nominal file of serial 77, changed by `edit`, named for `fileSerial`.
    void Write(const std::function<void(Json::Value&)>& edit = {}, int fileSerial = kSerial) {
        // The serial inside the document stays 77 whatever fileSerial says, unless edit changes
        // it, so Write({}, 78) makes a file whose name and content disagree.
        Json::Value document = prmfile::NominalSensorDocument(kSerial);
        // An empty std::function throws when called, and empty is the default here.
        if (edit) edit(document);
        // ASSERT_EQ leaves only Write itself, so after a failed write the calling test still goes
        // on to its load.
        ASSERT_EQ(prmfile::WriteJsonDocument(folder_.path() / FileName(fileSerial), document), TVN_OK);
    }
    int Load(PNTPrmReader& reader, int serial = kSerial, bool acceptAny = false) {
        return reader.LoadPrmFile(folder_.path().c_str(), serial, acceptAny);
    }
    tvntest::PrmFolder folder_;
};

TEST_F(SensorFile, EveryGetterAnswers551BeforeALoad) {
    PNTPrmReader reader;
    float f[8] = {};
    double d[16] = {};
    // A marker value: if it is still there after the loop, none of the refused calls wrote a
    // count.
    int n = -5;
    const std::function<int()> calls[] = {
        [&] { return reader.getADMOffset(f[0]); },
        [&] { return reader.getAzimuthComp(n, f); },
        [&] { return reader.getElevationComp(n, f); },
        [&] { return reader.getAzimuthTableRange(f[0], f[1]); },
        [&] { return reader.getAngleLimits(f); },
        [&] { return reader.getEncoderOffset(f); },
        [&] { return reader.getKnownVector(d); },
        [&] { return reader.getLevel1Parameters(f, n); },
        [&] { return reader.getLevel2Parameters(f, n); },
        [&] { return reader.getLevelXComp(n, f, d); },
        [&] { return reader.getLevelYComp(n, f, d); },
        [&] { return reader.getLocalMatrix(d, 3); },
        [&] { return reader.getMachineMatrix(d, 3); },
        [&] { return reader.getMountMode(n); },
        [&] { return reader.getQVCParameters(f, n); },
        [&] { return reader.getScaleFactors(f, n); },
        [&] { return reader.getThermalFactor(f); },
        [&] { return reader.getTiltOffset(f); },
        [&] { return reader.getLevelLimits(f); },
        [&] { return reader.setLevelLimits(f); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), TVN_ERR_PNT_PRM_NOT_LOADED);
    EXPECT_EQ(n, -5);
    // A load that finds no file must not count as a load, so the getter after it is still refused.
    EXPECT_EQ(reader.LoadPrmFile(folder_.path().c_str(), kSerial, false), TVN_ERR_PNT_PRM_NOT_FOUND);
    EXPECT_EQ(reader.getMountMode(n), TVN_ERR_PNT_PRM_NOT_LOADED);
}

TEST_F(SensorFile, NominalFileReachesEveryGetter) {
    Write([](Json::Value& d) {
        d[kTiltOffset] = Numbers({1.5, -2.5});
        d[kThermalFactor] = Numbers({1, 2, 3, 4});
        d[kTransformVector] = Numbers({4, 5, 6});
        d[kQvc] = Numbers({1, 2, 3, 4, 5, 6, 7});
        d[kLevelY] = Numbers({7, 6, 5, 4, 3, 2, 1});
    });
    PNTPrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    EXPECT_TRUE(reader.loaded);
    EXPECT_EQ(reader.serialNumber, kSerial);

    float f[8] = {};
    double d[9] = {};
    int n = 0;
    ASSERT_EQ(reader.getADMOffset(f[0]), TVN_OK);
    EXPECT_EQ(f[0], float(prmfile::kNominalSensorAdmOffsetMm));
    ASSERT_EQ(reader.getEncoderOffset(f), TVN_OK);
    // The file holds degrees, while the getter answers in radians.
    EXPECT_FLOAT_EQ(f[1], float(prmfile::kNominalSensorAngleOffsetDeg[1] * kRad));
    ASSERT_EQ(reader.getKnownVector(d), TVN_OK);
    EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{4, 5, 6}));
    ASSERT_EQ(reader.getLocalMatrix(d, 3), TVN_OK);
    EXPECT_EQ(std::vector<double>(d, d + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // d has room for 9 values and a 4 x 4 matrix would take 16, so the size has to be refused
    // before anything is copied.
    EXPECT_EQ(reader.getMachineMatrix(d, 4), TVN_ERR_PARAMETER_OUT_OF_RANGE);  // the file holds 3 x 3
    ASSERT_EQ(reader.getTiltOffset(f), TVN_OK);
    EXPECT_EQ(f[1], -2.5f);
    ASSERT_EQ(reader.getThermalFactor(f), TVN_OK);
    EXPECT_EQ(f[3], 4.0f);
    ASSERT_EQ(reader.getScaleFactors(f, n), TVN_OK);
    EXPECT_EQ(n, 8);
    ASSERT_EQ(reader.getQVCParameters(f, n), TVN_OK);
    // The file carries seven values here, yet six are handed out: n is 6 and the last one is 6.0,
    // not 7.0.
    EXPECT_EQ(n, 6);
    EXPECT_EQ(f[5], 6.0f);
    ASSERT_EQ(reader.getLevel2Parameters(f, n), TVN_OK);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(f[6], 1.0f);
    ASSERT_EQ(reader.getMountMode(n), TVN_OK);
    EXPECT_EQ(n, prmfile::kNominalSensorMountingMode);
    ASSERT_EQ(reader.getLevelLimits(f), TVN_OK);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-600, 600, -600, 600}));
    float limits[4] = {};
    ASSERT_EQ(reader.getAngleLimits(limits), TVN_OK);
    EXPECT_NEAR(limits[0], -170.0f, 1e-4);
    EXPECT_NEAR(limits[3], 80.0f, 1e-4);

    // Table getters give their size first, then fill the arrays.
    EXPECT_EQ(reader.getAzimuthComp(n, nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // The refused call still sets n, which lets a caller size its buffer for the second call.
    EXPECT_EQ(n, 5);
    // An entry takes two floats, its index first, so five entries need ten floats and pairs[8] is
    // the index of the fifth. The elevation call below reuses this buffer, which works only while
    // that table has at most five entries.
    std::vector<float> pairs(2 * std::size_t(n));
    ASSERT_EQ(reader.getAzimuthComp(n, pairs.data()), TVN_OK);
    EXPECT_EQ(pairs[0], -180.0f);
    EXPECT_EQ(pairs[8], 180.0f);
    float first = 0, last = 0;
    ASSERT_EQ(reader.getAzimuthTableRange(first, last), TVN_OK);
    EXPECT_EQ(first, -180.0f);
    EXPECT_EQ(last, 180.0f);
    ASSERT_EQ(reader.getElevationComp(n, pairs.data()), TVN_OK);
    EXPECT_EQ(pairs[2], -45.0f);

    std::vector<float> values(8);
    // Four cubic coefficients for each of the three points make 12. Three points bound only two
    // intervals, so the last four must come back as zeros, and the 9.0 fill shows that they were
    // written and not just left alone.
    std::vector<double> coefficients(12, 9.0);
    EXPECT_EQ(reader.getLevelXComp(n, values.data(), nullptr), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(reader.getLevelYComp(n, values.data(), coefficients.data()), TVN_OK);
    // The three bit positions come first, then the table's three tilt limits, not its arc seconds:
    // those would read -600, 0, 600.
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 6),
              (std::vector<float>{-30000, 0, 30000, -600, 600, 0}));
    // The spline runs through (bits, arc seconds): interval i starts at its arc seconds, and
    // interval 0 reaches those of bit 0 at its end.
    const double arcSec[] = {-600, 0, 600};
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(coefficients[4 * i], arcSec[i], 1e-9);
    const double h = 30000.0;
    // The cubic is evaluated from the start of its interval, so h is a distance in bits, not a bit
    // position. From -600, a slope of 0.02 over 30000 bits climbs 600 and ends at 0.
    EXPECT_NEAR(coefficients[0] + coefficients[1] * h + coefficients[2] * h * h + coefficients[3] * h * h * h, 0.0, 1e-6);
    EXPECT_EQ(std::vector<double>(coefficients.begin() + 8, coefficients.end()), std::vector<double>(4, 0.0));
}

// One way to spoil the nominal document. The serial names the file and is also the one asked for,
// so it can disagree only with the content.
struct FormatCase {
    const char* name;
    std::function<void(Json::Value&)> edit;
    int serial = kSerial;
};

TEST_F(SensorFile, FormatFaultsGive553) {
    // The returned functions run later, inside Write, so they capture by value; a reference to a
    // parameter would dangle by then.
    const auto drop = [](const char* key) { return [key](Json::Value& d) { d.removeMember(key); }; };
    const auto set = [](const char* table, const char* member, Json::Value value) {
        return [=](Json::Value& d) { d[table][member] = value; };
    };
    const FormatCase cases[] = {
        {"no Digital_Damping", drop(kDigitalDamping)},
        {"no Tilt_Y_Calibration_Table", drop(kTiltYTable)},
        {"no Error", [](Json::Value& d) { d[kElevationTable].removeMember(kError); }},
        {"no ArcSec", [](Json::Value& d) { d[kTiltXTable].removeMember(kArcSec); }},
        {"another serial", {}, kSerial + 1},
        {"Error shorter than Size", set(kAzimuthTable, kError, Numbers({0, 0, 0, 0}))},
        {"Index longer than Size", set(kAzimuthTable, kSize, 4)},
        {"table Size 1", [](Json::Value& d) {
             // Index and Error shrink along with Size, so the lengths agree and the size of 1
             // itself is what gets refused.
             d[kElevationTable][kSize] = 1;
             d[kElevationTable][kIndex] = Numbers({0});
             d[kElevationTable][kError] = Numbers({0});
         }},
        {"tilt Size 0", set(kTiltXTable, kSize, 0)},
        {"tilt Size negative", set(kTiltXTable, kSize, -3)},
        {"tilt Size beyond Bits", set(kTiltYTable, kSize, 4)},
        {"tilt Size huge", set(kTiltYTable, kSize, 2000000000)},
        {"two tilt limits", set(kTiltXTable, kLevelLimits, Numbers({-600, 600}))},
        {"bits that turn back", set(kTiltXTable, kBits, Numbers({0, 10, 5}))},
        {"Transform_Vector of 2", [](Json::Value& d) { d[kTransformVector] = Numbers({1, 2}); }},
        {"Scale_Factors of 7", [](Json::Value& d) { d[kScaleFactors] = Numbers({1, 1, 1, 1, 1, 1, 1}); }},
        {"QVC of 5", [](Json::Value& d) { d[kQvc] = Numbers({0, 0, 0, 0, 0}); }},
        {"Level_X of 6", [](Json::Value& d) { d[kLevelX] = Numbers({0, 0, 0, 0, 0, 0}); }},
        {"2 x 2 matrix", [](Json::Value& d) {
             // Emptied first, since append would otherwise add to the nominal three rows.
             d[kLocalMatrix] = Json::Value(Json::arrayValue);
             d[kLocalMatrix].append(Numbers({1, 0}));
             d[kLocalMatrix].append(Numbers({0, 1}));
         }},
        {"a string for a number", [](Json::Value& d) { d[kAdmOffset] = "25"; }},
        {"an object for an array", [](Json::Value& d) { d[kPsdX] = Json::Value(Json::objectValue); }},
        {"a number for an object", [](Json::Value& d) { d[kAzimuthTable] = 3; }, -1},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.edit, c.serial);
        PNTPrmReader reader;
        EXPECT_EQ(Load(reader, c.serial), TVN_ERR_PNT_PRM_FORMAT);
        EXPECT_FALSE(reader.loaded);
    }
    // An empty file, an object cut off before its closing brace, and two documents in a row. The
    // last one looks fine if only its start is parsed, so the reader has to check what follows.
    for (const char* text : {"", "{\"Serial_Number\": 77", "{} {}"}) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the load. Opening it also truncates what the previous case left.
        std::ofstream(folder_.path() / FileName(kSerial)) << text;
        PNTPrmReader reader;
        EXPECT_EQ(Load(reader), TVN_ERR_PNT_PRM_FORMAT);
    }
}

TEST_F(SensorFile, FailedReloadLeavesTheReaderNotLoaded) {
    Write();
    PNTPrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    // The file is found but no longer acceptable, so the earlier good values must be given up too,
    // not served as if they were current.
    Write([](Json::Value& d) { d[kQvc] = Numbers({0}); });
    EXPECT_EQ(Load(reader), TVN_ERR_PNT_PRM_FORMAT);
    float offset = 0;
    EXPECT_EQ(reader.getADMOffset(offset), TVN_ERR_PNT_PRM_NOT_LOADED);
}

TEST_F(SensorFile, SerialIsCheckedUnlessAnySerialIsAccepted) {
    Write({}, 78);  // "Serial_Number" 77 in Tg78.prm
    PNTPrmReader strict, any;
    EXPECT_EQ(Load(strict, 78), TVN_ERR_PNT_PRM_FORMAT);
    EXPECT_EQ(Load(any, 78, true), TVN_OK);
    EXPECT_TRUE(any.acceptAnySerial);
    // The serial is taken from the file, 77, not from the 78 that was asked for.
    EXPECT_EQ(any.serialNumber, kSerial);
    EXPECT_EQ(std::string(any.folder), folder_.path().string());
}

TEST_F(SensorFile, AngleLimitsAndMountingModesWithoutXTilt) {
    const struct {
        int mode;
        float xLower, xUpper;
    } cases[] = {{1, -20, 20}, {7, 0, 0}, {8, 0, 0}};
    // Modes 7 and 8 report zero x limits even though the file gives -20 and 20; the y limits come
    // through as written in all three modes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Write([&](Json::Value& d) {
            d[kMountingMode] = c.mode;
            d[kTiltXTable][kLevelLimits] = Numbers({-20, 20, 0});
            d[kTiltYTable][kLevelLimits] = Numbers({-30, 30, 0});
            d[kAngleOffset] = Numbers({90});  // elevation missing: 0
            d[kHalfAngle] = Numbers({10, 5});
        });
        PNTPrmReader reader;
        ASSERT_EQ(Load(reader), TVN_OK);
        float limits[4] = {};
        ASSERT_EQ(reader.getLevelLimits(limits), TVN_OK);
        EXPECT_EQ(std::vector<float>(limits, limits + 4), (std::vector<float>{c.xLower, c.xUpper, -30, 30}));
        // The limits are the offset minus and plus the half angle: 90 - 10 = 80 and 90 + 10 = 100
        // for azimuth, 0 - 5 = -5 and 0 + 5 = 5 for elevation.
        ASSERT_EQ(reader.getAngleLimits(limits), TVN_OK);
        EXPECT_NEAR(limits[0], 80.0f, 1e-4);
        EXPECT_NEAR(limits[1], 100.0f, 1e-4);
        EXPECT_NEAR(limits[2], -5.0f, 1e-4);
        EXPECT_NEAR(limits[3], 5.0f, 1e-4);
    }
}

TEST_F(SensorFile, FolderHandling) {
    Write();
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is put back right after the load.
    // EXPECT carries on after a mismatch, where ASSERT would skip the restore.
    fs::current_path(folder_.path());
    PNTPrmReader relative;
    EXPECT_EQ(relative.LoadPrmFile("", kSerial, false), TVN_OK);  // "Tg77.prm" in the current directory
    fs::current_path(before);

    PNTPrmReader reader;
    // A single name of 300 characters exceeds the 255 that common file systems allow, and this too
    // must come back as not found.
    const std::string longFolder = folder_.path().string() + "/" + std::string(300, 'f');
    EXPECT_EQ(reader.LoadPrmFile(longFolder.c_str(), kSerial, false), TVN_ERR_PNT_PRM_NOT_FOUND);
    EXPECT_EQ(reader.LoadPrmFile(nullptr, kSerial, false), TVN_ERR_PNT_PRM_NOT_FOUND);
    // The path exists but is no regular file, and that has to be reported as not found, not as a
    // format fault.
    fs::create_directory(folder_.path() / FileName(kSerial + 1));
    EXPECT_EQ(Load(reader, kSerial + 1), TVN_ERR_PNT_PRM_NOT_FOUND);  // a folder of that name
}

}  // namespace
