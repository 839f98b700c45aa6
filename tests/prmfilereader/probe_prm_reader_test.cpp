// The probe calibration file: reading, checking, writing back, the stylus slots and the
// current stylus.
#include <gtest/gtest.h>

#include <iterator>
#include <json/json.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "PrmFileReader/AccessorySettings.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFileReader/ProbePrmFileNames.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "PrmFileReader/ProfileFile.h"
#include "PrmFolder.h"
#include "TVNSVII/TVNErrorCodes.h"

using namespace TVNSVII;
using namespace prmfile;
namespace fs = std::filesystem;

namespace {

constexpr int kSerial = 1234;

// Reads in binary so that two texts can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

Json::Value Numbers(std::initializer_list<double> values) {
    Json::Value array(Json::arrayValue);
    for (double v : values) array.append(v);
    return array;
}

// Two keys look alike: "unique id" takes the number, while "id" takes the name that getName()
// returns. The position becomes the stylus's kind and picks its slot.
Json::Value Stylus(uint32_t position, double length, const char* name = "T", uint32_t id = 9) {
    Json::Value s(Json::objectValue);
    s["length"] = length;
    s["offset"]["x"] = 1.0;
    s["offset"]["y"] = 2.0;
    s["offset"]["z"] = 3.0;
    s["position"] = position;
    s["unique id"] = id;
    s["id"] = name;
    return s;
}

// The tests share one sequence: Write puts a document into folder_, Load reads it by serial, and
// the test looks at the reader's public tables. WriteStylusSetting adds the settings file that a
// load consults for the current stylus.
class ProbeFile : public testing::Test {
protected:
    fs::path File(int serial = kSerial) const { return folder_.path() / ProbePrmFileName(serial, false, false); }
    // The nominal file of 1234, changed by `edit`, named for `serial` ("-1-Kelvane.prm" for
    // a load that accepts any serial).
    void Write(const std::function<void(Json::Value&)>& edit = {}, int serial = kSerial) {
        // The serial inside the document stays kSerial whatever the file is named. Writing for
        // 1235 therefore makes a file whose name and contents disagree, and -1 makes one that a
        // load by -1 takes although it holds 1234.
        Json::Value document = NominalProbeDocument(kSerial);
        if (edit) edit(document);
        ASSERT_EQ(WriteJsonDocument(File(serial), document), TVN_OK);
    }
    int Load(ProbePrmReader& reader, int serial = kSerial) {
        return reader.LoadPrmFile(folder_.path().c_str(), serial, false);
    }
    void WriteStylusSetting(const std::string& value) {
        ASSERT_TRUE(WriteProfileString(AccessorySettingsPath(folder_.path(), kSerial), kAccessorySettingsSection,
                                       kStylusKey, value));
    }

    tvntest::PrmFolder folder_;
};

TEST(ProbePrmReader, FreshReaderHoldsTheDefaultsAndResetKeepsTheStyli) {
    ProbePrmReader reader;
    EXPECT_EQ(reader.serialNumber, -1);
    EXPECT_FALSE(reader.loaded);
    EXPECT_EQ(reader.deltaF3, DoubleList(6, 1.0));
    EXPECT_EQ(reader.gyroBias, DoubleList(3, 0.0));
    EXPECT_EQ(reader.gyroVectors, DoubleTable(4, DoubleList{0, 0, -1, -1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(reader.yawEncoder.column2, DoubleList(14, 0.0));
    EXPECT_EQ(reader.tipAveragingWindow, 25);
    EXPECT_EQ(reader.realTimeAveragingWindow, 25);
    EXPECT_EQ(reader.slotMask, 0);
    for (unsigned slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(reader.getSlotListIndex(slot), -1);
        EXPECT_EQ(reader.stylusSlots[slot].getName(), u"OEM");
        EXPECT_FALSE(reader.slotUsed[slot]);
    }
    EXPECT_EQ(reader.getDetectedStylusId(), 0u);
    EXPECT_FALSE(reader.isNexil);

    // The stylus assigned before any load lands in slot 0 and sets bit 0 of the mask. Reset leaves
    // the list, the mask and the conversion factor as they are, but empties the level's angles and
    // sets the current index from 3 back to 0.
    reader.stylusList.emplace_back();
    reader.assignStylusSlot(reader.stylusList[0], 0);
    reader.setCurrentStylusIndex(3);
    reader.levels[0].conversionFactor = 2.0;
    reader.levels[0].angles = {1.0};
    reader.Reset();
    EXPECT_EQ(reader.stylusList.size(), 1u);
    EXPECT_EQ(reader.slotMask, 0x1);
    EXPECT_EQ(reader.getCurrentStylusIndex(), 0);
    EXPECT_EQ(reader.levels[0].conversionFactor, 2.0);  // kept
    EXPECT_TRUE(reader.levels[0].angles.empty());
}

TEST_F(ProbeFile, NominalFileFillsEveryTable) {
    Write();
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    EXPECT_TRUE(reader.loaded);
    EXPECT_EQ(reader.serialNumber, kSerial);
    EXPECT_EQ(reader.curveFitting, (DoubleTable{{0.0, 1.0}}));
    EXPECT_EQ(reader.angleRange, (DoubleList{36, -36, 36, -36, 35, -35}));
    EXPECT_EQ(reader.gyroVectors.size(), 4u);
    for (size_t k = 0; k < std::size(reader.levels); ++k) {
        const LevelCalibration& level = reader.levels[k];
        EXPECT_EQ(level.rawBits, (DoubleList{-30000, 0, 30000}));
        EXPECT_EQ(level.angles, k < 3 ? (DoubleList{-30, 0, 30}) : (DoubleList{30, 0, -30})) << k;
        EXPECT_EQ(level.conversionFactor, 0.001);
    }
    EXPECT_EQ(reader.yawEncoder.column1.back(), 360.0);
    EXPECT_EQ(reader.levelVectors.size(), 6u);
    for (size_t k = 0; k < reader.levelVectors.size(); ++k)  // lever arm, axis angles a, b, zero offset, scale
        EXPECT_EQ(reader.levelVectors[k], (DoubleList{0, 0, 0, 0, prmfile::kNominalLevelAxisAngleB[k], 0, 1})) << k;
    EXPECT_EQ(reader.admCompensation.size(), 2u);
    EXPECT_EQ(reader.scaleFactors.size(), 9u);
    EXPECT_EQ(reader.yawSurface.z.size(), 2u);
    EXPECT_EQ(reader.tipAveragingWindow, 25);  // "RT Moving Average Window Tip" wins over the fixed 1
    EXPECT_EQ(reader.realTimeAveragingWindow, 25);
    EXPECT_FALSE(reader.hasThirdOrderCorrection);
    ASSERT_EQ(reader.stylusList.size(), 2u);
    EXPECT_EQ(reader.stylusList[1].getName(), u"Short");
    EXPECT_EQ(reader.stylusList[1].length, 50.0f);
    EXPECT_EQ(reader.stylusList[1].id, 2u);
    EXPECT_EQ(reader.slotMask, 0x3);
    EXPECT_EQ(reader.getSlotListIndex(1), 1);
    EXPECT_EQ(reader.getCurrentStylusIndex(), 0);
    EXPECT_EQ(std::string(reader.folder), folder_.path().string());

    // The Nexil flag picks the file name.
    ProbePrmReader nexil;
    // The Nexil file does not exist yet, although the other file of the same serial does, so a
    // load that ignored the flag would succeed here. isNexil is set even though the load fails.
    EXPECT_EQ(nexil.LoadPrmFile(folder_.path().c_str(), kSerial, true), TVN_ERR_PROBE_PRM_NOT_FOUND);
    EXPECT_TRUE(nexil.isNexil);
    ASSERT_EQ(WriteNominalProbeFile(folder_.path(), kSerial, true), TVN_OK);
    EXPECT_EQ(nexil.LoadPrmFile(folder_.path().c_str(), kSerial, true), TVN_OK);
}

// Compares floating-point values exactly, without a tolerance: a save must write enough digits to
// give back the same numbers. The ASSERT on the list sizes guards the indexing below it and ends
// this helper, not the calling test.
void ExpectSameTables(const ProbePrmReader& a, const ProbePrmReader& b) {
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.correction2D, b.correction2D);
    EXPECT_EQ(a.thirdOrderCorrection2D, b.thirdOrderCorrection2D);
    EXPECT_EQ(a.angleRange, b.angleRange);
    EXPECT_EQ(a.gyroVectors, b.gyroVectors);
    for (int i = 0; i < ProbePrmReader::kLevelCount; ++i) {
        EXPECT_EQ(a.levels[i].rawBits, b.levels[i].rawBits);
        EXPECT_EQ(a.levels[i].angles, b.levels[i].angles);
        EXPECT_EQ(a.levels[i].conversionFactor, b.levels[i].conversionFactor);
    }
    EXPECT_EQ(a.yawEncoder.column1, b.yawEncoder.column1);
    EXPECT_EQ(a.yawEncoder.column2, b.yawEncoder.column2);
    EXPECT_EQ(a.admCompensation, b.admCompensation);
    EXPECT_EQ(a.levelVectors, b.levelVectors);
    EXPECT_EQ(a.deltaF3, b.deltaF3);
    for (auto surface : {&ProbePrmReader::yawSurface, &ProbePrmReader::pitchSurface}) {
        EXPECT_EQ((a.*surface).x, (b.*surface).x);
        EXPECT_EQ((a.*surface).y, (b.*surface).y);
        EXPECT_EQ((a.*surface).z, (b.*surface).z);
    }
    EXPECT_EQ(a.curveFitting, b.curveFitting);
    EXPECT_EQ(a.scaleFactors, b.scaleFactors);
    EXPECT_EQ(a.tipAveragingWindow, b.tipAveragingWindow);
    EXPECT_EQ(a.realTimeAveragingWindow, b.realTimeAveragingWindow);
    EXPECT_EQ(a.hasThirdOrderCorrection, b.hasThirdOrderCorrection);
    EXPECT_EQ(a.gyroBias, b.gyroBias);
    ASSERT_EQ(a.stylusList.size(), b.stylusList.size());
    for (std::size_t i = 0; i < a.stylusList.size(); ++i) {
        const CTipOffset &s = a.stylusList[i], &t = b.stylusList[i];
        EXPECT_EQ(s.kind, t.kind);
        EXPECT_EQ(s.length, t.length);
        EXPECT_EQ(s.x, t.x);
        EXPECT_EQ(s.y, t.y);
        EXPECT_EQ(s.z, t.z);
        EXPECT_EQ(s.getName(), t.getName());
        EXPECT_EQ(s.id, t.id);
    }
}

TEST_F(ProbeFile, LoadSaveLoadGivesEqualTables) {
    // A value such as 1/3 comes back equal only if the save writes full double precision. The
    // stylus name has a two-byte UTF-8 character that must come back as the single UTF-16 unit
    // U+00E9. The unknown key is not carried through the reader, so the save drops it.
    Write([](Json::Value& d) {
        d[kCorrection2DKey] = Json::Value(Json::arrayValue);
        d[kCorrection2DKey].append(Numbers({0.1, -2.5e-7, 3.0}));
        d[kThirdOrderCorrectionKey] = Json::Value(Json::arrayValue);
        d[kThirdOrderCorrectionKey].append(Numbers({1.0 / 3.0}));
        d[kRtMovingAverageWindowTipKey] = 40;
        d[kRtMovingAverageWindowKey] = 12;
        d[kGyroBiasKey] = Numbers({0.5, -0.25, 1e-9});
        d[kStylusListKey].append(Stylus(3, 0.1, "Stylus \xc3\xa9", 77));
        d["Unknown Key"] = 5;
    });
    ProbePrmReader first;
    ASSERT_EQ(Load(first), TVN_OK);
    ASSERT_EQ(first.SavePrmFile(), TVN_OK);

    const std::string text = ReadText(File());
    // The loaded window of 40 is saved under the tip key, while "Moving Average Window" is written
    // as 1. On the next load the tip key takes precedence, so second again has 40.
    EXPECT_NE(text.find("\t\"Moving Average Window\" : 1,"), std::string::npos);
    EXPECT_NE(text.find("\"RT Moving Average Window Tip\" : 40"), std::string::npos);
    EXPECT_NE(text.find("0.10000000149011612"), std::string::npos);  // the float length, widened
    EXPECT_LT(text.find("\"2D Correction\""), text.find("\"ADM Compensation\""));  // sorted keys
    EXPECT_EQ(text.find("Unknown Key"), std::string::npos);
    EXPECT_EQ(text.find(kTipOffsetKey), std::string::npos);

    ProbePrmReader second;
    ASSERT_EQ(Load(second), TVN_OK);
    ExpectSameTables(first, second);
    EXPECT_EQ(second.tipAveragingWindow, 40);
    EXPECT_EQ(second.stylusList.back().getName(), u"Stylus \u00e9");
}

// A change to the nominal document, and the serial used for both the file name and the load. An
// empty edit leaves the document as it is, so the case with another serial fails through the
// serial alone: the file is named for 1235 and holds 1234.
struct FormatCase {
    const char* name;
    std::function<void(Json::Value&)> edit;
    int serial = kSerial;
};

TEST_F(ProbeFile, FormatFaultsGive513AndLeaveTheReaderNotLoaded) {
    const auto drop = [](const char* key) { return [key](Json::Value& d) { d.removeMember(key); }; };
    const FormatCase cases[] = {
        {"no System Info", drop(kSystemInfoKey)},
        {"no Scale Factor2", drop(kScaleFactorKey)},
        {"no Angles in a level", [](Json::Value& d) { d["Level3 Calibration"].removeMember(kAnglesKey); }},
        {"no Column 2", [](Json::Value& d) { d[kYawEncoderKey].removeMember(kColumn2Key); }},
        {"another serial", {}, kSerial + 1},
        {"level lists of different length", [](Json::Value& d) { d["Level2 Calibration"][kAnglesKey].append(1.0); }},
        {"yaw columns of different length", [](Json::Value& d) { d[kYawEncoderKey][kColumn1Key].append(1.0); }},
        {"level vector of 6 values", [](Json::Value& d) { d[kLevelVectorsKey][2].resize(6); }},
        {"spline x and y of different length", [](Json::Value& d) { d[kPitchSurfaceKey]["y"].append(1.0); }},
        {"a string for a number", [](Json::Value& d) { d[kAngleRangeKey][0] = "36"; }},
        {"an object for an array", [](Json::Value& d) { d[kCurveFittingKey] = Json::Value(Json::objectValue); }},
        {"a number for an object", [](Json::Value& d) { d[kYawSurfaceKey] = 5; }, -1},
        {"a stylus without id", [](Json::Value& d) { d[kStylusListKey][0].removeMember(kStylusNameKey); }},
        {"a stylus id that is a number", [](Json::Value& d) { d[kStylusListKey][0][kStylusNameKey] = 7; }},
        {"a stylus id of 16 characters", [](Json::Value& d) { d[kStylusListKey][0][kStylusNameKey] = "ABCDEFGHIJKLMNOP"; }},
    };
    // Write starts from the nominal document on each pass, so a case does not inherit the fault of
    // the one before it.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.edit, c.serial);
        ProbePrmReader reader;
        EXPECT_EQ(Load(reader, c.serial), TVN_ERR_PROBE_PRM_FORMAT);
        EXPECT_FALSE(reader.loaded);
    }
    // Text that is no document, or not one document.
    for (const char* text : {"", "{\"System Info\": 1234", "{\"System Info\": 1234,}", "{\"a\": 1, \"a\": 2}", "{} {}"}) {
        // The texts are, in order: an empty file, an object left open, a comma after the last
        // member, a key given twice, and two documents in one file.
        SCOPED_TRACE(text);
        WriteText(File(-1), text);
        ProbePrmReader reader;
        EXPECT_EQ(Load(reader, -1), TVN_ERR_PROBE_PRM_FORMAT);
        EXPECT_EQ(reader.serialNumber, -1);  // a failure before the parse changes no member
    }
}

TEST_F(ProbeFile, FixedSizeTablesKeepTheirDefaultsAndIgnoreExtraValues) {
    // Several tables here are shorter or longer than the reader's fixed sizes. Values replace the
    // defaults from the front and the surplus is dropped: four angle limits leave the last two at
    // 35 and -35, while of eight deltaF3 values six are kept.
    Write([](Json::Value& d) {
        d.removeMember(kScaleFactorKey);  // not required without a serial
        d[kAngleRangeKey] = Numbers({10, -10, 20, -20});
        d[kDeltaF3Key] = Numbers({2, 2, 2, 2, 2, 2, 2, 2});
        d[kGyroVectorKey] = Json::Value(Json::arrayValue);
        d[kGyroVectorKey].append(Numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        // With the row above this makes five rows for a table of four, so the fifth is dropped. A
        // row of one value replaces the first element and keeps the other eight defaults, as
        // gyroVectors[3] shows below.
        for (int i = 0; i < 4; ++i) d[kGyroVectorKey].append(Numbers({5}));
        d[kYawEncoderKey][kColumn1Key] = Numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        d[kYawEncoderKey][kColumn2Key] = Numbers({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
        d[kMovingAverageWindowKey] = 10;
        d[kRtMovingAverageWindowTipKey] = 40;
        d[kGyroBiasKey] = Numbers({1, 2, 3, 4, 5});
        // The key is present but its array is empty. hasThirdOrderCorrection follows the presence
        // of the key, so it becomes true while the table itself stays empty.
        d[kThirdOrderCorrectionKey] = Json::Value(Json::arrayValue);
        d[kCurveFittingKey] = 5;  // a number where an array is expected reads as none
        d[kStylusListKey][1].removeMember(kStylusLengthKey);
        d[kStylusListKey][0][kStylusNameKey] = "ABCDEFGHIJKLMNO";  // 15 characters fit
    }, -1);
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader, -1), TVN_OK);
    EXPECT_EQ(reader.serialNumber, kSerial);
    EXPECT_EQ(reader.angleRange, (DoubleList{10, -10, 20, -20, 35, -35}));
    EXPECT_EQ(reader.deltaF3, DoubleList(6, 2.0));
    EXPECT_EQ(reader.gyroVectors[0], (DoubleList{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(reader.gyroVectors[3], (DoubleList{5, 0, -1, -1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(reader.gyroVectors.size(), 4u);
    EXPECT_EQ(reader.yawEncoder.column1,
              (DoubleList{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 273.792, 303.741, 333.79, 360}));
    EXPECT_EQ(reader.yawEncoder.column2, (DoubleList{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(reader.tipAveragingWindow, 40);
    EXPECT_EQ(reader.gyroBias, (DoubleList{1, 2, 3}));
    EXPECT_TRUE(reader.hasThirdOrderCorrection);
    EXPECT_TRUE(reader.thirdOrderCorrection2D.empty());
    EXPECT_TRUE(reader.curveFitting.empty());
    EXPECT_TRUE(reader.scaleFactors.empty());
    EXPECT_EQ(reader.stylusList[1].length, 0.0f);
    EXPECT_EQ(reader.stylusList[0].getName(), u"ABCDEFGHIJKLMNO");

    // Both window keys are optional even when a serial is given, and the default of 25 then
    // applies. The two gyro bias values leave the third at its default of 0.
    Write([](Json::Value& d) {
        d.removeMember(kMovingAverageWindowKey);
        d.removeMember(kRtMovingAverageWindowTipKey);
        d[kGyroBiasKey] = Numbers({7, 8});
    });
    ProbePrmReader other;
    ASSERT_EQ(Load(other), TVN_OK);
    EXPECT_EQ(other.tipAveragingWindow, 25);
    EXPECT_EQ(other.gyroBias, (DoubleList{7, 8, 0}));
}

TEST_F(ProbeFile, FileThatCannotBeOpenedOrNamedGives512) {
    ProbePrmReader reader;
    EXPECT_EQ(Load(reader), TVN_ERR_PROBE_PRM_NOT_FOUND);  // no file yet
    // The folder is stored before the file is opened, so it is set after a failed load as well.
    EXPECT_EQ(std::string(reader.folder), folder_.path().string());
    fs::create_directory(File());
    EXPECT_EQ(Load(reader), TVN_ERR_PROBE_PRM_NOT_FOUND);  // a folder of that name
    fs::remove(File());

    // A folder or a path too long for the reader's buffers is refused, never cut.
    const std::string longFolder = folder_.path().string() + "/" + std::string(300, 'f');
    EXPECT_EQ(reader.LoadPrmFile(longFolder.c_str(), kSerial, false), TVN_ERR_PROBE_PRM_NOT_FOUND);
    EXPECT_EQ(std::string(reader.folder), folder_.path().string());
    const std::string name = ProbePrmFileName(kSerial, false, false);
    // The 2 stands for the two separators: folder, separator, the d's, separator and file name
    // together come to exactly kMaxPathLength, which is accepted. The folder with one more letter
    // is refused although its file exists, so the error there is due to the length.
    const fs::path deep = folder_.path() / std::string(ProbePrmReader::kMaxPathLength - folder_.path().string().size() - name.size() - 2, 'd');
    fs::create_directory(deep);
    ASSERT_EQ(WriteNominalProbeFile(deep, kSerial, false), TVN_OK);
    EXPECT_EQ(reader.LoadPrmFile(deep.c_str(), kSerial, false), TVN_OK);  // 254 characters: fits
    const fs::path deeper = deep.string() + "e";
    fs::create_directory(deeper);
    ASSERT_EQ(WriteNominalProbeFile(deeper, kSerial, false), TVN_OK);
    ProbePrmReader again;
    EXPECT_EQ(again.LoadPrmFile(deeper.c_str(), kSerial, false), TVN_ERR_PROBE_PRM_NOT_FOUND);
}

// Runs `body` in `folder` as the current directory.
void InFolder(const fs::path& folder, const std::function<void()>& body) {
    // The current directory belongs to the whole process, so it is put back after the body. A
    // failing ASSERT inside the lambda returns from the lambda alone and still reaches that step.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(before);
}

TEST_F(ProbeFile, EmptyFolderMeansTheCurrentDirectory) {
    Write();
    WriteStylusSetting("1");  // "TVNInterface-1234.INI", relative as well
    InFolder(folder_.path(), [] {
        ProbePrmReader reader;
        ASSERT_EQ(reader.LoadPrmFile("", kSerial, false), TVN_OK);
        EXPECT_EQ(reader.getCurrentStylusIndex(), 1);
        // Deleting the loaded file makes the save show where it writes: the reader keeps the empty
        // folder it was given and creates the file in the current directory again.
        fs::remove(ProbePrmFileName(kSerial, false, false));
        EXPECT_EQ(reader.SavePrmFile(), TVN_OK);
        EXPECT_TRUE(fs::exists(ProbePrmFileName(kSerial, false, false)));
    });
}

TEST_F(ProbeFile, StylusSettingChoosesTheCurrentStylusWithinTheList) {
    Write();
    // The case without a settings file has to come first, as the later ones leave the file in
    // place. The nominal list has two styli, so index 1 is accepted, while 2, -1 and a text that
    // is no number give 0.
    const struct {
        const char* text;  // nullptr: no settings file
        int expected;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"2", 0}, {"-1", 0}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        if (c.text) WriteStylusSetting(c.text);
        ProbePrmReader reader;
        ASSERT_EQ(Load(reader), TVN_OK);
        EXPECT_EQ(reader.getCurrentStylusIndex(), c.expected);
    }
    // Section and key are found whatever their case; without a serial the file is not read.
    WriteText(AccessorySettingsPath(folder_.path(), kSerial), "[tvninterface/kv360]\nSTYLUS = 1\n");
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    EXPECT_EQ(reader.getCurrentStylusIndex(), 1);
    // The settings file still says 1 and the reader still has index 1 from the load before, so the
    // 0 below shows that this load set the index back and did not take the setting.
    fs::copy_file(File(), File(-1));
    ASSERT_EQ(Load(reader, -1), TVN_OK);
    EXPECT_EQ(reader.getCurrentStylusIndex(), 0);
}

TEST_F(ProbeFile, SlotRuleKeepsTheFirstStylusUnlessItHasTheDefaultLength) {
    // The styli go through the slot rule in list order. In slot 0, A with length 100 gives way to
    // B with 120, and C comes too late to replace B. In slot 2, D with 50 gives way to E. F asks
    // for slot 5, beyond the four slots, and gets none. The mask has bits 0 and 2: 1 + 4 = 5.
    Write([](Json::Value& d) {
        Json::Value& styli = d[kStylusListKey] = Json::Value(Json::arrayValue);
        styli.append(Stylus(0, 100.0, "A", 1));
        styli.append(Stylus(0, 120.0, "B", 2));
        styli.append(Stylus(0, 100.0, "C", 3));
        styli.append(Stylus(2, 50.0, "D", 4));
        styli.append(Stylus(2, 50.0, "E", 5));
        styli.append(Stylus(5, 10.0, "F", 6));
    });
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    EXPECT_EQ(reader.slotMask, 0x5);
    EXPECT_EQ(reader.getSlotListIndex(0), 1);
    EXPECT_EQ(reader.getSlotListIndex(2), 4);
    EXPECT_EQ(reader.slotListIndexes[1], 4);  // stored in the order slot 0, 2, 1, 3
    EXPECT_EQ(reader.getSlotListIndex(1), -1);

    CTipOffset tip;
    ASSERT_EQ(reader.getStylusSlot(tip, 0), TVN_OK);
    EXPECT_EQ(tip.getName(), u"B");
    ASSERT_EQ(reader.getStylusSlot(tip, 2), TVN_OK);
    EXPECT_EQ(tip.getName(), u"E");
    EXPECT_EQ(reader.getStylusSlot(tip, 1), TVN_ERR_TIP_NOT_DEFINED);
    // Slot 4 is outside 0 to 3: the call returns TVN_OK without writing to tip, whereas an empty
    // slot within the range gives TVN_ERR_TIP_NOT_DEFINED.
    EXPECT_EQ(reader.getStylusSlot(tip, 4), TVN_OK);
    EXPECT_EQ(tip.getName(), u"E");  // unchanged

    // A slot set absent is blank with list index 0; the mask stays.
    CTipOffset atTwo = tip;
    // No slot number is passed: the stylus's own kind, 2 as copied from E, selects the slot. atTwo
    // is a separate copy because tip is overwritten with the blank slot below. With false the list
    // index 7 is not stored; with true it is.
    EXPECT_EQ(reader.setStylusSlot(atTwo, false, 7), TVN_OK);
    EXPECT_FALSE(reader.slotUsed[2]);
    EXPECT_EQ(reader.stylusSlots[2].getName(), u"OEM");
    EXPECT_EQ(reader.stylusSlots[2].length, 0.0f);
    EXPECT_EQ(reader.getSlotListIndex(2), 0);
    EXPECT_EQ(reader.slotMask, 0x5);
    EXPECT_EQ(reader.getStylusSlot(tip, 2), TVN_OK);  // the file filled it: used again
    EXPECT_TRUE(reader.slotUsed[2]);
    EXPECT_EQ(tip.getName(), u"OEM");
    EXPECT_EQ(reader.setStylusSlot(atTwo, true, 7), TVN_OK);
    EXPECT_TRUE(reader.slotUsed[2]);
    EXPECT_EQ(reader.getSlotListIndex(2), 7);

    // Once loaded, the rule assigns nothing.
    CTipOffset late = tip;
    // Aims the stylus at slot 1, which is still free, so the error below shows that the assignment
    // after a load was ignored and not that the slot was taken.
    late.kind = 1;
    reader.assignStylusSlot(late, 9);
    EXPECT_EQ(reader.getStylusSlot(tip, 1), TVN_ERR_TIP_NOT_DEFINED);
}

TEST_F(ProbeFile, CurrentStylusOffsetChangesOnlyTheOffsetOfAListedStylus) {
    Write();
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    reader.setCurrentStylusIndex(1);
    // The doubles are narrowed to float members, so 0.1 is compared as 0.1f below. The slot holds
    // its own copy of the stylus, so a change to the list entry does not reach it.
    EXPECT_EQ(reader.setCurrentStylusOffset(1.0, 2.0, 0.1), TVN_OK);
    const CTipOffset& tip = reader.stylusList[1];
    EXPECT_EQ(tip.x, 1.0f);
    EXPECT_EQ(tip.y, 2.0f);
    EXPECT_EQ(tip.z, 0.1f);
    EXPECT_EQ(tip.length, 50.0f);
    EXPECT_EQ(tip.getName(), u"Short");
    EXPECT_EQ(tip.kind, 1u);
    EXPECT_EQ(tip.id, 2u);
    EXPECT_EQ(reader.stylusSlots[1].z, 50.0f);  // the slot keeps its copy

    // These are the indexes just outside a list of two. setCurrentStylusIndex gives no error for
    // them; the offset call tests the range, and neither stylus changes.
    for (int outside : {-1, 2}) {
        reader.setCurrentStylusIndex(outside);
        EXPECT_EQ(reader.setCurrentStylusOffset(9.0, 9.0, 9.0), TVN_ERR_PARAMETER_OUT_OF_RANGE);
    }
    EXPECT_EQ(reader.stylusList[0].x, 0.0f);
    EXPECT_EQ(reader.stylusList[1].x, 1.0f);

    reader.setDetectedStylusId(42);
    EXPECT_EQ(reader.getDetectedStylusId(), 42u);
}

TEST_F(ProbeFile, SavesNameTheirFileByKindAndBackup) {
    Write();
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    const struct {
        bool nexil, backup;
        const char* name;
    } cases[] = {{false, false, "1234-Kelvane.prm"}, {false, true, ".1234-Kelvane-bak.prm"},
                 {true, false, "1234-Nexil.prm"}, {true, true, ".1234-Nexil-bak.prm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_.path() / c.name;
        // Write has already made the first of these files, so it is removed to let exists() prove
        // the save. The name follows isNexil as it stands at the save, not the name the data was
        // loaded from.
        fs::remove(file);
        reader.isNexil = c.nexil;
        EXPECT_EQ(c.backup ? reader.SaveBackupPrmFile() : reader.SavePrmFile(), TVN_OK);
        EXPECT_TRUE(fs::exists(file));
    }
    // The name alone is short enough to create, but with the parent folder before it and the file
    // name after it the path exceeds the reader's limit. The folder stays empty, which shows that
    // no shortened name was written there.
    const std::string longFolder = folder_.path().string() + "/" + std::string(250, 'f');
    fs::create_directory(longFolder);
    EXPECT_EQ(reader.WritePrmFile(longFolder.c_str(), kSerial, false, false), TVN_ERR_CANNOT_CONNECT);
    EXPECT_TRUE(fs::is_empty(longFolder));
    const std::string missing = (folder_.path() / "missing").string();
    EXPECT_EQ(reader.WritePrmFile(missing.c_str(), kSerial, false, false), TVN_ERR_CANNOT_CONNECT);
}

TEST_F(ProbeFile, FailedSaveLeavesTheOldFileByteIdentical) {
    Write();
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    const std::string before = ReadText(File());

    // Lists of different length: nothing is written.
    reader.levels[4].angles.push_back(1.0);
    // A save checks the paired lists as a load does: this level now has three raw values against
    // four angles. The extra angle is taken off again below so that the next failure has a single
    // cause.
    EXPECT_EQ(reader.SavePrmFile(), TVN_ERR_PROBE_PRM_FORMAT);
    EXPECT_EQ(ReadText(File()), before);
    reader.levels[4].angles.pop_back();

    // A write cut short by the file-size limit (as a full disk would).
    for (int i = 0; i < 50; ++i) reader.stylusList.push_back(reader.stylusList[0]);
    struct sigaction ignore {}, previous{};
    // By default the signal raised on passing the limit would end the process. Ignored, it lets
    // the write fail with an error that the save can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowers the soft limit and keeps the hard one, so the old value can be set again afterwards.
    // The fifty added styli make the document outgrow 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal action are put back, so that
    // the checks and their output do not run under the limit.
    const int result = reader.SavePrmFile();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(result, TVN_ERR_CANNOT_CONNECT);
    EXPECT_EQ(ReadText(File()), before);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST_F(ProbeFile, StylusListChangesAndSavesMeetOnlyUnderTheListLock) {
    Write();
    ProbePrmReader reader;
    ASSERT_EQ(Load(reader), TVN_OK);
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
        // The sampler appends a reported stylus, makes it current and saves.
        for (int i = 0; i < 20 && !stop; ++i) {
            {
                // Append and index change form one step under the lock, so the other thread cannot
                // erase an entry between them. The guard ends before the save, which is called
                // without the lock held by the caller.
                std::lock_guard<win32::CriticalSection> guard(reader.stylusListLock);
                reader.stylusList.push_back(reader.stylusList[0]);
                reader.setCurrentStylusIndex(int(reader.stylusList.size()) - 1);
            }
            EXPECT_EQ(reader.SavePrmFile(), TVN_OK);
        }
    });
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard<win32::CriticalSection> guard(reader.stylusListLock);
            // Removes the third entry and so keeps the two nominal styli; stylusList[0] therefore
            // exists whenever the sampler copies it.
            if (reader.stylusList.size() > 2) reader.stylusList.erase(reader.stylusList.begin() + 2);
        }
        // The result is not checked: after an erase the current index may lie past the end of the
        // list, and the call then returns an out-of-range error, depending on how the threads
        // interleave.
        reader.setCurrentStylusOffset(1.0, 1.0, 1.0);
        EXPECT_EQ(reader.SaveBackupPrmFile(), TVN_OK);
    }
    // Lets the sampler end early if it is still looping. The join must come before the reload,
    // which would otherwise meet a save in progress, and before reader and stop, which the thread
    // refers to, go out of scope.
    stop = true;
    sampler.join();
    // The backup saves go to another file name, so this load reads what the sampler's saves left
    // behind and shows that the last of them wrote a complete document.
    ProbePrmReader reloaded;
    EXPECT_EQ(Load(reloaded), TVN_OK);
}

}  // namespace
