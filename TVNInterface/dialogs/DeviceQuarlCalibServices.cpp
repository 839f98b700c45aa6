/*
 * Connects a calibration dialog to the device for measuring and scanning, and to the calibration
 * library for solving. Most measuring calls go straight to the device, which must not be null,
 * since neither the factory nor the class tests it. Both kinds of solve pass through admitSolve,
 * which refuses them once cancelCalibration has been called. The library's cancel flag is reached
 * through free functions and outlives this object, so the destructor clears it again after a
 * cancel.
 */
#include <atomic>

#include "QuarlUtils/SphereFit.h"
#include "RondelCalibration/RondelCalibration.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "dialogs/DeviceDialogAccess.h"
#include "dialogs/QuarlCalibServices.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

namespace {

class FromDevice final : public QuarlCalibServices {
public:
    explicit FromDevice(CTVNSVIIDevice* device) : device_(device), controller_(device) {}

    int getAccID(int& id) override { return device_->getAccID(id); }
    int startDynaDisMeasure(float step) override { return device_->startDynaDisMeasure(step, false); }
    bool getMeasurement(D_VECTOR3& point) override { return device_->getMeasurement(point); }
    int getRTData(REALTIME_INFO& record) override { return device_->getRTData(record); }
    int stopMeasure() override { return device_->stopMeasure(); }
    int ADMAutoSet(bool on) override { return device_->ADMAutoSet(on); }
    int QLScan() override { return device_->QLScan(false, nullptr, nullptr); }
    bool isScanning() override { return device_->isScanning(); }
    bool getNextQuarlData(QuarlData& line) override { return controller_.getNextQuarlData(&line); }  // taken, not copied
    int getCurrentTask() override { return device_->getCurrentTask(); }
    int getKVButtonStatus(const REALTIME_INFO& record, TVN_KV_BUTTON_STATUS& button) override {
        // The device reports three button states, but the dialog's interface has room for the
        // first alone; the other two are dropped.
        TVN_KV_BUTTON_STATUS second = KV_BUTTON_NONE, third = KV_BUTTON_NONE;
        return device_->getKVButtonStatus(record, button, second, third);
    }
    bool isProbeTracked(const REALTIME_INFO& record) override {
        CTaskManager* tasks = DeviceDialogAccess::taskManager(*device_);
        return tasks && tasks->isProbeTracked(record);
    }
    int startSigmaMeasure(uint32_t count, int kind) override {
        // Forgets the event of an earlier measurement, so the test below can't mistake it for one
        // supplied by this start.
        event_ = nullptr;
        const int code = device_->startSigmaMeasure(count, event_, kind, false);
        // A nonzero code is passed on unchanged. A code of 0 counts as success only if the device
        // also supplied an event; 0 with a null event becomes TVN_ERR_NOT_INITIALIZED.
        return code ? code : event_ ? TVN_OK : TVN_ERR_NOT_INITIALIZED;
    }
    int TrackerCommandTrigger() override { return device_->TrackerCommandTrigger(); }
    int getSigmaMeasurement(D_VECTOR3& position, bool& done) override {
        bool valid = false;
        double mean = 0.0, max = 0.0, rms = 0.0;
        // Cleared first so that a call which returns early with an error can't leave the caller's
        // earlier true in place.
        done = false;
        return device_->getSigmaMeasurement(position, done, valid, mean, max, rms);
    }
    // Only drops the pointer; the event itself is neither reset nor closed.
    void resetSigmaEvent() override { event_ = nullptr; }
    void DisplayTVNErrorMessage(int code) override { device_->DisplayTVNErrorMessage(code); }

    bool sphereCenterFromPoints(std::span<const GeometryLib::Point3D> points, double diameter,
                                GeometryLib::Point3D& first, GeometryLib::Point3D& second) override {
        // Needed by the fit's signature; the radius isn't handed on to the caller.
        double radius = 0.0;
        return QuarlUtils::sphereCenterfromPts(points, diameter, first, second, radius);
    }
    GeometryLib::Point3D trackerToProbe(const float position[3], const float rotation[9],
                                        const float translation[3]) override {
        return QuarlUtils::trackerToProbe(position, rotation, translation);
    }

    // A cancel holds until this dialog's services end: a solve started after it is refused too.
    bool calibrate(const std::string& planeOutput, int id, double matrix[16]) override {
        // A refused solve returns false before the library is entered, leaving matrix unwritten.
        if (!admitSolve()) return false;
        return fnRondelCalibration(planeOutput.c_str(), id, matrix);
    }
    bool calibratePro(const data_file_description* records, int count, int id, double matrix[16],
                      double std[10]) override {
        if (!admitSolve()) return false;
        return fnRondelCalibrationPro(records, count, id, matrix, std);
    }
    int calibrationProgress() override { return fnRondelCalibProgress(); }
    int calibrationResult() override { return fnRondelCalibResult(); }
    void cancelCalibration() override {
        // Two flags are set because they act at different points: this one turns away later
        // solves, the library's one addresses a solve already running.
        cancelled_ = true;
        fnRondelCalibCancel(true);
    }
    ~FromDevice() override {
        if (cancelled_) fnRondelCalibCancel(false);  // the next dialog's solves run again
    }

private:
    CTVNSVIIDevice* device_;
    CDevController controller_;
    // Not owned here; it is tested against null and never waited on.
    void* event_ = nullptr;
    // Atomic, so a cancel can be issued from a different thread than the one starting a solve.
    std::atomic<bool> cancelled_{false};

    // Clears the library's cancel flag before each admitted solve, so one left set elsewhere
    // doesn't affect it. After a cancel here it returns false and leaves that flag set.
    bool admitSolve() {
        if (cancelled_) return false;
        fnRondelCalibCancel(false);
        return true;
    }
};

}  // namespace

std::unique_ptr<QuarlCalibServices> DeviceQuarlCalibServices(CTVNSVIIDevice* device) {
    return std::make_unique<FromDevice>(device);
}

}  // namespace TVNSVII
