// Parameter setters and record getters on other threads while the sampling thread processes
// frames: the frame path sees whole parameter sets and publishes whole records.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "ModelSetup.h"
#include "TempFolder.h"
#include "TrackerModelSV.h"
#include "TrackerModelV7.h"

namespace {

// One thread feeds 20000 frames, one keeps calling setters, and the calling thread reads records
// until the feeding ends. The setters hand over the same values each round, so a correct distance
// stays at 2500 throughout and a half-written parameter set or record shows up as a different one.
template <class Model>
void HammerModel(tvntracker::TrackerFamily family) {
  modeltest::TempFolder folder;
  // Both ASSERTs come before the threads start. Leaving the function with a running std::thread
  // would end the whole program, which is also why the loop below uses EXPECT.
  ASSERT_EQ(tvntracker::WriteNominalTrackerFiles(folder.path(), 77), 0);
  Model model;
  ASSERT_EQ(modeltest::LoadModel(model, folder.path(), 77), 0);
  tvntracker::TrueHeadState truth;
  truth.family = family;
  truth.azimuthDeg = 30.0;
  truth.elevationDeg = 10.0;
  truth.distanceMm = 2500.0;
  const TCKRTDATA frame = modeltest::FrameFor(*model.getPrmManager(), truth);

  // Set by the sampler after its last frame; it is the stop signal for the other two loops.
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    for (int i = 0; i < 20000; ++i) model.processFrame(&frame, 2);
    done = true;
  });
  std::thread setter([&] {
    const float qvc[6] = {1.5e-5f, -1.0e-5f, 2.0e-5f, 0.03f, 0.015f, 0.05f};
    while (!done) {
      model.updateQvc(qvc);
      model.setABCOffset(0.0f);
      model.applyVirtualLevel(false);
      model.resetDistanceError();
    }
  });
  int reads = 0;
  while (!done) {
    TVNSVII::REALTIME_INFO r;
    model.getRealtimeData(r);
    TVNSVII::REALTIME_RAWINFO raw;
    model.getRealtimeRawData(raw);
    // Until the first frame is published the record has stamp 0 and no distance to check; FrameFor
    // stamps its frames with 1000.
    if (r.timeStamp != 0) {
      EXPECT_NEAR(r.laserDistance, 2500.0f, 0.01f);
    }
    ++reads;
  }
  sampler.join();
  setter.join();
  // Guards against a run in which the frames ended before a single record was read, which would
  // prove nothing.
  EXPECT_GT(reads, 0);
}

TEST(TrackerModelThreads, SvSettersRaceFrames) { HammerModel<CTvnSV>(TVNSVII::TRACKER_FAMILY_SV); }
TEST(TrackerModelThreads, V7SettersRaceFrames) { HammerModel<CTvnV7>(TVNSVII::TRACKER_FAMILY_V7); }

} // namespace
