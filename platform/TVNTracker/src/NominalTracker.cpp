// The nominal tracker: the parameter set that the simulated controller serves by default.
#include <cmath>
#include <string>
#include <vector>

#include "AdmFlyFile.h"
#include "KeyValueFile.h"
#include "PrmSchema.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNTracker/TrackerErrors.h"

namespace tvntracker {
namespace {

using detail::Store;

std::vector<float> ModelParameters() {
  std::vector<float> c(40, 0.0f);
  c[0] = 0.012f;     // V7 distance offset (mm)
  c[1] = 0.02f;      // V7 beam offset, elevation (mm)
  c[2] = 0.05f;      // transit offset (mm)
  c[3] = 2.0e-5f;    // trunnion tilt (rad)
  c[4] = 0.03f;      // beam offset, azimuth (mm)
  c[5] = 0.015f;     // beam offset, elevation (mm)
  c[6] = 1.5e-5f;    // collimation (rad)
  c[7] = 2.0e-6f;    // V7 elevation harmonic (rad)
  c[8] = -3.0e-6f;
  c[9] = 1.0e-6f;    // V7 azimuth harmonic (rad)
  c[10] = -2.0e-6f;
  c[11] = 0.01f;     // quick verification check: beam deviation and squareness tolerances (deg)
  c[12] = 0.01f;
  c[14] = 0.0f;      // bird-bath distance calibration (mm)
  c[15] = 3.0e-6f;   // SV azimuth harmonic terms (rad, scaled by c19)
  c[16] = -2.0e-6f;
  c[17] = 4.0e-6f;   // SV elevation harmonic terms (rad, scaled by c20)
  c[18] = -1.0e-6f;
  c[19] = 1.0f;
  c[20] = 1.0f;
  c[21] = 5.0e-5f;   // quick verification check: cycle-to-cycle spread tolerance (rad)
  c[23] = -1.0e-5f;  // vertical index (rad)
  c[37] = 1.0e-5f;   // SV trunnion slope, upper and lower half
  c[38] = 1.2e-5f;
  return c;
}

Store NominalPrm(uint32_t serial) {
  Store s;
  auto& n = s.numbers;
  n["Serial"] = {static_cast<float>(serial)};
  // Elevation 55 degrees below the horizon in both faces (-55 and 235), with margin.
  n["TrackerSLimits"] = {-270.0f, 270.0f, -60.0f, 240.0f};
  n["PntSLimits"] = {-270.0f, 270.0f, -60.0f, 240.0f};
  n["JogOffset"] = {0.0f};
  n["ADMJogOffset"] = {0.0f};
  n["HomeAngleOffset"] = {0.0123f, -0.0456f};  // elevation, azimuth (deg)
  n["HomePositions"] = {-30.0f, -8.0f, 158.75f, 30.0f, -8.0f, 158.75f, 180.0f, -8.0f, 158.75f};
  n["BirdBathCalib"] = {20.0f, 0.0f, 20.0f, 0.0f, 20.0f, 0.0f};
  n["OpticalRefParameters"] = {100.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  n["ModelParameters"] = ModelParameters();
  n["QVCCompSlopes"] = {0.0f, 0.0f, 0.0f};
  n["CTE"] = {1.15e-5f};
  n["T2V"] = {0.0f};
  n["LevelLimits"] = {-60.0f, 60.0f};  // arcseconds, as the level readings
  n["PosCriteria"] = {0.01f, 0.005f};
  n["ResetDistances"] = {158.75f, 158.75f, 158.75f};
  n["TrackThreshold"] = {0.1f};
  n["QVCTolerance"] = {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f};
  n["SVBirdbathOffset"] = {0.0f};
  n["VirtualLevelOffset"] = {0.0f, 0.0f};
  n["BirdbathCalibUpdate"] = {1.0f};
  n["ADMPiecewisePolyfit"] = {1.0f, 0.0f, 150000.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  n["ADMTempThreshold"] = {0.5f};
  n["ADMThermRateBK"] = {0.0f};
  n["ThermalFactors"] = {0.0f, 0.0f};
  n["ADMIntensityParam"] = {2.0f, 0.15f, 1.0f};
  n["ADMDistParam"] = {4.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  n["ADMLinearParam"] = {0.0f, 0.0f};
  n["ADMRotCoefs"] = {3.0f, 0.0f, 0.0f, 0.0f};
  n["ADMMaxWaitTime"] = {3000.0f};
  n["IntnBreakpts"] = {0.15f, 0.95f};
  n["ADMRefCriteria"] = {0.5f, 0.05f};
  n["AdmTargetOffset"] = {0.0f};
  n["AdmUserParam"] = {0.0f, 1.0f, 0.0f, 0.0f};
  n["ADMLinearCoefs"] = {0.0f, 0.0f, 0.0f};
  n["ABCInitialOffset"] = {0.0f};
  n["ElParam"] = {2.0f, 2.0e-4f, -1.0e-4f, 5.0e-5f, 3.0e-5f};
  n["AzParam"] = {2.0f, -1.5e-4f, 2.5e-4f, -4.0e-5f, 6.0e-5f};
  // The level reads arcseconds. Three breakpoints: gain 3.6 arcsec per count, offset 7.2
  // arcsec, limit 18000 arcsec (5 degrees).
  n["LevelXParam"] = {3.0f, 3.6f, 7.2f, 18000.0f, -1000.0f, 0.0f, 1000.0f,
                      0.036f, 0.0f, -0.036f};
  n["PhotoFactor"] = {1.0e-4f, 1.0e-4f};
  n["PhotoFactors"] = {2.8f, 2.8f, 0.0f, 0.0f};
  n["MaxPhotoIntensity"] = {3.0f, 3.0f, 3.0f, 3.0f};
  return s;
}

Store NominalSpline() {
  Store s;
  s.numbers["Knots"] = {4.0f, 0.0f, 1000.0f, 10000.0f, 100000.0f};
  s.numbers["Coefficients"] = {4.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  return s;
}

Store NominalAdm2D() {
  Store s;
  s.numbers["CutoffIntensity"] = {0.15f};
  s.numbers["IntensityLowLimit"] = {0.1f};
  return s;
}

int32_t WriteText(const std::filesystem::path& file, const std::string& text) {
  return detail::WriteFileAtomically(file, text) == TVNSVII::TVN_OK ? TVNSVII::TVN_OK : TVNSVII::TVN_ERR_PRM_FILE_UNREADABLE;
}

} // namespace

int32_t WriteNominalTrackerFiles(const std::filesystem::path& folder, uint32_t serial) {
  if (serial == 0 || serial > 99999) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
  const std::string id = std::to_string(serial);
  const std::string ini = "1\t0\t1\t0\t" + id + "\t\n# Controller settings\nDeviceNumber = SVII-" +
                          id + "\nPSDGain = 1 1 1\n";
  detail::AdmFlySettings fly;
  fly.enabled = true;
  fly.window = 8;
  int32_t rc = WriteText(folder / "ralvoon.ini", ini);
  if (rc == TVNSVII::TVN_OK)
    rc = WriteText(folder / (id + ".prm"),
                   detail::FormatKeyValueText(detail::kPrmMagic, detail::PrmSchema(), NominalPrm(serial)));
  if (rc == TVNSVII::TVN_OK)
    rc = WriteText(folder / (id + "_2.prm"),
                   detail::FormatKeyValueText(detail::kAdm2DMagic, detail::Adm2DSchema(), NominalAdm2D()));
  if (rc == TVNSVII::TVN_OK)
    rc = WriteText(folder / (id + "_3.prm"),
                   detail::FormatKeyValueText(detail::kSplineMagic, detail::SplineSchema(), NominalSpline()));
  if (rc == TVNSVII::TVN_OK) rc = WriteText(folder / (id + "_prm.xml"), detail::FormatAdmFlyText(fly));
  return rc;
}

} // namespace tvntracker
