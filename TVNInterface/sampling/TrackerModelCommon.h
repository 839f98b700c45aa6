#pragma once
// The steps that both tracker models take on a frame: reading the encoders, level and
// detector, the ADM raw block, placing the point in Cartesian coordinates, the record fields
// they share and the stability mean. Each model adds its own ADM handling and corrections.
#include <cstdint>

#include "StabilityFilter.h"
#include "TVNTracker/Tracker.h"

namespace trackermodel {

struct FrameReadings {
  double rawV = 0.0, rawH = 0.0;  // raw readings minus the home offsets (degrees)
  double v = 0.0, h = 0.0;        // calibrated angles (radians)
  double level = 0.0;
  TVNSVII::F_VECTOR2 psd{};       // detector spot position (mm)
  float sum = 0.0f;               // detector sum (frame float 28)
};

// Encoders, level and detector (the model's frame copies of them).
FrameReadings ReadSensors(const tvntracker::AngleModel& angles, CLevel& level,
                          CPhotoSensor& photo, const TCKRTDATA& frame);

// The ADM raw block from the frame; `channels` are the two floats the family reads.
ADM_RAWINFO MakeAdmRaw(const TCKRTDATA& frame, float channel0, float channel1);

// The raw record. `v`, `h` (rad) are the frame's corrected angles: the calibrated angles (bytes 8,
// 12) and the two-face angles (bytes 16, 28) both carry them, so that the two faces of one
// direction differ by the tracker's uncorrected errors only. Bytes 20 and 24 keep the encoder
// angles less the home offsets, which the moves compare.
TVNSVII::REALTIME_RAWINFO MakeRawRecord(const TCKRTDATA& frame, const FrameReadings& r, double v, double h,
                                        const ADM_RAWINFO& adm, double distance);

// Places the corrected point and fills X, Y, Z, the pre-level position, the face flag and the
// published azimuth and elevation of `record`.
void PlacePoint(bool virtualLevelOn, const double* levelMatrix, double v, double h, double d,
                const FrameReadings& r, TVNSVII::REALTIME_INFO& record);

// Record fields common to both models (step order of the frame processing).
void FillCommonFields(const TCKRTDATA& frame, const FrameReadings& r, const ADM_INFO& adm,
                      double uncorrectedDistance, double correctedDistance,
                      TVNSVII::REALTIME_INFO& record);

// Feeds the published position to the filter and writes the stable mean.
void ApplyStability(StabilityFilter& filter, TVNSVII::REALTIME_INFO& record);

// True when the published coordinates cannot be used (distance or position not finite or the
// distance not positive).
bool PositionUnusable(const TVNSVII::REALTIME_INFO& record);

} // namespace trackermodel
