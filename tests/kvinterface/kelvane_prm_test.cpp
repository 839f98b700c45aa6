// The probe's calibration file as CKelvanePRM reads and writes it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "KVInterface/KelvanePRM.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "TVNSVII/TVNErrorCodes.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder, so files written under the same name by different
// tests cannot meet.
class KelvanePrmFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tvn-kv-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { fs::remove_all(folder_); }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // following load() opens the file. An existing file is truncated.
    void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(folder_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads as a probe that is not a KV3; tests that want the KV3 rules call ReadCalibrateFile
    // themselves with the first flag true.
    int load(CKelvanePRM& prm, uint32_t id) { return prm.ReadCalibrateFile(folder_.wstring().c_str(), id, false, true, false); }

    fs::path folder_;
};

// Some entries are short on purpose: the second stylus has no z, the default tip offset has two
// numbers, and only three system parameters are given. "Left Alone" stands for a key the class
// does not use and must carry through a save.
const char kGood[] = R"({
  "System Info": 1234,
  "Angle Range": [30, -30, 40, -40, 20, -20],
  "OEM Kelvane-Offset": [
    {"length": 100, "offset": {"x": 1, "y": -100, "z": 2}, "position": 1, "unique id": 7, "id": "V100"},
    {"length": 50, "offset": {"x": 0, "y": -50}, "position": 3, "unique id": 9, "id": "H50"}],
  "System Parameters": [1, 2, 3],
  "ADM Offset": 1.5,
  "Tip Offset": [0.5, -99.5, 1],
  "Default Tip Offset": [0, -100],
  "Current Stylus": 1,
  "Left Alone": {"kept": true}
})";

TEST_F(KelvanePrmFile, ReadsItsKeys) {
    write("1234-Kelvane.prm", kGood);
    CKelvanePRM prm;
    ASSERT_EQ(load(prm, 1234), 0);
    ASSERT_EQ(prm.styli.size(), 2u);
    EXPECT_EQ(prm.currentStylus, 1);
    TVNSVII::CTipOffset tip;
    ASSERT_EQ(prm.getTipOffsetOEM(tip, 0), 0);
    EXPECT_EQ(tip.kind, 1u);
    EXPECT_EQ(tip.y, -100.0f);
    EXPECT_EQ(tip.id, 7u);
    EXPECT_EQ(tip.getName(), u"V100");
    // Two styli are loaded, so index 2 is one past the end. It is refused with the same code as a
    // negative index.
    EXPECT_EQ(prm.getTipOffsetOEM(tip, 2), TVNSVII::TVN_ERR_ACCESSORY_PRM_PARSE);
    EXPECT_EQ(prm.getTipOffsetOEM(tip, -1), TVNSVII::TVN_ERR_ACCESSORY_PRM_PARSE);
    double sys[20];
    prm.getSysParam(sys);
    EXPECT_EQ(sys[2], 3.0);
    // The array starts uninitialised, so this zero was written by getSysParam: values the file
    // does not give come back as 0.
    EXPECT_EQ(sys[3], 0.0);
    float adm = 0.0f, offset[3];
    prm.getADMOffset(adm);
    prm.getTipOffset(offset);
    EXPECT_EQ(adm, 1.5f);
    EXPECT_EQ(offset[1], -99.5f);
    double range[6];
    prm.getAngleRange(range);
    EXPECT_EQ(range[2], 40.0);
    wchar_t path[300];
    ASSERT_EQ(prm.getPRMFilePath(path, 300), 0);
    EXPECT_EQ(fs::path(path), folder_ / "1234-Kelvane.prm");
    // A path that does not fit in the buffer is an error, not a shortened path.
    EXPECT_EQ(prm.getPRMFilePath(path, 5), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(KelvanePrmFile, ReadsTheNominalProbeFile) {
    ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_, 4321, true), 0);
    CKelvanePRM prm;
    // The kind decides which file name is looked for, so it has to be set before the read.
    prm.setNexil(true);
    ASSERT_EQ(load(prm, 4321), 0);
    float adm = 0.0f, tip[3];
    prm.getADMOffset(adm);
    prm.getTipOffset(tip);
    // The getter gives a float, so the constant is narrowed the same way; comparing with the
    // double could fail on rounding alone.
    EXPECT_EQ(adm, float(prmfile::kNominalProbeAdmOffsetMm));
    EXPECT_EQ(tip[2], float(prmfile::kNominalTipOffsetMm[2]));
    TVNSVII::D_VECTOR3 def;
    prm.getDefTipOffset(def);
    EXPECT_EQ(def.z, prmfile::kNominalDefaultTipOffsetMm[2]);
    ASSERT_EQ(prm.styli.size(), std::size(prmfile::kNominalStyli));
    // The KV3 read demands all 20 system parameters, so its success shows that the nominal file
    // carries the full set.
    EXPECT_EQ(prm.ReadCalibrateFile(folder_.wstring().c_str(), 4321, true, true, false), 0);  // as a KV3
    EXPECT_EQ(prm.styli[1].getName(), u"Short");
}

TEST_F(KelvanePrmFile, ANexilReadsItsOwnName) {
    write("1234-Nexil.prm", kGood);
    CKelvanePRM prm;
    // The only file in the folder has the Nexil name, so a probe of the default kind finds none,
    // although the id and the content match.
    EXPECT_EQ(load(prm, 1234), TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND);
    prm.setNexil(true);
    EXPECT_EQ(load(prm, 1234), 0);
}

TEST_F(KelvanePrmFile, FaultsOfTheFile) {
    struct Case {
        const char* what;
        std::string text;
        int code;
    };
    const std::string good = kGood;
    // Changes the first match only. If the searched text is not in kGood, find gives npos and
    // replace throws, so a case cannot silently run on the unchanged file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // A value of the wrong type is a format error, with one exception: a number in place of the
    // system parameter array reads as an empty list and succeeds, while an object in the same
    // place is refused. An id of 1235 inside a file read as 1234 is refused too.
    const Case cases[] = {
        {"empty", "", TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"not JSON", "{\"System Info\": 1234,", TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"trailing comma", replaced("\"kept\": true}", "\"kept\": true,}"), TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"not an object", "[1234]", TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"other id", replaced("1234", "1235"), TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"id missing", replaced("\"System Info\": 1234,", ""), TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"string for a number", replaced("\"ADM Offset\": 1.5", "\"ADM Offset\": \"1.5\""),
         TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"number for an object", replaced("\"offset\": {\"x\": 0, \"y\": -50}", "\"offset\": 3"),
         TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"object for an array", replaced("\"Tip Offset\": [0.5, -99.5, 1]", "\"Tip Offset\": {}"),
         TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"object for an array", replaced("\"System Parameters\": [1, 2, 3]", "\"System Parameters\": {}"),
         TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"name too long", replaced("\"V100\"", "\"V100-0123456789AB\""), TVNSVII::TVN_ERR_PROBE_PRM_FORMAT},
        {"number for an array reads empty", replaced("\"System Parameters\": [1, 2, 3]", "\"System Parameters\": 5"),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("1234-Kelvane.prm", c.text);
        // A new object for each case, so that styli kept from an earlier successful read cannot
        // hide what this read did.
        CKelvanePRM prm;
        EXPECT_EQ(load(prm, 1234), c.code);
        // A failed read changes nothing.
        if (c.code != 0) {
            EXPECT_TRUE(prm.styli.empty());
        }
    }
    // A KV3 needs all 20 system parameters.
    write("1234-Kelvane.prm", kGood);
    CKelvanePRM kv3;
    EXPECT_EQ(kv3.ReadCalibrateFile(folder_.wstring().c_str(), 1234, true, true, false), TVNSVII::TVN_ERR_PROBE_PRM_FORMAT);
    CKelvanePRM prm;
    fs::remove(folder_ / "1234-Kelvane.prm");
    EXPECT_EQ(load(prm, 1234), TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND);
    // One folder name of 260 characters is longer than the 255 bytes Linux file systems commonly
    // allow, so no such file can exist; the read must report that as not found.
    const std::wstring longFolder = folder_.wstring() + L"/" + std::wstring(260, L'd');
    EXPECT_EQ(prm.ReadCalibrateFile(longFolder.c_str(), 1234, false, true, false), TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND);
}

TEST_F(KelvanePrmFile, UpdateWritesBackAndKeepsOtherKeys) {
    write("1234-Kelvane.prm", kGood);
    CKelvanePRM prm;
    ASSERT_EQ(load(prm, 1234), 0);
    EXPECT_EQ(prm.UpdateCalibrateFile(true) == 0, true);
    // Changes two things that are both checked after the save: the tip offset itself and the entry
    // of the current stylus, whose y goes from -50 to -49.
    prm.updateTipOffset(TVNSVII::D_VECTOR3{0.25, -49.0, 3.0});  // the current stylus, index 1
    double sys[20] = {9, 8, 7};
    prm.updateGlbParam(sys);
    TVNSVII::CTipOffset def;
    def.id = 9;
    ASSERT_EQ(prm.setDefaultTipSelectionNum(def, true, 2), 0);
    // Slot 4 is outside the range. The refused call comes before the save, which must still
    // succeed and store slot 2.
    EXPECT_EQ(prm.setDefaultTipSelectionNum(def, true, 4), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    ASSERT_EQ(prm.UpdateCalibrateFile(true), 0);
    EXPECT_NE(read("1234-Kelvane.prm").find("Left Alone"), std::string::npos);

    // A second object reads the file afresh, so the values below come from the disk and not from
    // the memory of the first.
    CKelvanePRM again;
    ASSERT_EQ(load(again, 1234), 0);
    TVNSVII::CTipOffset tip;
    ASSERT_EQ(again.getTipOffsetOEM(tip, 1), 0);
    EXPECT_EQ(tip.y, -49.0f);
    float offset[3];
    again.getTipOffset(offset);
    EXPECT_EQ(offset[2], 3.0f);
    double back[20];
    again.getSysParam(back);
    EXPECT_EQ(back[0], 9.0);
    ASSERT_EQ(again.getDefaultTip(tip, 2), 0);
    EXPECT_EQ(tip.id, 9u);
    EXPECT_EQ(again.getDefaultTip(tip, -1), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(KelvanePrmFile, AFailedWriteLeavesTheOldFile) {
    CKelvanePRM unread;
    // An object that has read no file has nothing to write back to, which counts as a wrong call
    // and not as a failed write.
    EXPECT_EQ(unread.UpdateCalibrateFile(true), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    write("1234-Kelvane.prm", kGood);
    CKelvanePRM prm;
    ASSERT_EQ(load(prm, 1234), 0);
    prm.updateTipOffset(TVNSVII::D_VECTOR3{5, 5, 5});
    // The temporary file cannot be made: the save stops before the old file is touched.
    fs::create_directory(folder_ / "1234-Kelvane.prm.tmp");
    EXPECT_EQ(prm.UpdateCalibrateFile(true), TVNSVII::TVN_ERR_CANNOT_CONNECT);
    EXPECT_EQ(read("1234-Kelvane.prm"), kGood);
}

}  // namespace
