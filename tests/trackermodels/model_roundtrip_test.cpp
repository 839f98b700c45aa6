// truth -> SynthesizeRawReadings -> processFrame -> REALTIME_INFO, for both models across the
// working range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ModelSetup.h"
#include "TempFolder.h"
#include "TrackerModelSV.h"
#include "TrackerModelV7.h"

namespace {

using tvntracker::TrackerFamily;
using tvntracker::TrueHeadState;
constexpr uint32_t kSerial = 4711;
constexpr double kRad = 0.017453292519943295;

// Tolerances reached (see the README): angles 1 microradian, distance 0.25 ppm + 0.1 um,
// coordinates 0.5 ppm of the distance + 0.1 um.
constexpr double kAngleTolDeg = 1.0e-6 / kRad;
// In millimetres. The constant part rules at short range and the relative part at long range:
// 0.00014 at 160 mm, 0.0201 at 80000 mm.
double DistanceTol(double d) { return 2.5e-7 * d + 1.0e-4; }
// Twice the relative share of the distance, since angle errors move the point too: 0.0401 mm at
// 80000 mm.
double PositionTol(double d) { return 5.0e-7 * d + 1.0e-4; }

struct Errors {
  double angle = 0.0, distance = 0.0, position = 0.0;  // worst angle (deg), relative errors
};

// Brings an angle into -180 up to but not including 180, so that angles a full turn apart compare
// as equal: a reported 95 against a true -265 differs by 360, which becomes 0. An input of 180
// gives -180, which is harmless under fabs.
double WrapDeg(double a) { return a - 360.0 * std::floor((a + 180.0) / 360.0); }

// The test parameter picks the model, so every TEST_P here runs once for SV and once for V7 with
// fresh files and a fresh model.
class RoundTrip : public ::testing::TestWithParam<TrackerFamily> {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), kSerial), 0);
    if (GetParam() == TVNSVII::TRACKER_FAMILY_SV) model = std::make_unique<CTvnSV>();
    else model = std::make_unique<CTvnV7>();
    ASSERT_EQ(modeltest::LoadModel(*model, folder.path(), kSerial), 0);
  }

  TVNSVII::REALTIME_INFO Run(const TrueHeadState& truth) {
    // The counter is raised before use, so stamps start at 1 and no two frames of a test share
    // one.
    const TCKRTDATA frame = modeltest::FrameFor(*model->getPrmManager(), truth, ++stamp);
    model->processFrame(&frame, 2);
    TVNSVII::REALTIME_INFO record;
    model->getRealtimeData(record);
    return record;
  }

  modeltest::TempFolder folder;
  std::unique_ptr<CTracker> model;
  uint32_t stamp = 0;
};

// 10 azimuths, 10 elevations, 6 distances and 3 spots make 1800 frames through one model, so state
// left over from one pose would show up in the next. The azimuths go past half a turn on both
// sides, and the elevations pass over the zenith to 175.
TEST_P(RoundTrip, ClosesAcrossTheWorkingRange) {
  const double azimuths[] = {-265.0, -179.99, -90.0, 0.0, 0.0001, 45.0, 135.0, 179.99, 180.0, 265.0};
  const double elevations[] = {-45.0, -10.0, 0.0, 30.0, 60.0, 89.5, 90.0, 90.5, 120.0, 175.0};
  const double distances[] = {160.0, 1000.0, 5000.0, 12345.678, 20000.0, 80000.0};
  const double psd[][2] = {{0.0, 0.0}, {0.35, -0.2}, {-0.5, 0.45}};
  double worstAngle = 0.0, worstDistance = 0.0, worstPosition = 0.0;
  for (double a : azimuths)
    for (double e : elevations)
      for (double d : distances)
        for (const auto& p : psd) {
          TrueHeadState truth;
          truth.family = GetParam();
          truth.azimuthDeg = a;
          truth.elevationDeg = e;
          truth.distanceMm = d;
          truth.psdX = p[0];
          truth.psdY = p[1];
          truth.levelDeg = 12.3;  // arcseconds, as the nominal level table reads
          const auto r = Run(truth);
          SCOPED_TRACE(::testing::Message() << "az " << a << " el " << e << " d " << d << " psd "
                                            << p[0] << "," << p[1]);
          // ASSERT, because after an error flag the differences below would say nothing about
          // accuracy.
          ASSERT_EQ(r.laserPathError, 0);
          ASSERT_EQ(r.laserDistanceError, 0);
          // Only the azimuth is wrapped: the model may report it a full turn away from the truth,
          // while the elevation has to come back as given, also above 90.
          const double ea = std::fabs(WrapDeg(r.trackerAz - a));
          const double ee = std::fabs(r.trackerEl - e);
          const double ed = std::fabs(r.laserDistance - d);
          // Past the zenith the cosine is negative, which puts the point on the opposite side:
          // elevation 120 at 1000 mm gives h = -500 and z = 866.
          const double h = d * std::cos(e * kRad);
          // Azimuth 0 points along +y, hence the added 90 degrees: azimuth 0, elevation 0 and 1000
          // mm give x = 0, y = 1000. The expected point is worked out here without the model's
          // code, so an error shared by the synthesis and the model still shows.
          const double x = h * std::cos((a + 90.0) * kRad), y = h * std::sin((a + 90.0) * kRad),
                       z = d * std::sin(e * kRad);
          const double ep = std::max({std::fabs(r.x - x), std::fabs(r.y - y), std::fabs(r.z - z)});
          // At the zenith itself every azimuth names the same point.
          const bool zenith = e == 90.0;
          if (!zenith) {
            EXPECT_LE(ea, kAngleTolDeg);
          }
          EXPECT_LE(ee, kAngleTolDeg);
          EXPECT_LE(ed, DistanceTol(d));
          EXPECT_LE(ep, PositionTol(d));
          EXPECT_NEAR(r.trackerLevel, 12.3, 1e-5);  // the float raw count
          // The zenith is left out of the worst azimuth too, or its arbitrary value would swamp
          // the printed figure.
          worstAngle = std::max({worstAngle, zenith ? 0.0 : ea, ee});
          worstDistance = std::max(worstDistance, ed / d);
          worstPosition = std::max(worstPosition, ep / d);
        }
  // Angles are collected in degrees and distances as ratios, so the first needs the radian factor
  // before the scaling to millionths.
  std::printf("worst: angle %.3g urad, distance %.3g ppm, position %.3g ppm of the distance\n",
              worstAngle * kRad * 1e6, worstDistance * 1e6, worstPosition * 1e6);
}

// Without tracking, both models must still report calibrated angles as exactly as in the grid
// test. They differ in the distance: SV flags it as an error in this mode, V7 does not.
TEST_P(RoundTrip, PositionModeReportsCalibratedAngles) {
  TrueHeadState truth;
  truth.family = GetParam();
  truth.tracking = false;
  truth.azimuthDeg = 33.0;
  truth.elevationDeg = 12.0;
  truth.distanceMm = 3000.0;
  const auto r = Run(truth);
  EXPECT_NEAR(r.trackerAz, 33.0, kAngleTolDeg);
  EXPECT_NEAR(r.trackerEl, 12.0, kAngleTolDeg);
  EXPECT_EQ(r.operationMode, 1u);
  EXPECT_EQ(r.laserDistanceError, GetParam() == TVNSVII::TRACKER_FAMILY_SV ? 1 : 0);
}

// The inverse is compared with the raw angles the synthesis wrote for the same pose; no frame is
// processed.
TEST_P(RoundTrip, GetRawAnglesInvertsTheModel) {
  TrueHeadState truth;
  truth.family = GetParam();
  truth.azimuthDeg = -71.5;
  truth.elevationDeg = 23.25;
  truth.distanceMm = 7000.0;
  const TCKRTDATA frame = modeltest::FrameFor(*model->getPrmManager(), truth);
  // GetRawAngles takes elevation first and overwrites both arguments, so they start as the true
  // angles and end as the raw ones.
  double el = truth.elevationDeg, az = truth.azimuthDeg;
  ASSERT_EQ(model->GetRawAngles(el, az, 7000.0f), 0);
  EXPECT_NEAR(el, frame.rawElevation, 2e-5);
  EXPECT_NEAR(az, frame.rawAzimuth, 2e-5);
}

// The generator gives the instances readable names, ending in SV or V7, in place of index numbers.
INSTANTIATE_TEST_SUITE_P(Models, RoundTrip, ::testing::Values(TVNSVII::TRACKER_FAMILY_SV, TVNSVII::TRACKER_FAMILY_V7),
                         [](const auto& info) { return info.param == TVNSVII::TRACKER_FAMILY_SV ? "SV" : "V7"; });

} // namespace

namespace {

// The synthesis writes only the fields its header names; the rest of the frame is the
// simulator's.
TEST(RawSynthesis, WritesOnlyItsOwnFields) {
  modeltest::TempFolder folder;
  ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), 99), 0);
  CPrmManager prm;
  ASSERT_EQ(prm.OpenFile(folder.path() / "99.prm"), 0);
  TCKRTDATA frame;
  // A known pattern in every byte makes any stray write visible, also in padding and in fields
  // without a name here.
  std::memset(static_cast<void*>(&frame), 0x5a, sizeof frame);
  const TCKRTDATA before = frame;
  tvntracker::TrueHeadState truth;
  tvntracker::SynthesizeRawReadings(prm, truth, frame);
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&frame);
  // Byte offsets of the four-byte fields the synthesis may write; 12 covers bytes 12 to 15. They
  // follow the layout of TCKRTDATA, so a field that is moved, or a new one the synthesis fills,
  // has to be changed here as well.
  const int floats[] = {12, 16, 28, 32, 36, 40, 68, 136, 140, 144, 148, 152, 156, 232, 236};
  for (int offset = 0; offset < static_cast<int>(sizeof frame); ++offset) {
    bool own = false;
    for (int f : floats) own = own || (offset >= f && offset < f + 4);
    // Only the lowest byte of the status word is skipped; its other three bytes are still
    // compared. The check after the loop covers the whole word: 0x5a5a5a5a must become 0x5a5a5a5b.
    if (offset == 112) continue;  // status word: bits 0 and 1
    if (!own) {
      EXPECT_EQ(a[offset], b[offset]) << "byte " << offset;
    }
  }
  EXPECT_EQ(frame.trackerStatus, before.trackerStatus | 0x3u);
}

} // namespace
