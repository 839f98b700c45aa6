// The sampling loop's tracking-sensor steps: the sensor's raw record from the frame, the sensor
// model, its results in the candidate record, the range flags and the sensor's LED pair, and
// the spherical values of a measuring sensor in the published record.
#include <cmath>

#include "PNTInterface/Pnt.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "TvnUtility/coordinates.h"
#include "device/LedStateHolders.h"
#include "sampling/SamplingLoop.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {

constexpr double kFullTurn = 360.0;
constexpr int kSensorLedWarning = 3;  // LED code: level or elevation out of its range

bool Within(float value, const F_VECTOR2& limits) { return limits.v[0] < value && value < limits.v[1]; }

}  // namespace

void SamplingLoop::trackingSensor(const Accessory& accessory, int status) {
    CPnt& sensor = *accessory.pnt;
    const PNTPrmReader* reader = sensor.getPrmReader();
    const bool secondBlock = s_.m_kernel->IsSensorSecondBlock();
    fillSensorRaw(sensor, status, secondBlock);
    placeSensorAzimuth(reader);
    // An optical-reference sample says nothing about the sensor: the last result stands.
    if (!candidate_.opticalReference) sensor.updatePNTData(pntRaw_, pntResult_);
    sensorResultToCandidate();
    sensorRangeAndLed(accessory, reader);
    sensorRawValues(secondBlock);
}

void SamplingLoop::fillSensorRaw(CPnt& sensor, int status, bool secondBlock) {
    PNT_RAWINFO& raw = pntRaw_;
    if (!secondBlock) {
        raw.azimuth = frame_.pntAngle[1];
        raw.elevation = frame_.pntAngle[0];
        raw.tilt[0] = frame_.accessoryValue[0];
        raw.tilt[1] = frame_.accessoryValue[1];
        raw.status = uint32_t(int32_t(int16_t(frame_.accessoryStatus)));  // a signed word here
    } else {
        raw.azimuth = frame_.pntValueBlock[0];
        raw.elevation = frame_.pntValueBlock[1];
        raw.tilt[0] = float(frame_.pntAngleValue[0]);
        raw.tilt[1] = float(frame_.pntAngleValue[1]);
        raw.status = frame_.pntStatus;
        for (int i = 0; i < 3; ++i) raw.psd[i] = frame_.pntValueBlock[2 + i];
        sensor.setPSDParameters(frame_.pntPsdParameter[0], frame_.pntPsdParameter[1], frame_.pntParameter);
    }
    raw.trackerX = candidate_.x;
    raw.trackerY = candidate_.y;
    raw.trackerZ = candidate_.z;
    raw.distanceError = candidate_.laserDistanceError;
    raw.timeStamp = candidate_.timeStamp;
    raw.radialSpeed = candidate_.speed;
    raw.targetStatus = uint32_t(status);
    raw.sensorValue = frame_.pntValue;
}

void SamplingLoop::placeSensorAzimuth(const PNTPrmReader* reader) {
    // Without a loaded calibration there is no table range to place the reading into.
    float lo = 0.0f, hi = 0.0f;
    if (!reader || reader->getAzimuthTableRange(lo, hi) != 0) return;
    const double value = pntRaw_.azimuth;
    if (!std::isfinite(value) || (value >= lo && value <= hi)) return;
    pntRaw_.azimuth = float(value - std::floor((value - lo) / kFullTurn) * kFullTurn);
}

void SamplingLoop::sensorResultToCandidate() {
    const PNT_INFO& result = pntResult_;
    candidate_.status = uint16_t(pntRaw_.status);
    candidate_.finalPitch = -double(result.pitch);
    candidate_.finalYaw = result.yaw;
    candidate_.finalRoll = -double(result.roll);
    // A sensor mounted facing down rolls about 180 degrees: keep its roll on one side of the turn.
    if (candidate_.finalRoll < 0.0 && isFeatureEnabled(kDownDirectionPnt)) candidate_.finalRoll += kFullTurn;
    candidate_.pntValue = pntRaw_.sensorValue;
    candidate_.accessoryValue[2] = result.azimuth;
    candidate_.accessoryValue[3] = result.elevation;
    candidate_.accessoryValue[0] = result.levelX;
    candidate_.accessoryValue[1] = result.levelY;
    candidate_.triggerTracker = frame_.pntTriggerCounter;
    if (candidate_.status == kSensorMeasuring) {
        candidate_.x = result.x;
        candidate_.y = result.y;
        candidate_.z = result.z;
    }
}

void SamplingLoop::sensorRangeAndLed(const Accessory& accessory, const PNTPrmReader* reader) {
    candidate_.pntFirstAngleOutOfRange = Within(candidate_.accessoryValue[0], accessory.pntLimits[0]) ? 0 : 1;
    candidate_.pntSecondAngleOutOfRange = Within(candidate_.accessoryValue[1], accessory.pntLimits[1]) ? 0 : 1;
    // Limits that cannot be read leave the last ones read (or the initial ones) in force.
    if (reader) reader->getAngleLimits(pntAngleLimits_);
    const float elevation = candidate_.accessoryValue[3];
    const bool levelsOut = candidate_.pntFirstAngleOutOfRange && candidate_.pntSecondAngleOutOfRange;
    const bool elevationOut = elevation < pntAngleLimits_[2] || elevation > pntAngleLimits_[3];
    const int code = levelsOut || elevationOut ? kSensorLedWarning : 0;
    if (candidate_.status == kSensorMeasuring)
        s_.m_led->setAccLEDPair(ACC_LEDSTATUS(1), ACC_LEDSTATUS(code));
    else
        s_.m_led->setAccLEDPair(ACC_LED_OFF, ACC_LEDSTATUS(1));
}

void SamplingLoop::sensorRawValues(bool secondBlock) {
    if (secondBlock) {
        candidate_.accessoryRaw[0] = frame_.pntPsdParameter[0];
        candidate_.accessoryRaw[1] = frame_.pntPsdParameter[1];
        candidate_.accessoryRaw[2] = frame_.pntParameter;
    } else {
        candidate_.accessoryRaw[0] = std::trunc(double(frame_.probeCamera[0]));
        candidate_.accessoryRaw[1] = std::trunc(double(frame_.probeCamera[1]));
        candidate_.accessoryRaw[2] = 0.0;
    }
}

void SamplingLoop::sensorSpherical(REALTIME_INFO& published) const {
    double xyz[3] = {published.x, published.y, published.z};
    // At the origin, or with a coordinate that is not a number, the model's values stay.
    if (ConvertCartesianToSphericalCoordinates(xyz) != TVNU_OK) return;
    published.trackerAz = float(xyz[0]);
    published.trackerEl = float(xyz[1]);
    published.laserDistance = float(xyz[2]);
}

}  // namespace TVNSVII
