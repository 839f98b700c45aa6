// Reading the nominal files, and every update persisting through a fresh manager.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TVNTracker/PrmManager.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/TrackerErrors.h"
#include "TempFolder.h"

namespace {

constexpr uint32_t kSerial = 4711;

// Each test starts with the nominal file of serial 4711 open. The tests change and move files,
// which the private folder allows.
class PrmManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), kSerial), 0);
    ASSERT_EQ(prm.OpenFile(prmFile()), 0);
  }
  std::filesystem::path prmFile() const { return folder.path() / "4711.prm"; }

  modeltest::TempFolder folder;
  CPrmManager prm;
};

// Compares a few values from each table with the nominal ones, which other tests take as their
// starting point.
TEST_F(PrmManagerTest, NominalFilesReadBack) {
  EXPECT_EQ(prm.getSerial(), kSerial);
  float factors[24];
  int count = 24;
  ASSERT_EQ(prm.getCalibrationFactors(factors, count), 0);
  EXPECT_EQ(count, 24);
  EXPECT_FLOAT_EQ(factors[6], 1.5e-5f);
  TVNSVII::POLAR_REF homes[3];
  int homeCount = 3;
  ASSERT_EQ(prm.getHomePosition(homes, homeCount), 0);
  EXPECT_FLOAT_EQ(homes[0].distance, 158.75f);
  EXPECT_FLOAT_EQ(homes[2].azimuth, 180.0f);
  int n = 0;
  ASSERT_EQ(prm.getLevelXParamSize(n), 0);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(prm.getElParamSize(n), 0);
  EXPECT_EQ(n, 2);
  float el[4];
  ASSERT_EQ(prm.getElParam(el), 0);
  EXPECT_FLOAT_EQ(el[0], 2.0e-4f);
  // The spline file is not opened along with the main file; the flag depends on this separate
  // call.
  ASSERT_EQ(prm.OpenBSplineFile(folder.path() / "4711_3.prm"), 0);
  EXPECT_TRUE(prm.isADMSplineFilePresent());
  EXPECT_TRUE(prm.getBirdbathCalibUpdateFlag());

  ASSERT_EQ(prm.ReadNewIniFile(folder.path()), 0);
  wchar_t device[CPrmManager::kDevNumberCapacity];
  ASSERT_EQ(prm.getDevNumber(device), 0);
  EXPECT_STREQ(device, L"SVII-4711");
  // The number has nine characters and needs ten places with the terminator. Too little room is
  // refused rather than answered with a shortened text.
  wchar_t tiny[4];
  EXPECT_EQ(prm.getDevNumber(tiny, 4), TVNSVII::TVN_ERR_PARAMETER_INVALID);
}

TEST_F(PrmManagerTest, RoomAndIndexesAreChecked) {
  float factors[24];
  // The count goes in as the room available and comes back as the number needed, 24, even when the
  // call is refused. A caller can use it to make a larger buffer.
  int count = 10;
  EXPECT_EQ(prm.getCalibrationFactors(factors, count), TVNSVII::TVN_ERR_PARAMETER_INVALID);
  EXPECT_EQ(count, 24);
  TVNSVII::POLAR_REF home;
  // Homes are numbered 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(prm.getHomePosition(home, 3), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(prm.getHomePosition(nullptr, count), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  TVNSVII::F_VECTOR2 offsets;
  EXPECT_EQ(prm.getHomeAngleOffset(offsets, 1), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  // A manager that has opened no file refuses to hand out values and reports serial 0, so defaults
  // cannot pass for real parameters.
  CPrmManager empty;
  EXPECT_EQ(empty.getTrackThreshold(factors[0]), TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY);
  EXPECT_EQ(empty.getSerial(), 0u);
}

// One way of changing the parameters. check is kept apart from apply so that it can run on the
// manager that made the change and again on one that has only read the file.
struct Update {
  const char* name;
  std::function<int(CPrmManager&)> apply;
  std::function<void(const CPrmManager&)> check;
};

// Reads one entry of the full parameter array, which is how the checks see where an update ended
// up.
float Factor(const CPrmManager& p, int index) {
  float all[40];
  p.getModelParameters(all);
  return all[index];
}

// The entries run in this order on one manager, so later ones start from the values left by
// earlier ones. updateOnePointQVC shows this: factor 6 is 1 when it runs and must end at 0.011745,
// which is 0.672958 degrees in radians, so the value is replaced and not added to.
std::vector<Update> Updates(const std::filesystem::path& folder) {
  return {
      {"updateQvc",
       [](CPrmManager& p) { const float v[6] = {1, 2, 3, 4, 5, 6}; return p.updateQvc(v, 6); },
       [](const CPrmManager& p) {
         // The six values do not land side by side: the first goes to factor 6, the second to 23
         // and the sixth to 2. Six different numbers make a swapped position visible.
         EXPECT_EQ(Factor(p, 6), 1.0f);
         EXPECT_EQ(Factor(p, 23), 2.0f);
         EXPECT_EQ(Factor(p, 2), 6.0f);
       }},
      {"updateOnePointQVC",
       [](CPrmManager& p) { const float v[2] = {0.672958f, -0.001f}; return p.updateOnePointQVC(v); },
       [](const CPrmManager& p) { EXPECT_NEAR(Factor(p, 6), 0.011745f, 1e-6); }},
      {"setQVCCompSlopeValues", [](CPrmManager& p) { return p.setQVCCompSlopeValues(true, 0.5f, -0.25f); },
       [](const CPrmManager& p) {
         bool on = false;
         float a = 0, b = 0;
         p.getQVCCompSlopeValues(on, a, b);
         EXPECT_TRUE(on);
         EXPECT_EQ(a, 0.5f);
         EXPECT_EQ(b, -0.25f);
       }},
      {"updateBirdBathCalib 0", [](CPrmManager& p) { return p.updateBirdBathCalib(0.125f, 0); },
       [](const CPrmManager& p) { EXPECT_EQ(Factor(p, 14), 0.125f); }},
      {"updateBirdBathCalib 2", [](CPrmManager& p) { return p.updateBirdBathCalib(0.5f, 2); },
       [](const CPrmManager& p) {
         // For index 2 the value is added to the home distance, 158.75 + 0.5 = 159.25, while index
         // 0 above goes to factor 14.
         TVNSVII::POLAR_REF h;
         p.getHomePosition(h, 2);
         EXPECT_EQ(h.distance, 159.25f);
       }},
      {"updateBirdBathCalibTemp", [](CPrmManager& p) { return p.updateBirdBathCalibTemp(21.5f, 1); },
       [](const CPrmManager& p) {
         // The temperature for index 1 is found at position 2 of the calibration block.
         float bb[6];
         p.getBBCaliParam(bb);
         EXPECT_EQ(bb[2], 21.5f);
       }},
      {"setHomeAngleOffset", [](CPrmManager& p) { return p.setHomeAngleOffset(0.25f, -0.5f, 0); },
       [](const CPrmManager& p) {
         TVNSVII::F_VECTOR2 o;
         p.getHomeAngleOffset(o, 0);
         EXPECT_EQ(o.v[0], 0.25f);
         EXPECT_EQ(o.v[1], -0.5f);
       }},
      {"updateADMDistParam",
       [](CPrmManager& p) { const float v[4] = {1, 2, 3, 4}; return p.updateADMDistParam(v); },
       [](const CPrmManager& p) {
         // The buffer has the largest size a table may have, and the count reports how much of it
         // is used.
         float v[CPrmManager::kMaxAdmTable];
         int n = 0;
         p.getADMDistParam(v, n);
         EXPECT_EQ(n, 4);
         EXPECT_EQ(v[3], 4.0f);
       }},
      {"updateAdmUserParam",
       [](CPrmManager& p) { const float v[4] = {0.5f, 1.0001f, 0, 0.02f}; return p.updateAdmUserParam(v); },
       [](const CPrmManager& p) {
         float v[4];
         p.getAdmUserParam(v);
         EXPECT_EQ(v[1], 1.0001f);
         EXPECT_EQ(v[3], 0.02f);
       }},
      {"setSVBirdbathOffset", [](CPrmManager& p) { return p.setSVBirdbathOffset(-0.75f); },
       [](const CPrmManager& p) {
         float v = 0;
         p.getSVBirdbathOffset(v);
         EXPECT_EQ(v, -0.75f);
       }},
      {"SetSystemParams",
       [folder](CPrmManager& p) {
         // The lambda holds its own copy of the folder path, because it runs after the function
         // that built it has returned. The last field of the second block is checked, which fails
         // if the blocks are cut short or mixed up.
         TVNSVII::PIDBLK b[2] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
         return p.SetSystemParams(b, 9, folder, 1);
       },
       [](const CPrmManager& p) {
         TVNSVII::PIDBLK b[2];
         p.GetSystemParams(b, 9);
         EXPECT_EQ(b[1].limitRange, 12.0f);
       }},
  };
}

TEST_F(PrmManagerTest, EveryUpdatePersists) {
  // Each change is checked twice: in memory, and through a new manager that knows only the file. A
  // setter that forgets to write passes the first check and fails the second.
  for (const auto& u : Updates(folder.path())) {
    SCOPED_TRACE(u.name);
    ASSERT_EQ(u.apply(prm), 0);
    u.check(prm);
    CPrmManager fresh;
    ASSERT_EQ(fresh.OpenFile(prmFile()), 0);
    u.check(fresh);
  }
  // No temporary file may stay behind after the writes.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// The switch starts as the file says and then lives in memory: the file is not rewritten.
TEST_F(PrmManagerTest, BirdbathUpdateSwitchIsReadFromTheFileAndHeldInMemory) {
  CPrmManager unopened;
  EXPECT_FALSE(unopened.getBirdbathCalibUpdateFlag());
  EXPECT_EQ(unopened.setBirdbathCalibUpdateFlag(true), TVNSVII::TVN_ERR_NOT_INITIALIZED_CORRECTLY);
  // The write time is taken before the switch is changed; an equal time afterwards shows that the
  // file was not touched.
  const auto written = std::filesystem::last_write_time(prmFile());
  ASSERT_TRUE(prm.getBirdbathCalibUpdateFlag());  // the nominal file's value
  ASSERT_EQ(prm.setBirdbathCalibUpdateFlag(false), 0);
  EXPECT_FALSE(prm.getBirdbathCalibUpdateFlag());
  EXPECT_EQ(std::filesystem::last_write_time(prmFile()), written);
  // A new manager reads true again, so the false set above lasts only as long as the manager that
  // holds it.
  CPrmManager fresh;
  ASSERT_EQ(fresh.OpenFile(prmFile()), 0);
  EXPECT_TRUE(fresh.getBirdbathCalibUpdateFlag());
}

TEST_F(PrmManagerTest, PsdGainsPersistInTheSettingsFile) {
  ASSERT_EQ(prm.ReadNewIniFile(folder.path()), 0);
  // Setting the gains changes memory only; the next call writes them to the settings file. Without
  // it the fresh manager would read the old gains.
  ASSERT_EQ(prm.SetPsdGainParams(1.25f, 0.75f, 1.5f), 0);
  ASSERT_EQ(prm.UpdatePsdGainParamsInIniFile(folder.path()), 0);
  CPrmManager fresh;
  ASSERT_EQ(fresh.ReadNewIniFile(folder.path()), 0);
  TVNSVII::F_VECTOR3 gains;
  ASSERT_EQ(fresh.GetPsdGainParams(gains), 0);
  EXPECT_EQ(gains.v[0], 1.25f);
  EXPECT_EQ(gains.v[2], 1.5f);
  // This manager has never opened the parameter file, so the serial number it reports comes from
  // the settings file.
  EXPECT_EQ(fresh.getSerial(), kSerial);
}

// The inputs cover NaN, an index past the last home and a null pointer. Factor 6 would have become
// 1 if updateQvc had copied values before checking them all.
TEST_F(PrmManagerTest, RejectedUpdatesChangeNothing) {
  const float nan = std::nanf("");
  const float six[6] = {1, 2, nan, 4, 5, 6};
  EXPECT_EQ(prm.updateQvc(six, 6), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(prm.updateQvc(six, 5), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(prm.setHomeAngleOffset(nan, 0.0f, 0), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(prm.updateBirdBathCalib(1.0f, 3), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(prm.updateAdmUserParam(nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_FLOAT_EQ(Factor(prm, 6), 1.5e-5f);
}

TEST_F(PrmManagerTest, FailedWriteKeepsFileAndValues) {
  // The folder disappears under the manager: the write fails, memory stays as it was.
  const auto moved = folder.path().string() + "-gone";
  // Renaming makes the write fail without depending on access rights, which would not stop a test
  // run as administrator.
  std::filesystem::rename(folder.path(), moved);
  EXPECT_EQ(prm.setSVBirdbathOffset(3.0f), TVNSVII::TVN_ERR_PRM_FILE_UNREADABLE);
  // Starts at 1 so that the 0 below must come from the getter. It also shows the order inside the
  // update: memory may change only after the file has been written.
  float v = 1.0f;
  prm.getSVBirdbathOffset(v);
  EXPECT_EQ(v, 0.0f);
  // The folder gets its name back so that the file can be read again and the fixture can remove it
  // at the end.
  std::filesystem::rename(moved, folder.path());
  CPrmManager fresh;
  ASSERT_EQ(fresh.OpenFile(prmFile()), 0);
  fresh.getSVBirdbathOffset(v);
  EXPECT_EQ(v, 0.0f);
}

} // namespace
