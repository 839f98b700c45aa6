/*
 * Turns one controller frame into a published real-time record for the V7 family. processFrame
 * sums the distance from the ADM, the interferometer difference and the reset correction, then
 * runs beam correction and calibration before it places the point. The raw record gets the
 * corrected angles but the uncalibrated distance. Publishing comes last, after the error flags and
 * the stability step are settled.
 */
#include "TrackerModelV7.h"

#include <algorithm>
#include <cmath>

#include "TrackerModelCommon.h"
#include "TrackerModelName.h"

using namespace trackermodel;

CTvnV7::CTvnV7() : CTracker(TVNSVII::TRACKER_FAMILY_V7) { m_stability.init(10000, 0.05); }

CTvnV7::~CTvnV7() { m_stability.reset(); }

int16_t CTvnV7::getModelName(wchar_t* name) { return WriteModelName(name); }

void CTvnV7::processFrame(const TCKRTDATA* input, int targetStatus) {
  if (input == nullptr) return;
  const TCKRTDATA frame = *input;
  const Settings& s = frameSettings();

  const FrameReadings r = ReadSensors(s.angles, frameLevel(), framePhoto(), frame);
  const ADM_RAWINFO admRaw = MakeAdmRaw(frame, frame.admRaw[1], frame.admRaw[2]);
  m_adm.setRawData(&admRaw, targetStatus, false, 1);
  ADM_INFO adm;
  m_adm.getADMInfo(adm);
  REALTIMEINFOINTERNAL internal;
  m_adm.getADMInfoInternal(internal);
  const double added = DistanceCorrection(s, adm.abcOffset);
  // The laser distance is the interferometer's: the ADM distance and the difference the frame
  // reports between them (0 when they agree).
  const double interferometer = std::isfinite(frame.value64) ? frame.value64 : 0.0;
  // For example, 5000 from the ADM, -0.5 from the interferometer and 0.2 added give 4999.7. A sum
  // that is zero, negative or NaN counts as not measured and is replaced by the fallback, which
  // can still pass the tracking test below.
  double d = adm.distance + interferometer + added;
  const bool measured = d > 0.0;
  if (!measured) d = s.fallbackDistance;

  REALTIME_INFO record;
  record.notReady = (frame.trackerStatus & 0x2u) ? 0 : 1;
  record.laserPathError = (frame.trackerStatus & 0x1u) ? 0 : 1;

  double v = r.v, h = r.h, dCorrected = d;
  float admCorrected = static_cast<float>(adm.distance);
  const bool tracking = (frame.operationMode == 2 || frame.operationMode == 9) && d > 0.0 &&
                        r.sum != 0.0f;
  if (tracking) {
    double vp = 0.0, hp = 0.0;
    tvntracker::BeamCorrection(r.v, r.h, d, frame.photoSensor[0], frame.photoSensor[1],
                               frame.photoSensor[3], s.angles.kx, s.angles.ky, vp, hp);
    float c[tvntracker::kModelParameterCount];
    std::copy_n(s.angles.c, tvntracker::kModelParameterCount, c);
    const bool face = r.rawV <= 90.0;
    // CalibrationProcedure works in place, so the second call needs its own copies of the
    // beam-corrected angles. It calibrates the plain ADM distance, and the angles it returns are
    // discarded.
    double hCopy = hp, vCopy = vp;
    float dCalibrated = static_cast<float>(d);
    CalibrationProcedure(&dCalibrated, &hp, &vp, c, face);
    CalibrationProcedure(&admCorrected, &hCopy, &vCopy, c, face);
    v = vp, h = hp, dCorrected = dCalibrated;
  }

  noteDistance(measured ? dCorrected : 0.0, added, adm.abcOffset);
  PlacePoint(s.virtualLevelOn, s.levelMatrix, v, h, dCorrected, r, record);
  publishRaw(MakeRawRecord(frame, r, v, h, admRaw, d));

  FillCommonFields(frame, r, adm, d, dCorrected, record);
  // The latch is fed on every frame and sees only the path error. An unusable position is added
  // afterwards, so it marks this frame without entering the latch.
  const bool latched = latchDistanceError(record.laserPathError != 0);
  record.laserDistanceError = latched || PositionUnusable(record) ? 1 : 0;
  record.admDistance = admCorrected;

  ApplyStability(m_stability, record);
  if (tracking) countTrendFrame();
  publishRecords(record, internal);
}
