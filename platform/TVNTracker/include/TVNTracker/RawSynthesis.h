#pragma once
// The inverse of the tracker model, shared with the simulated controller: from a true head
// position it makes the raw readings of one kernel frame that the model (CTvnSV or CTvnV7,
// run on the same parameter set) turns back into that position.
//
// Fields of TCKRTDATA written here (byte offsets, all little-endian 32-bit floats unless noted):
//   12  raw elevation encoder reading (degrees)       16  raw azimuth encoder reading (degrees)
//   28  PSD sum (laser intensity)                     32  PSD x numerator (sum * normalised x)
//   36  PSD sum again (spare channel)                 40  PSD y numerator (sum * normalised y)
//   68  raw level reading
//   136 ADM intensity (0..1)                          148 raw ADM distance reading
//   140, 144  ADM channels read by the V7 family      232, 236  ADM channels read by the SV family
//   152 ADM temperature (degrees C)                   156 ADM status value (1.0 = valid reading)
//   112 (u32) status word: bit 0 set = beam path clear, bit 1 set = head ready. Only these two
//       bits are touched; the simulator may clear them to report a lost beam or a busy head.
// Everything else (time stamps, operation mode at 8, accessory blocks, byte 205, byte 228,
// environment floats 80..107) is the simulator's; of those the models read float 60, the radial
// velocity (mm/s, published as "speed"), and the V7 family float 64, the interferometer minus the
// ADM distance (mm; 0 when they agree, as this synthesis leaves it).
//
// The synthesis assumes the model state that the parameter files give: virtual level off,
// the ABC offset equal to the file's initial ABC offset, no runtime ResetDistance (the V7
// family adds a reset correction of 0), geometric correction on, optical-reference drift factor
// 0 (the nominal file's), and frame byte 228 clear.

#include <cstdint>
#include <filesystem>

#include "TVNTracker/GeometricModel.h"
#include "TVNSVII/TckRtData.h"

class CPrmManager;

namespace tvntracker {

struct TrueHeadState {
  double azimuthDeg = 0.0;    // published azimuth, head angle (any value; the model keeps the turn)
  double elevationDeg = 45.0; // published elevation: 90 at the zenith, above 90 on the back face
  double distanceMm = 5000.0; // corrected distance to the target (must be > 0)
  double levelDeg = 0.0;      // calibrated level reading ("Tracker Level")
  double psdX = 0.0;          // normalised beam offset on the position sensor, -1..1
  double psdY = 0.0;
  double laserIntensity = 2.4; // PSD sum (published intensity = this / max photo intensity)
  double admIntensity = 0.8;   // ADM intensity, 0..1 (below the cut-off 0.15 the ADM reports an error)
  double admTemperatureC = 20.0;
  bool tracking = true;        // the frame's operation mode is 2 (the model corrects only then)
  TrackerFamily family = TVNSVII::TRACKER_FAMILY_V7; // which model will read the frame
};

// Fills the raw readings of one kernel frame so that the model turns them into `truth`.
// `prm` has opened the tracker's "%d.prm" (OpenFile); about 1.5 us per call. Tolerance of the
// round trip on the nominal tracker: 0.2 microradian in angle, 0.3 ppm of the distance in X, Y, Z.
void SynthesizeRawReadings(const CPrmManager& prm, const TrueHeadState& truth, TCKRTDATA& frame);

// Writes the nominal controller files of a tracker into `folder`: "ralvoon.ini", "%d.prm",
// "%d_2.prm", "%d_3.prm" and "%d_prm.xml" (%d = serial). Returns 0, or 304 when a file cannot
// be written. The folder must exist.
int32_t WriteNominalTrackerFiles(const std::filesystem::path& folder, uint32_t serial);

} // namespace tvntracker
