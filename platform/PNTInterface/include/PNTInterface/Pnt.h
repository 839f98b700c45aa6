#pragma once
// CPnt: the maths of the tracking sensor, a target that turns its head to face the tracker's
// beam, with a PSD behind its head's lens and two tilt sensors in its body. The sampler hands it
// one raw record per sample and publishes the result.
//
// Sensor model of updatePNTData (angles in degrees; a raw value that is not finite counts as 0,
// so every result is finite and the same input always gives the same result):
//   - PSD offset: a reading r taken at gain g (setPSDParameters; a gain below 1 counts as 1) is
//     an offset of r / (g * kPsdCountsPerMm) mm from the lens axis, which sits kPsdFocalLengthMm
//     in front of the PSD: an angle of atan(offset / focal length).
//   - Beam direction in the body (result azimuth, elevation): the head's encoder angle plus the
//     PSD angle of the same axis (x for azimuth, y for elevation).
//   - Levels (result levelX, levelY): the tilt readings, arc seconds, unchanged.
//   - Attitude: pitch and roll are the tilts against gravity (levelX, levelY / 3600), the
//     tracker standing level; yaw is the azimuth of the beam seen from the sensor, back to the
//     tracker (tracker convention: azimuth 0 along +y, growing towards -x), minus the result
//     azimuth, in (-180, 180]. A sensor at the tracker's origin has beam azimuth 0.
//   - Position (result x, y, z): the tracker's coordinates of the reflector, which is the
//     sensor's reference point until a calibration names an offset.
//
// The operations are virtual, so that tests can stand in a scripted sensor.
#include <cstdint>
#include <memory>

#include "PNTInterface/PNTPrmReader.h"
#include "PNTInterface/PntRecords.h"

class CPnt {
public:
    static constexpr double kPsdCountsPerMm = 1000.0;
    static constexpr double kPsdFocalLengthMm = 50.0;

    CPnt();
    virtual ~CPnt();
    CPnt(const CPnt&) = delete;
    CPnt& operator=(const CPnt&) = delete;

    // Releases what the sensor holds, its calibration reader among it (getPrmReader is null
    // afterwards). The owner calls it before deleting the object; a second call does nothing.
    virtual void Destroy();

    // Gains of the PSD's x and y channels and the kernel's PSD setting word, as the sensor
    // reports them; they apply from the next updatePNTData. Answers 0.
    virtual int setPSDParameters(int gainX, int gainY, int setting);
    // One sample through the sensor model above. Answers 0.
    virtual int updatePNTData(const PNT_RAWINFO& raw, PNT_INFO& result);

    // The reader of the sensor's calibration file; null after Destroy.
    PNTPrmReader* getPrmReader() { return m_prmReader.get(); }
    const PNTPrmReader* getPrmReader() const { return m_prmReader.get(); }

private:
    std::unique_ptr<PNTPrmReader> m_prmReader;
    int m_psdGain[2] = {1, 1};
    int m_psdSetting = 0;
};
