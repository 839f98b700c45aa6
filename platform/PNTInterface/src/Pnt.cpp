#include "PNTInterface/Pnt.h"

#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kArcSecondsPerDegree = 3600.0;

double Finite(float value) { return std::isfinite(value) ? double(value) : 0.0; }

double PsdAngle(float reading, int gain) {
    const double offsetMm = Finite(reading) / ((gain < 1 ? 1.0 : double(gain)) * CPnt::kPsdCountsPerMm);
    return std::atan(offsetMm / CPnt::kPsdFocalLengthMm) * kDegreesPerRadian;
}

// Into (-180, 180].
double Wrap180(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0) r -= 360.0;
    else if (r <= -180.0) r += 360.0;
    return r;
}

}  // namespace

CPnt::CPnt() : m_prmReader(std::make_unique<PNTPrmReader>()) {}

CPnt::~CPnt() = default;

void CPnt::Destroy() {
    m_prmReader.reset();
    m_psdGain[0] = m_psdGain[1] = 1;
    m_psdSetting = 0;
}

int CPnt::setPSDParameters(int gainX, int gainY, int setting) {
    m_psdGain[0] = gainX;
    m_psdGain[1] = gainY;
    m_psdSetting = setting;
    return 0;
}

int CPnt::updatePNTData(const PNT_RAWINFO& raw, PNT_INFO& result) {
    const double azimuth = Finite(raw.azimuth) + PsdAngle(raw.psd[0], m_psdGain[0]);
    const double elevation = Finite(raw.elevation) + PsdAngle(raw.psd[1], m_psdGain[1]);
    const double levelX = Finite(raw.tilt[0]), levelY = Finite(raw.tilt[1]);
    const double x = Finite(raw.trackerX), y = Finite(raw.trackerY), z = Finite(raw.trackerZ);

    // Seen from the sensor, the tracker lies at -(x, y, z).
    const double beamAzimuth = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(x, -y) * kDegreesPerRadian;

    result.azimuth = float(azimuth);
    result.elevation = float(elevation);
    result.levelX = float(levelX);
    result.levelY = float(levelY);
    result.pitch = float(levelX / kArcSecondsPerDegree);
    result.roll = float(levelY / kArcSecondsPerDegree);
    result.yaw = float(Wrap180(beamAzimuth - azimuth));
    result.x = float(x);
    result.y = float(y);
    result.z = float(z);
    return 0;
}
