/*
 * Drives both tracker models through states at the edge of normal use: missing or impossible
 * readings, zero scale factors, error latches, distance resets and angles at the wrap. The fixture
 * writes nominal controller files, Make loads a model from them, and Run pushes one frame through
 * it and reads the published record back. A test usually synthesizes a sound frame from a common
 * pose and then spoils single fields, so a changed result can be traced to that field. Models keep
 * state between frames, which makes the order of the Run calls part of several tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ModelSetup.h"
#include "TempFolder.h"
#include "TrackerModelFactory.h"
#include "TrackerModelSV.h"
#include "TrackerModelV7.h"

namespace {

using tvntracker::TrackerFamily;
using tvntracker::TrueHeadState;
constexpr uint32_t kSerial = 815;

// Families 0 and 7 stand for everything that is not 1. The concrete type decides which stability
// filter is read, and the filter's threshold tells the two apart: 0.1 for SV, 0.05 for V7, with
// the same window of 10000 points.
TEST(TrackerModelFactory, FamilyOneIsSvEveryOtherV7) {
  struct Case { int family; bool sv; double threshold; };
  for (const Case c : {Case{1, true, 0.1}, Case{0, false, 0.05}, Case{7, false, 0.05}}) {
    CTracker* model = nullptr;
    ASSERT_EQ(createTrackerModel(c.family, model), 0);
    // Ownership is taken at once, so a failing ASSERT further down still frees the model.
    std::unique_ptr<CTracker> owned(model);
    const StabilityFilter* filter = nullptr;
    if (auto* sv = dynamic_cast<CTvnSV*>(model)) filter = &sv->stabilityFilter();
    if (auto* v7 = dynamic_cast<CTvnV7*>(model)) filter = &v7->stabilityFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(dynamic_cast<CTvnSV*>(model) != nullptr, c.sv) << c.family;
    EXPECT_EQ(filter->threshold(), c.threshold);
    EXPECT_EQ(filter->window(), 10000);
    wchar_t name[15];
    EXPECT_EQ(model->getModelName(name), 0);
    EXPECT_STREQ(name, L"Velmar-Tracker");
  }
}

// Close to 90 degrees the cosine is too small to divide by, so its size is held at cos(89 deg),
// about 0.01745, while the sign still tells the side: 89.5 gives +0.01745 and 90.5 gives -0.01745.
// Exactly 90 counts as the positive side, and 45 passes through unchanged.
TEST(GeometricModel, CosineNearTheZenithUsesOneDegreeOff) {
  using tvntracker::CosForDivision;
  const double deg = tvntracker::kRadPerDeg;
  EXPECT_DOUBLE_EQ(CosForDivision(89.5 * deg), std::cos(89.0 * deg));
  EXPECT_DOUBLE_EQ(CosForDivision(90.0 * deg), std::cos(89.0 * deg));
  EXPECT_DOUBLE_EQ(CosForDivision(90.5 * deg), -std::cos(89.0 * deg));
  EXPECT_NEAR(CosForDivision(90.5 * deg), std::cos(91.0 * deg), 1e-12);
  EXPECT_DOUBLE_EQ(CosForDivision(45.0 * deg), std::cos(45.0 * deg));
}

// Each test gets its own folder of nominal files, so the models in one test cannot be affected by
// files from another.
class ModelEdges : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), kSerial), 0); }

  // EXPECT is used for the load because a gtest ASSERT returns without a value and cannot stand in
  // a function that returns a pointer.
  template <class Model>
  std::unique_ptr<Model> Make() {
    auto m = std::make_unique<Model>();
    EXPECT_EQ(modeltest::LoadModel(*m, folder.path(), kSerial), 0);
    return m;
  }

  // The record is read right after the frame on the same thread, so it belongs to that frame.
  // Latches, trends and averages from earlier calls on the same model still count.
  static TVNSVII::REALTIME_INFO Run(CTracker& m, const TCKRTDATA& frame) {
    m.processFrame(&frame, 2);
    TVNSVII::REALTIME_INFO r;
    m.getRealtimeData(r);
    return r;
  }

  // One pose for all tests: azimuth 12, elevation 20, 4 m away, with the spot off centre in x so
  // that the detector reading matters. Tests override what they need.
  static TrueHeadState Truth(TrackerFamily family) {
    TrueHeadState t;
    t.family = family;
    t.azimuthDeg = 12.0;
    t.elevationDeg = 20.0;
    t.distanceMm = 4000.0;
    t.psdX = 0.2;
    return t;
  }

  static bool Finite(const TVNSVII::REALTIME_INFO& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.trackerAz) && std::isfinite(r.trackerEl);
  }

  modeltest::TempFolder folder;
};

// A bad distance may end in a usable fallback or in a flagged record, but not in an unflagged bad
// one. Every case runs through both models, each with a frame synthesized from its own parameters.
TEST_F(ModelEdges, UnusableDistanceIsNeverFlaggedGood) {
  auto sv = Make<CTvnSV>();
  auto v7 = Make<CTvnV7>();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { const char* what; float rawDistance; uint8_t opticalRef; float photoSum; };
  for (const Case c : {Case{"zero distance", 0.0f, 0, 2.4f},
                       Case{"negative distance", -5.0f, 0, 2.4f},
                       Case{"no reading, optical reference", static_cast<float>(nan), 1, 2.4f},
                       Case{"no beam on the detector", 4000.0f, 0, 0.0f}}) {
    SCOPED_TRACE(c.what);
    for (CTracker* m : {static_cast<CTracker*>(sv.get()), static_cast<CTracker*>(v7.get())}) {
      TCKRTDATA frame = modeltest::FrameFor(*m->getPrmManager(), Truth(m->family()));
      frame.admRaw[3] = c.rawDistance;
      frame.opticalReference = c.opticalRef;
      // Elements 0 and 2 are the sums the spot position is divided by, so 0 in both means no beam.
      frame.photoSensor[0] = frame.photoSensor[2] = c.photoSum;
      const auto r = Run(*m, frame);
      // Written as !(distance > 0) so that NaN also lands here: each comparison with NaN is false,
      // and a plain distance <= 0 would let it through.
      if (!Finite(r) || !(r.laserDistance > 0.0f)) {
        EXPECT_EQ(r.laserDistanceError, 1);
      }
      // NaN is tolerated when flagged; infinity is not tolerated in any case, since it would mean
      // a division by zero reached the coordinates.
      EXPECT_FALSE(std::isinf(r.x) || std::isinf(r.y) || std::isinf(r.z));
    }
  }
}

// The frame is synthesized from the parameter manager, while the model gets the factors with 19
// and 20 set to zero. The record must stay finite and unflagged, and the azimuth must still come
// out at 12 degrees within 0.001.
TEST_F(ModelEdges, ZeroScaleParametersGiveFiniteCoordinates) {
  auto sv = Make<CTvnSV>();
  float c[24];
  int n = 24;
  sv->getPrmManager()->getCalibrationFactors(c, n);
  c[19] = c[20] = 0.0f;
  ASSERT_EQ(sv->setCalibFactors(c, n), 0);
  const auto r = Run(*sv, modeltest::FrameFor(*sv->getPrmManager(), Truth(TVNSVII::TRACKER_FAMILY_SV)));
  EXPECT_TRUE(Finite(r));
  EXPECT_EQ(r.laserDistanceError, 0);
  EXPECT_NEAR(r.trackerAz, 12.0, 1e-3);
}

TEST_F(ModelEdges, SvWithoutAdmStatusSkipsTheCorrections) {
  auto sv = Make<CTvnSV>();
  TrueHeadState t = Truth(TVNSVII::TRACKER_FAMILY_SV);
  t.tracking = false;  // raw readings of the uncorrected angles
  TCKRTDATA frame = modeltest::FrameFor(*sv->getPrmManager(), t);
  // Mode 2 is put back after the synthesis, so the frame claims to be tracking while its raw
  // angles carry no tracking correction. With admValue at NaN the model has to leave the angles
  // alone; a correction applied here would move them off 12 and 20.
  frame.operationMode = 2;
  frame.admValue = std::numeric_limits<float>::quiet_NaN();
  const auto r = Run(*sv, frame);
  EXPECT_NEAR(r.trackerAz, 12.0, 2e-5);
  EXPECT_NEAR(r.trackerEl, 20.0, 2e-5);
}

// The same good frame gives 0 before the loss and 1 after it, because the distance error outlives
// its cause until resetDistanceError. Clearing bit 0 of the status word is what breaks the beam in
// the lost frame.
TEST_F(ModelEdges, V7LatchesTheDistanceErrorUntilReset) {
  auto v7 = Make<CTvnV7>();
  TCKRTDATA good = modeltest::FrameFor(*v7->getPrmManager(), Truth(TVNSVII::TRACKER_FAMILY_V7));
  TCKRTDATA lost = good;
  lost.trackerStatus &= ~0x1u;
  EXPECT_EQ(Run(*v7, good).laserDistanceError, 0);
  const auto broken = Run(*v7, lost);
  EXPECT_EQ(broken.laserPathError, 1);
  EXPECT_EQ(broken.laserDistanceError, 1);
  EXPECT_EQ(Run(*v7, good).laserDistanceError, 1);
  v7->resetDistanceError();
  EXPECT_EQ(Run(*v7, good).laserDistanceError, 0);
}

// A reset at the nest makes the published (calibrated) distance read the reset value there and
// keeps distances relative to it; the ABC offset the ADM calibration sets later moves the ADM
// distance only.
TEST_F(ModelEdges, V7ResetDistanceIsTheDistancePublishedAfterward) {
  auto v7 = Make<CTvnV7>();
  TrueHeadState nest = Truth(TVNSVII::TRACKER_FAMILY_V7);
  nest.azimuthDeg = -30.0;
  nest.elevationDeg = -8.0;
  nest.distanceMm = 158.75;
  TrueHeadState far = nest;
  far.distanceMm += 1000.0;
  const CPrmManager& prm = *v7->getPrmManager();
  uint32_t stamp = 1;
  // A new stamp for each frame, so no two frames in this test look like the same sample.
  auto at = [&](const TrueHeadState& t) { return Run(*v7, modeltest::FrameFor(prm, t, ++stamp)); };
  // 158.75 is the true distance and 160 is not. With 160 the nest must read 160 and the point 1000
  // mm further out 1160, so the 1.25 mm shift applies to both places.
  for (const float reset : {158.75f, 160.0f}) {
    SCOPED_TRACE(reset);
    // The head stands at the nest for a frame before the reset, so the model has a current reading
    // there to tie the reset value to.
    at(nest);
    ASSERT_EQ(v7->ResetDistance(reset, true), 0);
    EXPECT_NEAR(at(nest).laserDistance, reset, 1e-4);
    EXPECT_NEAR(at(far).laserDistance, reset + 1000.0, 1e-3);
  }
  // The loop leaves the model reset to 160. An ABC offset of 0.2 then lowers the ADM distance by
  // 0.2, while the published distance has to stay where the reset put it.
  const auto before = at(nest);
  ASSERT_EQ(v7->setABCOffset(0.2f), 0);
  const auto after = at(nest);
  EXPECT_NEAR(after.laserDistance, before.laserDistance, 1e-4);
  EXPECT_NEAR(after.admDistance, before.admDistance - 0.2f, 1e-4);
}

TEST_F(ModelEdges, SvStatusHoldKeepsTheDistanceError) {
  auto sv = Make<CTvnSV>();
  TCKRTDATA good = modeltest::FrameFor(*sv->getPrmManager(), Truth(TVNSVII::TRACKER_FAMILY_SV));
  TCKRTDATA weak = good;
  weak.admRaw[0] = 0.05f;  // ADM intensity below the cut-off
  EXPECT_EQ(Run(*sv, good).laserDistanceError, 0);
  sv->setStatusHold(true);
  const auto held = Run(*sv, weak);
  EXPECT_EQ(held.laserPathError, 1);
  EXPECT_EQ(held.laserDistanceError, 0);
  sv->setStatusHold(false);
  EXPECT_EQ(Run(*sv, weak).laserDistanceError, 1);
}

// With no ADM reading, the distance becomes the home distance that LoadModel passed to
// resetBBDistance, 158.75, and not the 4000 of the true pose.
TEST_F(ModelEdges, V7FallsBackToTheBirdBathDistance) {
  auto v7 = Make<CTvnV7>();
  TCKRTDATA frame = modeltest::FrameFor(*v7->getPrmManager(), Truth(TVNSVII::TRACKER_FAMILY_V7));
  frame.admRaw[3] = std::numeric_limits<float>::quiet_NaN();
  const auto r = Run(*v7, frame);
  EXPECT_NEAR(r.uncorrectedDistance, 158.75f, 1e-4);
}

// The matrix is given row by row and maps (x, y) to (-y, x). For this pose the plain point is near
// x = -781, y = 3677, so the levelled one is near x = -3677, y = -781, and the azimuth goes from
// 12 to 102. The preLevel fields must keep the point from before the rotation.
TEST_F(ModelEdges, VirtualLevelRotatesThePublishedPoint) {
  auto v7 = Make<CTvnV7>();
  const TCKRTDATA frame = modeltest::FrameFor(*v7->getPrmManager(), Truth(TVNSVII::TRACKER_FAMILY_V7));
  const auto plain = Run(*v7, frame);
  const double quarterTurn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(v7->SetVirtualLevelMtx(1, quarterTurn), 0);
  ASSERT_EQ(v7->applyVirtualLevel(true), 0);
  const auto levelled = Run(*v7, frame);
  EXPECT_FLOAT_EQ(levelled.preLevelX, plain.x);
  EXPECT_NEAR(levelled.x, -plain.y, 1e-3);
  EXPECT_NEAR(levelled.y, plain.x, 1e-3);
  EXPECT_NEAR(levelled.trackerAz, plain.trackerAz + 90.0f, 1e-4);
}

// The window gains one entry per group of kTrendGroupFrames frames, so it is full after exactly
// entries times group size. The limit of 1000 ends the loop if the window never fills.
TEST_F(ModelEdges, TrendWindowFillsWhileTracking) {
  auto sv = Make<CTvnSV>();
  const TCKRTDATA frame = modeltest::FrameFor(*sv->getPrmManager(), Truth(TVNSVII::TRACKER_FAMILY_SV));
  int frames = 0;
  while (sv->getCurrentTrendWindowSize() < CTracker::kTrendWindowFull && frames < 1000) {
    Run(*sv, frame);
    ++frames;
  }
  EXPECT_EQ(frames, CTracker::kTrendWindowFull * CTracker::kTrendGroupFrames);
}

// The azimuth alternates between the two sides of the wrap. A plain average of +179.99999 and
// -179.99999 would be 0, half a turn away. Either sign of 180 is right, hence the absolute value.
TEST_F(ModelEdges, StableAzimuthStaysAtTheWrap) {
  auto v7 = Make<CTvnV7>();
  TrueHeadState t = Truth(TVNSVII::TRACKER_FAMILY_V7);
  // A centred spot leaves the azimuth as the only thing that varies between frames.
  t.psdX = 0.0;
  float stable = 0.0f;
  for (int i = 0; i < 10; ++i) {
    t.azimuthDeg = (i % 2) ? 179.99999 : -179.99999;
    stable = Run(*v7, modeltest::FrameFor(*v7->getPrmManager(), t)).stableAz;
  }
  EXPECT_NEAR(std::fabs(stable), 180.0f, 1e-3);
}

} // namespace
