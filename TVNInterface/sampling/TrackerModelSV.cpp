/*
 * Turns one controller frame into a published real-time record for the SV family. processFrame
 * copies the frame, reads the sensors, feeds m_adm and takes the distance back from it, corrects
 * angles and distance, places the point, and publishes last, after the stability step. The drift
 * reference and the last distance error persist between frames, so frames must be passed in order.
 * The status hold may be switched from another thread and is read once per frame.
 */
#include "TrackerModelSV.h"

#include <cmath>
#include <cstring>

#include "TrackerModelCommon.h"
#include "TrackerModelName.h"

using namespace trackermodel;

CTvnSV::CTvnSV() : CTracker(TVNSVII::TRACKER_FAMILY_SV) { m_stability.init(10000, 0.1); }

CTvnSV::~CTvnSV() { m_stability.reset(); }

int16_t CTvnSV::getModelName(wchar_t* name) { return WriteModelName(name); }

void CTvnSV::processFrame(const TCKRTDATA* input, int targetStatus) {
  if (input == nullptr) return;
  const bool hold = m_statusHold.load(std::memory_order_relaxed);
  const TCKRTDATA frame = *input;
  const Settings& s = frameSettings();

  const FrameReadings r = ReadSensors(s.angles, frameLevel(), framePhoto(), frame);
  const ADM_RAWINFO admRaw = MakeAdmRaw(frame, frame.value232, frame.value236);
  m_adm.setRawData(&admRaw, targetStatus, frame.opticalReference != 0, frame.probeScanState);
  ADM_INFO adm;
  m_adm.getADMInfo(adm);
  REALTIMEINFOINTERNAL internal;
  m_adm.getADMInfoInternal(internal);
  const double d = adm.distance;

  REALTIME_INFO record;
  record.notReady = (frame.trackerStatus & 0x2u) ? 0 : 1;
  const bool admError = adm.lowIntensity || adm.outOfRange || adm.invalid;
  // In mode 2 an ADM error is not reported as a path error while the optical reference is in use
  // or the ADM value is exactly 200.
  const bool excused = frame.operationMode == 2 &&
                       (frame.opticalReference != 0 || frame.admValue == 200.0f);
  record.laserPathError = admError && !excused ? 1 : 0;

  double v = r.v, h = r.h, dCorrected = d;
  const bool tracking = frame.operationMode == 2 && !std::isnan(frame.admValue);
  if (tracking) tvntracker::ForwardCorrections(s.angles, r.v, r.h, d, frame.photoSensor[0],
                                               frame.photoSensor[1], frame.photoSensor[3], v, h,
                                               dCorrected);

  const float drift = frame.environmentExtra[3];  // frame float 104
  if (m_driftReferenceStamp == 0 && drift != 0.0f) {
    // Stamp 0 means that no reference exists, so a frame stamped 0 is stored as 1. The frame that
    // sets the reference gets a drift correction of zero.
    m_driftReferenceStamp = frame.timeStamp != 0 ? frame.timeStamp : 1;
    m_driftReference = drift;
  }
  if (m_driftReferenceStamp != 0 && dCorrected > 0.0 && s.driftFactor != 0.0)
    v -= std::sin(v) * (drift - m_driftReference) * s.driftFactor / dCorrected;

  noteDistance(dCorrected, 0.0, adm.abcOffset);
  PlacePoint(s.virtualLevelOn, s.levelMatrix, v, h, dCorrected, r, record);
  publishRaw(MakeRawRecord(frame, r, v, h, admRaw, d));

  FillCommonFields(frame, r, adm, d, dCorrected, record);
  uint8_t distanceError = record.laserPathError == 0 && frame.operationMode == 2 ? 0 : 1;
  // The hold repeats the previous error, but an unusable position still forces 1 afterwards. The
  // result is stored even while held, so such a forced 1 stays until the hold ends. Before the
  // first frame the stored value is 1.
  if (hold) distanceError = m_lastDistanceError;
  if (PositionUnusable(record)) distanceError = 1;
  m_lastDistanceError = distanceError;
  record.laserDistanceError = distanceError;
  record.admDistance = static_cast<float>(dCorrected);
  record.opticalReference = frame.opticalReference;
  m_adm.getOpticalRefRealTimeOffset(record.opticalReferenceOffset);
  m_adm.getOpticalRefRealTimeLength(record.opticalReferenceLength);
  m_adm.getOpticalRefTrendCoef0(record.opticalReferenceTrend[0]);
  m_adm.getOpticalRefTrendCoef1(record.opticalReferenceTrend[1]);

  ApplyStability(m_stability, record);
  if (tracking) countTrendFrame();
  publishRecords(record, internal);
}
