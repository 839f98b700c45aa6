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

const std::filesystem::path kData = TVNTRACKER_TEST_DATA;

struct BadFile {
  const char* name;
  int32_t code;
};

class PrmFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), 4711), 0);
    ASSERT_EQ(prm.OpenFile(folder.path() / "4711.prm"), 0);
  }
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

TEST_F(PrmFilesTest, BadParameterFilesAreRefused) {
  using namespace tvntracker;
  for (const BadFile f : {BadFile{"truncated.prm", kPrmFileFormat}, BadFile{"bad_number.prm", kPrmFileFormat},
                          BadFile{"missing_encoder.prm", kEncoderTableMissing},
                          BadFile{"missing_level.prm", kLevelTableMissing},
                          BadFile{"huge_count.prm", kPrmFileFormat}, BadFile{"short_table.prm", kPrmFileFormat},
                          BadFile{"nan_value.prm", kPrmFileFormat}, BadFile{"wrong_count.prm", kPrmFileFormat},
                          BadFile{"duplicate_key.prm", kPrmFileFormat}, BadFile{"unknown_key.prm", kPrmFileFormat},
                          BadFile{"wrong_version.prm", kPrmFileFormat}, BadFile{"bad_serial.prm", kPrmFileFormat},
                          BadFile{"no_such_file.prm", kPrmFileNotFound}}) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(prm.OpenFile(kData / f.name), f.code);
    ExpectUnchanged();
  }
}

TEST_F(PrmFilesTest, OversizedAndBinaryFilesAreRefused) {
  const auto big = folder.path() / "big.prm";
  {
    std::ofstream out(big, std::ios::binary);
    out << "TVNTracker-PRM 1\n# " << std::string(1 << 20, 'x') << "\n";
  }
  EXPECT_EQ(prm.OpenFile(big), tvntracker::kPrmFileFormat);
  const auto longLine = folder.path() / "line.prm";
  {
    std::ofstream out(longLine, std::ios::binary);
    out << "TVNTracker-PRM 1\nCTE =" << std::string(20000, ' ') << "1\n";
  }
  EXPECT_EQ(prm.OpenFile(longLine), tvntracker::kPrmFileFormat);
  const auto binary = folder.path() / "binary.prm";
  {
    std::ofstream out(binary, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 131) & 0xff));
  }
  EXPECT_EQ(prm.OpenFile(binary), tvntracker::kPrmFileFormat);
  EXPECT_EQ(prm.OpenFile(folder.path()), tvntracker::kPrmFileNotFound);  // a folder
  ExpectUnchanged();
}

TEST_F(PrmFilesTest, BadSettingsFilesAreRefused) {
  for (const char* name : {"bad_first_record.ini", "missing_gain.ini"}) {
    SCOPED_TRACE(name);
    modeltest::TempFolder other;
    std::filesystem::copy_file(kData / name, other.path() / "ralvoon.ini");
    EXPECT_EQ(prm.ReadNewIniFile(other.path()), tvntracker::kIniFileUnreadable);
    ExpectUnchanged();
  }
  modeltest::TempFolder empty;
  EXPECT_EQ(prm.ReadNewIniFile(empty.path()), tvntracker::kIniFileUnreadable);
}

TEST_F(PrmFilesTest, BadCompanionFilesAreRefused) {
  class Model : public CTracker {
   public:
    Model() : CTracker(tvntracker::TrackerFamily::V7) {}
    void processFrame(const TCKRTDATA*, int) override {}
  } model;
  CADMModule& adm = *model.getADMModule();
  EXPECT_EQ(adm.AdmFlyInit(folder.path() / "4711_prm.xml"), 0);
  EXPECT_TRUE(adm.admFlyEnabled());
  EXPECT_EQ(adm.AdmFlyInit(kData / "truncated.xml"), tvntracker::kPrmFileFormat);
  EXPECT_EQ(adm.AdmFlyInit(kData / "bad_value.xml"), tvntracker::kPrmFileFormat);
  EXPECT_EQ(adm.AdmFlyInit(kData / "missing.xml"), tvntracker::kPrmFileNotFound);
  EXPECT_TRUE(adm.admFlyEnabled());

  float cutoff = 0.15f;
  EXPECT_EQ(model.loadADM2DCompPrm(kData / "bad_cutoff_2.prm", cutoff), tvntracker::kPrmFileFormat);
  EXPECT_EQ(cutoff, 0.15f);
  EXPECT_EQ(model.loadADM2DCompPrm(folder.path() / "4711_2.prm", cutoff), 0);
  EXPECT_FLOAT_EQ(cutoff, 0.15f);

  EXPECT_EQ(prm.OpenBSplineFile(kData / "mismatched_spline_3.prm"), tvntracker::kPrmFileFormat);
  EXPECT_FALSE(prm.isADMSplineFilePresent());
}

} // namespace
