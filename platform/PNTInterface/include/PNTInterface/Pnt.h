#pragma once
// CPnt: the maths of the tracking sensor, a target that turns its head to face the tracker's
// beam, with a PSD behind its head's lens and two tilt sensors in its body. The sampler hands it
// one raw record per sample and publishes the result.
//
// Sensor model of updatePNTData (angles in degrees; a raw value that is not finite counts as 0,
// so every result is finite and the same input always gives the same result). Each part of
// the calibration applies once its setter has been called; before that it is the identity.
//   - Head angles: encoder reading e of each axis minus the axis's encoder offset
//     (setEncoderOffset, rad) minus the axis's table error at e (setAzimuthComp,
//     setElevationComp: (index, error) pairs in degrees, interpolated linearly, the end errors
//     held beyond the ends).
//   - PSD offset: a reading r taken at gain g (setPSDParameters; a gain below 1 counts as 1) is
//     an offset of r / (g * kPsdCountsPerMm) mm from the lens axis, which sits kPsdFocalLengthMm
//     in front of the PSD: an angle of atan(offset / focal length), times the axis's scale
//     factor (setScaleFactors values 0 and 1; 0 or not finite counts as 1).
//   - Beam direction in the body (result azimuth, elevation): head angle plus PSD angle.
//   - Levels (result levelX, levelY, arc seconds): a tilt reading through its tilt table
//     (setLevelXComp, setLevelYComp: n raw points, rising or falling, and 4n cubic
//     coefficients; on interval i, from point x_i to x_i+1, the value is c[4i] + c[4i+1] d +
//     c[4i+2] d^2 + c[4i+3] d^3 with d = reading - x_i; beyond the ends the end intervals go
//     on, so the last four coefficients are not used), or the reading itself without a
//     table; minus the tilt offset.
//   - Attitude: pitch and roll are the tilts against gravity (levelX, levelY / 3600), the
//     tracker standing level; yaw is the azimuth of the beam seen from the sensor, back to the
//     tracker (tracker convention: azimuth 0 along +y, growing towards -x), minus the result
//     azimuth, in (-180, 180]. A sensor at the tracker's origin has beam azimuth 0. The body's
//     rotation is R = M * Rz(yaw) Rx(pitch) Ry(roll) * L with the machine matrix M and the
//     local matrix L (setMachineMatrix, setLocalMatrix; identity until set); with either set the
//     reported pitch, yaw, roll are those of R (R = Rz(yaw) Rx(pitch) Ry(roll)).
//   - Position (result x, y, z): the tracker's coordinates of the reflector plus R times the
//     known vector (setKnownVector, mm in the body frame): the sensor's reference point.
// The thermal factors, the QVC values, the level parameters and the mounting mode are kept for
// the dynamic model and read back by their getters; this model does not use them.
//
// The operations are virtual, so that tests can stand in a scripted sensor.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
    // The inverse, for the simulator: the raw record (encoders, tilts, the reflector's
    // position; PSD readings 0) whose result has this body attitude (pitch, yaw, roll in
    // degrees), beam elevation and reference point. 0.
    int rawFromPNTData(double pitch, double yaw, double roll, double elevation, const double* point,
                       PNT_RAWINFO& raw) const;
    // The body's rotation of the latest updatePNTData, 3 x 3 row by row (the identity before
    // the first). 20 for null.
    int ReadMatrix(double* m) const;

    // Calibration setters (their order in the sensor set-up does not matter). 0, or 20 for a
    // null array, a size other than 3 for the matrices, fewer than 2 points or more than
    // kMaxTablePoints for a table, a count below 0; a non-finite value counts as 0.
    static constexpr int kMaxTablePoints = 100000;
    int setEncoderOffset(float azimuth, float elevation);  // rad
    int setLocalMatrix(const double* m, int n);
    int setMachineMatrix(const double* m, int n);
    int setKnownVector(const double* three);
    int setTiltOffset(float x, float y);  // arc seconds
    int setThermalFactor(const float* four);
    int setScaleFactors(const float* values, int count);
    int setQVCParameters(const float* values, int count);
    int setLevel1Parameters(const float* values, int count);
    int setLevel2Parameters(const float* values, int count);
    int setMountMode(int mode);
    // values: the n raw points, then the three level limits; coefficients: 4n.
    int setLevelXComp(int n, const float* values, const double* coefficients);
    int setLevelYComp(int n, const float* values, const double* coefficients);
    // pairs: n (index, error) pairs, degrees.
    int setAzimuthComp(int n, const float* pairs);
    int setElevationComp(int n, const float* pairs);

    // What the setters stored (for the set-up's checks and the dialogs).
    struct Calibration {
        double encoderOffset[2] = {};  // rad
        double local[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, machine[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        bool matricesSet = false;
        double knownVector[3] = {};
        double tiltOffset[2] = {};
        float thermal[4] = {};
        std::vector<float> scale, qvc, level1, level2;
        int mountMode = 0;
        struct Tilt {
            std::vector<double> points, coefficients;
            float limits[3] = {};
        } tilt[2];
        std::vector<double> angleIndex[2], angleError[2];  // azimuth, elevation
    };
    Calibration calibration() const;

    // The reader of the sensor's calibration file; null after Destroy.
    PNTPrmReader* getPrmReader() { return m_prmReader.get(); }
    const PNTPrmReader* getPrmReader() const { return m_prmReader.get(); }

private:
    int setTilt(int axis, int n, const float* values, const double* coefficients);
    int setAngleTable(int axis, int n, const float* pairs);
    static int setValues(std::vector<float>& to, const float* values, int count);

    std::unique_ptr<PNTPrmReader> m_prmReader;
    int m_psdGain[2] = {1, 1};
    int m_psdSetting = 0;
    // The calibration is set while the sampler does not hold the sensor, and the latest
    // rotation is read by the facade: both are guarded by one lock.
    mutable std::mutex m_lock;
    Calibration m_calibration;
    double m_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
