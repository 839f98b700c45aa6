#pragma once
// What the scanner calibration dialog drives: the device's measurements and scanner scan, the
// scanner utility library's sphere fit and frame change, and the calibration solver. The
// library serves it from the device; tests give a scripted one. Sounds and message boxes go
// through win32's UI service, time through its clock.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "GeometryLib/Point3D.h"
#include "RondelCalibration/RondelCalibration.h"
#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNScanRecords.h"
#include "TVNSVII/TVNVectors.h"

namespace TVNSVII {

class CTVNSVIIDevice;

class QuarlCalibServices {
public:
    virtual ~QuarlCalibServices() = default;
    // Device (0 or the error code).
    virtual int getAccID(int& id) = 0;
    virtual int startDynaDisMeasure(float step) = 0;
    virtual bool getMeasurement(D_VECTOR3& point) = 0;  // true with a new point
    virtual int getRTData(REALTIME_INFO& record) = 0;
    virtual int stopMeasure() = 0;
    virtual int ADMAutoSet(bool on) = 0;
    virtual int QLScan() = 0;  // no question, no callback
    virtual bool isScanning() = 0;
    virtual bool getNextQuarlData(QuarlData& line) = 0;  // the oldest line, removed
    virtual int getCurrentTask() = 0;
    virtual int getKVButtonStatus(const REALTIME_INFO& record, TVN_KV_BUTTON_STATUS& button) = 0;
    virtual bool isProbeTracked(const REALTIME_INFO& record) = 0;
    // A sigma measurement of `count` samples; 0 only when its completion event exists.
    virtual int startSigmaMeasure(uint32_t count, int kind) = 0;
    virtual int TrackerCommandTrigger() = 0;
    virtual int getSigmaMeasurement(D_VECTOR3& position, bool& done) = 0;
    virtual void resetSigmaEvent() = 0;
    virtual void DisplayTVNErrorMessage(int code) = 0;
    // Scanner utility library: the two candidate centres of a sphere of `diameter` through the
    // points; the SMR position in the probe frame of a line's pose.
    virtual bool sphereCenterFromPoints(std::span<const GeometryLib::Point3D> points, double diameter,
                                        GeometryLib::Point3D& first, GeometryLib::Point3D& second) = 0;
    virtual GeometryLib::Point3D trackerToProbe(const float position[3], const float rotation[9],
                                                const float translation[3]) = 0;
    // Calibration solver.
    virtual bool calibrate(const std::string& planeOutput, int id, double matrix[16]) = 0;
    virtual bool calibratePro(const data_file_description* records, int count, int id, double matrix[16],
                              double std[10]) = 0;
    virtual int calibrationProgress() = 0;  // percent
    virtual int calibrationResult() = 0;    // QUARL_CALIB_RESULT
    virtual void cancelCalibration() = 0;   // the running solve ends soon
};

std::unique_ptr<QuarlCalibServices> DeviceQuarlCalibServices(CTVNSVIIDevice* device);

}  // namespace TVNSVII
