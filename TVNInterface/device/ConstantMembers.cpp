// Exported members kept for applications written against removed or unsupported functions:
// each answers its constant and touches nothing. Most removed members have a working twin on
// the controller service object.
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/Logger.h"

namespace TVNSVII {

// Removed (805), without a log.
int CTVNSVIIDevice::ADMVelComp(bool) { return TVN_ERR_FUNCTION_REMOVED; }
// The parameters are unnamed because they are not read: true and false get the same answer.
int CTVNSVIIDevice::AdmBirdbathCalibSwitch(bool) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::AdmFlyDisable(int) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::HoldPosSwitch(bool) { return TVN_ERR_FUNCTION_REMOVED; }
// The reference is not written, so the caller's variable keeps its old value; only the return code
// tells that no offset was delivered.
int CTVNSVIIDevice::getABCOffset(float&) { return TVN_ERR_FUNCTION_REMOVED; }
// The pointer is not dereferenced, so null gets the same 805 as a real buffer, and a real buffer
// stays unchanged.
int CTVNSVIIDevice::getADMDistParam(float*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getAdmUserParam(float*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getKelvaneRotationMatrix(double*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getKelvaneTransformMatrix(double*) { return TVN_ERR_FUNCTION_REMOVED; }
// The const belongs to the member's signature and, in C++, to its exported name; dropping it would
// break applications already linked against it.
int CTVNSVIIDevice::getQVCTolerance(float*) const { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getThermalCompStage(int&) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::setADMCalibFlag(bool) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::setKVMeasPoints(unsigned int) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::skipABCalibration(bool) { return TVN_ERR_FUNCTION_REMOVED; }
// The QVC members share this answer, from start through update and pick to result, so an
// application that checks codes stops at this first step.
int CTVNSVIIDevice::startQVC(int) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::updateADMDistParam(float*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::updateAdmUserParam(float*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::updateOnePointQVC(const float*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::updateQVC(const float*) { return TVN_ERR_FUNCTION_REMOVED; }
// No facade state is read, so the answer is the same before Connect, while connected and after
// DisConnect.
int CTVNSVIIDevice::AdmFlyPurge() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::QVCPick() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::SwitchToTckTune() { return TVN_ERR_FUNCTION_REMOVED; }
// Nothing is stopped here or in the other stop members of this group: sampling or a task that is
// running goes on.
int CTVNSVIIDevice::TrackerStopDataCollection() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::calKVTipOffset() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::call_InitADM() { return TVN_ERR_FUNCTION_REMOVED; }
// Returns at once without showing a window or taking the UI lock.
int CTVNSVIIDevice::openKVGlbDlg() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::openQLCalibDlg() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::parsePRMFile() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::pauseMeasure() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::startProbeScanFilter() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::stopDynaMeasure() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::stopProbeScanFilter() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::stopSigmaMeasure() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::uploadPRMFile() { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::SpiralSearch(float, float) { return TVN_ERR_FUNCTION_REMOVED; }
// The void* reference is left as the caller had it, in this overload and the four below; after 805
// it must not be taken for a handle.
int CTVNSVIIDevice::TrackerCapturingOperation(TCK_CAPTUREMODE, void*&) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getKVButtonStatus(const REALTIME_INFO&, TVN_KV_BUTTON_STATUS&) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getQVCResult(float*, float*) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::TrackerCapturingOperation(TCK_CAPTUREMODE, GDATCAP_TYPE*, TCKDATAMASK, uint32_t, int32_t,
                                              float, float, uint32_t, void*&) {
    return TVN_ERR_FUNCTION_REMOVED;
}
int CTVNSVIIDevice::TrackerCapturingOperation(TCK_CAPTUREMODE, GDATCAP_TYPE*, TCKDATAMASK, uint32_t, uint32_t,
                                              void*&) {
    return TVN_ERR_FUNCTION_REMOVED;
}
int CTVNSVIIDevice::TrackerCapturingOperation(TCK_CAPTUREMODE, GDATCAP_TYPE*, TCKDATAMASK, uint32_t, float,
                                              void*&) {
    return TVN_ERR_FUNCTION_REMOVED;
}
// Takes the same types as the uint32_t overload above, but with the data mask before the data
// pointer; the argument order alone selects it.
int CTVNSVIIDevice::TrackerCapturingOperation(TCK_CAPTUREMODE, TCKDATAMASK, GDATCAP_TYPE*, uint32_t, uint32_t,
                                              void*&) {
    return TVN_ERR_FUNCTION_REMOVED;
}
// None of the three button states is filled in, so a caller should initialise them before reading
// them.
int CTVNSVIIDevice::getHWButtonStatus(const REALTIME_INFO&, TVN_KV_BUTTON_STATUS&, TVN_KV_BUTTON_STATUS&,
                                      TVN_KV_BUTTON_STATUS&) {
    return TVN_ERR_FUNCTION_REMOVED;
}
int CTVNSVIIDevice::getNestReading(D_VECTOR3&, double&, double&, double&, bool&) { return TVN_ERR_FUNCTION_REMOVED; }
// The flags stay as they were: a loop that polls them without checking the return code would not
// see them change.
int CTVNSVIIDevice::getQVCStatus(int&, bool&, bool&) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::getSigmaMeasurement(D_VECTOR3&, bool&, bool&) { return TVN_ERR_FUNCTION_REMOVED; }
int CTVNSVIIDevice::nestReading(int, int, bool) { return TVN_ERR_FUNCTION_REMOVED; }

// Removed (805), logged.
#define TVN_LOGGED_CONSTANT(signature, value)             \
    signature {                                           \
        TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered."); \
        return value;                                     \
    }
// The whole signature is one macro argument: the commas in a parameter list such as getTipPos's
// lie inside parentheses and do not split it. The log entry is the one trace that such a call
// leaves.
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::ADMAutosetOn(), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::ADMAutosetOff(), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::getSize(), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::getTipPos(D_VECTOR3&, D_VECTOR3&, bool&), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::getTipPos(D_VECTOR3&, bool&), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::startExternalTrigger(uint32_t, void*&, int), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::stopKVMeasure(), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::stopKVScan(), TVN_ERR_FUNCTION_REMOVED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::stopQLScan(), TVN_ERR_FUNCTION_REMOVED)

// Not supported (816) and reserved (812).
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::KVInspect(), TVN_ERR_FEATURE_UNSUPPORTED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::setUniversalProbe(bool), TVN_ERR_FEATURE_UNSUPPORTED)
TVN_LOGGED_CONSTANT(unsigned int CTVNSVIIDevice::getScanLineDensity(), TVN_ERR_FEATURE_UNSUPPORTED)
TVN_LOGGED_CONSTANT(int CTVNSVIIDevice::getVirtualScanLinePoints(void*), TVN_ERR_RESERVED)
TVN_LOGGED_CONSTANT(bool CTVNSVIIDevice::StopScan(), true)
#undef TVN_LOGGED_CONSTANT

int CTVNSVIIDevice::EnableCameraMode(OSTREL_CAMERA_MODE, F_VECTOR4, TCK_CAPTUREMODE, void*) {
    // The camera mode is not changed, and the call is not logged.
    return TVN_ERR_FEATURE_UNSUPPORTED;
}
int CTVNSVIIDevice::KVMeasure(bool) { return TVN_ERR_FEATURE_UNSUPPORTED; }
int CTVNSVIIDevice::openCameraDlg(unsigned int) { return TVN_ERR_FEATURE_UNSUPPORTED; }
int CTVNSVIIDevice::openOrdellDlg(void*) { return TVN_ERR_FEATURE_UNSUPPORTED; }
int CTVNSVIIDevice::openKVOffsetDlg() { return TVN_ERR_FEATURE_UNSUPPORTED; }

// Fixed answers.
bool CTVNSVIIDevice::getNextQuarlData(QuarlData&) { return false; }
// False means no data, so a loop that reads until false ends at its first call. The pointer is not
// touched and may be null.
bool CTVNSVIIDevice::getNextQuarlData(QuarlData*) { return false; }
bool CTVNSVIIDevice::isButtonDownKV(const REALTIME_INFO&) { return false; }
// Agrees with ADMAutosetOn, which answers 805 and switches nothing on.
bool CTVNSVIIDevice::isAdmAutosetOn() { return false; }
// Says nothing about kHoldPositionAfterDisconnect, the feature that closeKernelLink consults
// before it idles the tracker and powers it off.
bool CTVNSVIIDevice::isHoldPosOn() { return false; }
// The reference parameters keep the caller's values; false is the whole answer.
bool CTVNSVIIDevice::AdmBBCalibration(bool&, bool, float&, int&, int) { return false; }
// True although no scan begins, and StopScan answers the same; getNextQuarlData still delivers
// nothing afterwards.
bool CTVNSVIIDevice::StartScan() { return true; }

// The density is dropped, not stored. getScanLineDensity returns its error code, 816, as an
// unsigned number, which must not be read as a density.
void CTVNSVIIDevice::setScanLineDensity(unsigned int) { TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered."); }
// Returns nothing and logs nothing, so a caller cannot tell that the switch had no effect;
// setADMCalibFlag at least answers 805.
void CTVNSVIIDevice::setADMCalibrationSwitch(bool) {}

}  // namespace TVNSVII
