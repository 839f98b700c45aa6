/*
 * Turns one tracker frame into sensor readings, a raw record and a published record, in steps that
 * the caller strings together. ReadSensors comes first, because its FrameReadings feed
 * MakeRawRecord, PlacePoint and FillCommonFields; the corrected angles and distance are passed in
 * by the caller. PlacePoint writes the coordinates and angles, and FillCommonFields the distance.
 * ApplyStability and PositionUnusable read those fields back from the record, so both must have
 * run before them.
 */
#include "TrackerModelCommon.h"

#include <cmath>
#include <cstring>

#include "TvnUtility/coordinates.h"
#include "TvnUtility/matrix.h"

namespace trackermodel {

using tvntracker::kDegPerRad;
using tvntracker::kRadPerDeg;

FrameReadings ReadSensors(const tvntracker::AngleModel& angles, CLevel& level,
                          CPhotoSensor& photo, const TCKRTDATA& frame) {
  FrameReadings r;
  r.rawV = frame.rawElevation - static_cast<double>(angles.elevationOffset);
  r.rawH = frame.rawAzimuth - static_cast<double>(angles.azimuthOffset);
  // The encoder calibration takes the reading with the home offset still in it; the offset comes
  // off afterwards, and only then are degrees turned into radians.
  r.v = (angles.elevation.encCalibration(frame.rawElevation) - angles.elevationOffset) * kRadPerDeg;
  r.h = (angles.azimuth.encCalibration(frame.rawAzimuth) - angles.azimuthOffset) * kRadPerDeg;

  level.setRawReading(frame.levelReading);
  level.levelCalibration();
  r.level = level.getReading();

  const TVNSVII::F_VECTOR4 readings{{frame.photoSensor[0], frame.photoSensor[1],
                                     frame.photoSensor[0], frame.photoSensor[3]}};
  photo.setRawReading(readings);
  photo.getDistance(r.psd);
  r.sum = frame.photoSensor[0];
  return r;
}

ADM_RAWINFO MakeAdmRaw(const TCKRTDATA& frame, float channel0, float channel1) {
  ADM_RAWINFO adm;
  adm.distance = frame.admRaw[3];     // 148
  adm.channel[0] = channel0;
  adm.channel[1] = channel1;
  adm.intensity = frame.admRaw[0];    // 136
  adm.temperature = frame.admRaw[4];  // 152
  adm.status = frame.admValue;        // 156
  adm.timeStamp = frame.timeStamp;
  adm.value64 = frame.value64;
  return adm;
}

TVNSVII::REALTIME_RAWINFO MakeRawRecord(const TCKRTDATA& frame, const FrameReadings& r, double v, double h,
                                        const ADM_RAWINFO& adm, double distance) {
  TVNSVII::REALTIME_RAWINFO raw;
  raw.value0 = frame.timeStamp;
  raw.value4 = frame.levelReading;
  raw.angle1 = static_cast<float>(v * kDegPerRad);
  raw.angle2 = static_cast<float>(h * kDegPerRad);
  raw.rawPosition[0] = raw.angle1;
  raw.rawPosition[1] = static_cast<float>(r.rawH);
  raw.rawPosition[2] = static_cast<float>(r.rawV);
  raw.rawPosition[3] = raw.angle2;
  // The ADM block is copied byte for byte, so a size change on one side only must stop the build.
  static_assert(sizeof(raw.rawValue) == sizeof(ADM_RAWINFO));
  std::memcpy(raw.rawValue, &adm, sizeof adm);
  raw.photoSensor[0] = frame.photoSensor[0];
  raw.photoSensor[1] = frame.photoSensor[0];
  raw.photoSensor[2] = frame.photoSensor[1];
  raw.photoSensor[3] = frame.photoSensor[3];
  raw.rawDistance = static_cast<float>(distance);
  return raw;
}

void PlacePoint(bool virtualLevelOn, const double* levelMatrix, double v, double h, double d,
                const FrameReadings& r, TVNSVII::REALTIME_INFO& record) {
  // The quarter turn added to h puts azimuth 0 on +Y and azimuth 90 degrees on -X: d = 1000, v =
  // 0, h = 0 gives about (0, 1000, 0). A back-face pair lands on the same point, as v = 150, h =
  // 200 degrees equals v = 30, h = 20.
  const double horizontal = d * std::cos(v);
  double p[3] = {horizontal * std::cos(h + 1.570796326795), horizontal * std::sin(h + 1.570796326795),
                 d * std::sin(v)};
  record.preLevelX = static_cast<float>(p[0]);
  record.preLevelY = static_cast<float>(p[1]);
  record.preLevelZ = static_cast<float>(p[2]);
  if (virtualLevelOn) {
    double levelled[3];
    // From here on p is the levelled point, so the azimuth and elevation converted from it follow
    // the virtual level as well; the preLevel fields keep the unlevelled position.
    MatrixMultiply(levelMatrix, p, 3, 3, 1, levelled);
    p[0] = levelled[0], p[1] = levelled[1], p[2] = levelled[2];
  }
  record.x = static_cast<float>(p[0]);
  record.y = static_cast<float>(p[1]);
  record.z = static_cast<float>(p[2]);
  const bool front = r.rawV <= 90.0;
  record.face = front ? 1 : 0;
  double spherical[3] = {p[0], p[1], p[2]};
  if (ConvertCartesianToSphericalCoordinates(spherical, static_cast<float>(r.rawH), front) == TVNU_OK) {
    record.trackerAz = static_cast<float>(spherical[0]);
    // On the back face the elevation is mirrored past the zenith, so a converted 30 degrees is
    // published as 150.
    record.trackerEl = static_cast<float>(r.rawV > 90.0 ? 180.0 - spherical[1] : spherical[1]);
  } else {
    // No direction (zero or unusable distance): publish the corrected head angles.
    record.trackerAz = static_cast<float>(h * kDegPerRad);
    record.trackerEl = static_cast<float>(v * kDegPerRad);
  }
}

void FillCommonFields(const TCKRTDATA& frame, const FrameReadings& r, const ADM_INFO& adm,
                      double uncorrectedDistance, double correctedDistance,
                      TVNSVII::REALTIME_INFO& record) {
  record.operationMode = frame.operationMode;
  record.timeStamp = frame.timeStamp;
  record.laserIntensity = frame.photoSensor[0];
  record.laserDistance = static_cast<float>(correctedDistance);
  record.airTemperature = frame.airTemperature;
  record.airPressure = frame.airPressure;
  record.humidity = frame.humidity;
  record.psdX = r.psd.v[0];
  record.psdY = r.psd.v[1];
  static_assert(sizeof(record.materialTemperature) == sizeof(frame.environmentExtra));
  std::memcpy(record.materialTemperature, frame.environmentExtra, sizeof frame.environmentExtra);
  record.uncorrectedDistance = static_cast<float>(uncorrectedDistance);
  record.speed = std::isfinite(frame.value60) ? frame.value60 : 0.0f;  // the tracker's radial velocity, mm/s
  record.trackerLevel = static_cast<float>(r.level);
  record.admIntensity = adm.intensity;
  record.admReference = adm.distanceF;
  record.admValue[0] = adm.rawDistance;
  record.admValue[1] = adm.temperature;
  record.admValue[2] = adm.status;
  record.accessoryRaw[1] = frame.probeCamera[1];  // frame float 48
  record.accessoryRaw[3] = frame.probeCamera[3];  // frame float 56
  record.probeTS = frame.probeSampleCounter;
  record.distanceMode = frame.operationMode == 2 ? 2u : frame.operationMode == 9 ? 1u : 0u;
  record.triggerKV = static_cast<uint16_t>(frame.probeTriggerCounter);
  record.triggerTracker = frame.trackerTriggerCounter;
  record.cameraFrameCounter = frame.cameraFrameCounter;
}

// Writes the mean whether or not the filter calls it stable, as neither return value is looked at.
// With a filter that was never initialised the mean is zero, and so are the stable fields.
void ApplyStability(StabilityFilter& filter, TVNSVII::REALTIME_INFO& record) {
  filter.addPoint(record.laserDistance, record.trackerAz, record.trackerEl);
  double d = 0.0, a = 0.0, e = 0.0;
  filter.getAverage(d, a, e);
  record.stableDistance = static_cast<float>(d);
  record.stableAz = static_cast<float>(a);
  record.stableEl = static_cast<float>(e);
  // X, Y and Z are rebuilt from the averaged angles with the same axes as in PlacePoint. The
  // averaged azimuth may run past 180 degrees, which makes no difference to sine and cosine.
  const double ar = a * 3.1415926 / 180.0, er = e * 3.1415926 / 180.0;
  record.stableX = static_cast<float>(-d * std::cos(er) * std::sin(ar));
  record.stableY = static_cast<float>(d * std::cos(er) * std::cos(ar));
  record.stableZ = static_cast<float>(d * std::sin(er));
}

bool PositionUnusable(const TVNSVII::REALTIME_INFO& record) {
  // The negated comparison also catches a NaN distance, which a plain <= 0 test would let through;
  // the isfinite test beside it is left to catch infinity.
  return !(record.laserDistance > 0.0f) || !std::isfinite(record.laserDistance) ||
         !std::isfinite(record.x) || !std::isfinite(record.y) || !std::isfinite(record.z);
}

} // namespace trackermodel
