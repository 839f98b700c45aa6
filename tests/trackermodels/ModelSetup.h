/*
 * Builds a tracker model ready for frames, and the frames to feed it. LoadModel reads the files of
 * one serial number into the model's own parameter manager and copies the values from there into
 * the model's parts. FrameFor turns a true head pose into raw readings through the same manager,
 * so a test loads first and then passes that manager in.
 */
#pragma once
// Loads a tracker model from the nominal controller files the way the connection set-up does
// (parameter manager, sampler initialisation, InitADM/InitLevel/InitEncoder/InitPhotoSensor).
#include <cstdint>
#include <filesystem>
#include <string>

#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/Tracker.h"

namespace modeltest {

// Returns the first non-zero code from a step whose result is checked, or 0. A failed AdmFlyInit
// is not fatal: it switches that feature off and loading goes on.
inline int LoadModel(CTracker& t, const std::filesystem::path& folder, uint32_t serial) {
  const std::string id = std::to_string(serial);
  CPrmManager& prm = *t.getPrmManager();
  float cutoff = 0.15f;
  if (int rc = t.loadADM2DCompPrm(folder / (id + "_2.prm"), cutoff)) return rc;
  if (t.getADMModule()->AdmFlyInit(folder / (id + "_prm.xml")) != 0) t.getADMModule()->AdmFlyDisable(-1);
  if (int rc = prm.OpenFile(folder / (id + ".prm"))) return rc;
  prm.OpenBSplineFile(folder / (id + "_3.prm"));

  TVNSVII::F_VECTOR2 offsets{};
  prm.getHomeAngleOffset(offsets, 0);
  t.setHomeOffset(offsets);
  float factors[24];
  int count = 24;
  prm.getCalibrationFactors(factors, count);
  t.setCalibFactors(factors, count);
  TVNSVII::POLAR_REF homes[3];
  int homeCount = 3;
  prm.getHomePosition(homes, homeCount);
  t.resetBBDistance(homes[0].distance);
  TVNSVII::F_VECTOR4 photo{};
  prm.getPhotoFactors(photo);
  if (int rc = t.setPhotoFactors(photo)) return rc;

  float optical[8];
  prm.getOpticalRefParameters(optical);
  t.setOpticalRefParameters(optical);
  float target = 0.0f, abc = 0.0f;
  prm.getAdmTargetOffset(target);
  t.setSMRADMOffset(target);
  t.setADMCutoffIntensity(cutoff);
  prm.getABCInitialOffset(abc);
  t.setABCInitialOffset(abc);
  t.getADMModule()->SetParamsLoadedFromPRMFileFlag(true);

  // Each size is asked for before its buffers are made. The level head holds three values more
  // than there are corrections, so the nominal count of 3 gives 6 and 3 floats; the angle tables
  // hold two floats per harmonic, so 2 harmonics give 4.
  int n = 0;
  prm.getLevelXParamSize(n);
  std::vector<float> head(n + 3), corrections(n);
  prm.getLevelXParam(head.data(), corrections.data());
  if (int rc = t.updateLevelXParam(head.data(), corrections.data(), n)) return rc;
  prm.getElParamSize(n);
  std::vector<float> el(2 * n);
  prm.getElParam(el.data());
  if (int rc = t.updateElParam(el.data(), n)) return rc;
  prm.getAzParamSize(n);
  std::vector<float> az(2 * n);
  prm.getAzParam(az.data());
  if (int rc = t.updateAzParam(az.data(), n)) return rc;
  TVNSVII::F_VECTOR2 kxy{};
  prm.getPhotoFactor(kxy);
  return t.setPhotoFactor(kxy);
}

// A tracking frame for `truth`, as the simulator would send it.
inline TCKRTDATA FrameFor(const CPrmManager& prm, const tvntracker::TrueHeadState& truth,
                          uint32_t stamp = 1000) {
  // The mode follows the truth: 2 while tracking, 1 otherwise.
  TCKRTDATA frame;
  frame.timeStamp = stamp;
  frame.operationMode = truth.tracking ? 2u : 1u;
  frame.airTemperature = 20.0f;
  frame.airPressure = 760.0f;
  frame.humidity = 50.0f;
  tvntracker::SynthesizeRawReadings(prm, truth, frame);
  return frame;
}

} // namespace modeltest
