// Malformed, truncated and oversized files: the documented code, no crash, nothing changed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TVNTracker/PrmManager.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/Tracker.h"
#include "TVNTracker/TrackerErrors.h"
#include "TempFolder.h"

namespace {

// Folder with the prepared bad files, given by the build.
const std::filesystem::path kData = TVNTRACKER_TEST_DATA;

// A bad file and the code OpenFile must answer with.
struct BadFile {
  const char* name;
  int32_t code;
};

// A good file is opened first, so that each refused one has loaded values it could damage.
class PrmFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), 4711), 0);
    ASSERT_EQ(prm.OpenFile(folder.path() / "4711.prm"), 0);
  }
  // Samples three kinds of state: the file name, a single value and a table size. A reader that
  // filled the manager while still parsing would leave at least one of them changed for most bad
  // files.
  void ExpectUnchanged() {
    std::filesystem::path name;
    ASSERT_EQ(prm.getFileName(name), 0);
    EXPECT_EQ(name, folder.path() / "4711.prm");
    float cte = 0.0f;
    ASSERT_EQ(prm.getCTE(cte), 0);
    EXPECT_FLOAT_EQ(cte, 1.15e-5f);
    int n = 0;
    prm.getElParamSize(n);
    EXPECT_EQ(n, 2);
  }
  modeltest::TempFolder folder;
  CPrmManager prm;
};

// Format errors share one code, while a missing encoder table, a missing level table and a missing
// file have their own, so a caller can tell what to replace.
TEST_F(PrmFilesTest, BadParameterFilesAreRefused) {
  using namespace tvntracker;
  for (const BadFile f : {BadFile{"truncated.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT}, BadFile{"bad_number.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT},
                          BadFile{"missing_encoder.prm", TVNSVII::TVN_ERR_ENCODER_TABLE_MISSING},
                          BadFile{"missing_level.prm", TVNSVII::TVN_ERR_LEVEL_TABLE_MISSING},
                          BadFile{"huge_count.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT}, BadFile{"short_table.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT},
                          BadFile{"nan_value.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT}, BadFile{"wrong_count.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT},
                          BadFile{"duplicate_key.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT}, BadFile{"unknown_key.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT},
                          BadFile{"wrong_version.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT}, BadFile{"bad_serial.prm", TVNSVII::TVN_ERR_PRM_FILE_FORMAT},
                          BadFile{"no_such_file.prm", TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND}}) {
    SCOPED_TRACE(f.name);
    // All files go through the same manager, one after the other, so each refusal must leave it
    // fit for the next.
    EXPECT_EQ(prm.OpenFile(kData / f.name), f.code);
    ExpectUnchanged();
  }
}

// The files are generated rather than stored. The inner blocks close each stream, so all bytes are
// on disk before OpenFile reads them.
TEST_F(PrmFilesTest, OversizedAndBinaryFilesAreRefused) {
  const auto big = folder.path() / "big.prm";
  {
    std::ofstream out(big, std::ios::binary);
    // A correct header followed by more than 1048576 bytes, so the refusal cannot come from the
    // first line.
    out << "TVNTracker-PRM 1\n# " << std::string(1 << 20, 'x') << "\n";
  }
  EXPECT_EQ(prm.OpenFile(big), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  const auto longLine = folder.path() / "line.prm";
  {
    std::ofstream out(longLine, std::ios::binary);
    // The value itself would be readable; the 20000 spaces in front of it make the line too long.
    out << "TVNTracker-PRM 1\nCTE =" << std::string(20000, ' ') << "1\n";
  }
  EXPECT_EQ(prm.OpenFile(longLine), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  const auto binary = folder.path() / "binary.prm";
  {
    std::ofstream out(binary, std::ios::binary);
    // 131 is odd, so every run of 256 bytes holds each byte value once, zeros and line ends
    // included, and the content is the same in each run.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 131) & 0xff));
  }
  EXPECT_EQ(prm.OpenFile(binary), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  EXPECT_EQ(prm.OpenFile(folder.path()), TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND);  // a folder
  ExpectUnchanged();
}

// ReadNewIniFile takes a folder and looks for a fixed file name in it, so each bad file is copied
// under that name into a folder of its own. A folder without the file gives the same code as an
// unreadable one.
TEST_F(PrmFilesTest, BadSettingsFilesAreRefused) {
  for (const char* name : {"bad_first_record.ini", "missing_gain.ini"}) {
    SCOPED_TRACE(name);
    modeltest::TempFolder other;
    std::filesystem::copy_file(kData / name, other.path() / "ralvoon.ini");
    EXPECT_EQ(prm.ReadNewIniFile(other.path()), TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE);
    ExpectUnchanged();
  }
  modeltest::TempFolder empty;
  EXPECT_EQ(prm.ReadNewIniFile(empty.path()), TVNSVII::TVN_ERR_SETTINGS_FILE_UNREADABLE);
}

// The same rule for the files next to the main one: a refused load keeps what an earlier good load
// set up.
TEST_F(PrmFilesTest, BadCompanionFilesAreRefused) {
  class Model : public CTracker {
   public:
    Model() : CTracker(TVNSVII::TRACKER_FAMILY_V7) {}
    void processFrame(const TCKRTDATA*, int) override {}
  } model;
  CADMModule& adm = *model.getADMModule();
  // The good load comes first, so the check after the three failures shows that none of them
  // switched the feature off.
  EXPECT_EQ(adm.AdmFlyInit(folder.path() / "4711_prm.xml"), 0);
  EXPECT_TRUE(adm.admFlyEnabled());
  EXPECT_EQ(adm.AdmFlyInit(kData / "truncated.xml"), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  EXPECT_EQ(adm.AdmFlyInit(kData / "bad_value.xml"), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  EXPECT_EQ(adm.AdmFlyInit(kData / "missing.xml"), TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND);
  EXPECT_TRUE(adm.admFlyEnabled());

  float cutoff = 0.15f;
  // The cut-off is passed in and overwritten only on success; after the refused file it is still
  // exactly the 0.15 it started with.
  EXPECT_EQ(model.loadADM2DCompPrm(kData / "bad_cutoff_2.prm", cutoff), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  EXPECT_EQ(cutoff, 0.15f);
  EXPECT_EQ(model.loadADM2DCompPrm(folder.path() / "4711_2.prm", cutoff), 0);
  EXPECT_FLOAT_EQ(cutoff, 0.15f);

  // The fixture opens only the main file, so no spline data is present before this call, and the
  // refused file must not set the flag.
  EXPECT_EQ(prm.OpenBSplineFile(kData / "mismatched_spline_3.prm"), TVNSVII::TVN_ERR_PRM_FILE_FORMAT);
  EXPECT_FALSE(prm.isADMSplineFilePresent());
}

} // namespace
