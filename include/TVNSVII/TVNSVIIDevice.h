#pragma once
// The device facade: the object through which an application drives one tracker.
//
// Lifecycle: Connect identifies the tracker, fetches its files, creates and wires every object
// (Initialization), opens the kernel link, starts the threads and posts the connect task. The
// outcome of that task reaches the application's callback: on failure one record
// {36, 1, 0, code, 0, 0, 0, 0, 0}, delivered by the attempt's monitor thread after the teardown.
// DisConnect tears everything down in a fixed order; the facade can connect again afterwards.
//
// Callbacks and their threads:
// - The Connect callback gets every TaskCompletionRecord: task ends and probe-button events on
//   the library's task thread, the failure of a connection attempt on that attempt's monitor
//   thread. It is called outside the facade's locks and may call any member, DisConnect
//   included (the task thread then ends after the callback returns).
// - The real-time callback (SetRealTimeDataCallBack) runs on the sampling thread once per
//   sample, with the REALTIME_INFO of that sample. It must return quickly: the next sample
//   waits for it, and a slow callback loses samples. It may call the getters; it must not call
//   DisConnect, Destroy or the destructor, which wait for the sampling thread to end and so
//   would wait for the callback itself (the call does not return).
// - The autoDetect callback runs once on the chooser's detection thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TVNSVII/RealTimeRecords.h"
#include "TVNSVII/TVNSVIIExport.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "TVNSVII/TaskCompletionRecord.h"

namespace win32 {
class CriticalSection;
class Event;
}  // namespace win32

class S_SIXDTRACKER;
class CFTPManager;
class CPrmManager;
class CTvnKV;
class CQuarl3Client;
class CPnt;
class ProbePrmReader;

namespace TVNSVII {

struct QuarlData;     // scan record of the removed scan members
struct ScanLine;      // a placed scan line (TVNScanRecords.h)

class CDataSampler;
class CTaskManager;
class CDataCollection;
class CAttAngle;
class CProbeWirelessStrength;
class LedStateHolder;
class ProbeLedStateHolder;
class ChooserLibrary;

class TVNSVII_API CTVNSVIIDevice {
public:
    // Sets the defaults and raises the timer resolution to 2 ms for the facade's lifetime.
    CTVNSVIIDevice();
    // Disconnects first.
    virtual ~CTVNSVIIDevice();

    // A facade owns its lock and, once connected, its tracker objects: a copy would share them.
    CTVNSVIIDevice(const CTVNSVIIDevice&) = delete;
    CTVNSVIIDevice& operator=(const CTVNSVIIDevice&) = delete;

    // Connection lifecycle.

    // folder: the parameter folder (null or empty: the executable's folder). interfaceFlag: 0
    // the Kalvid/V7 interface, 1 the Sorvex interface. ip: the tracker's dotted address (null:
    // the IP chooser picks one). TVN_OK when the connect task was posted;
    // TVN_ERR_CONNECTION_ONGOING while an attempt is under way, TVN_ERR_PARAMETER_OUT_OF_RANGE
    // for a null callback, TVN_ERR_ALREADY_CONNECTED when already connected,
    // TVN_ERR_CANNOT_CONNECT when the monitor cannot start, or the code of the failed
    // initialisation (then also reported to the callback).
    int Connect(const wchar_t* folder, int interfaceFlag, ApplicationCallback callback, void* context,
                const wchar_t* ip);
    // Always 0; harmless on a facade that is not connected and when repeated. Clears the
    // real-time callback.
    int DisConnect();
    // Deletes the owned objects (their threads stopped first).
    void Destroy();
    bool IsConnected();
    bool IsKelvane3() const;

    // TVN_ERR_PARAMETER_OUT_OF_RANGE for null (the previous callback stays), else TVN_OK.
    // Called again before each Connect. The callback runs on the sampling thread (see above).
    int SetRealTimeDataCallBack(ApplicationCallback callback);
    // The folder of the IP chooser library; null or empty: the loader's search path.
    void SetDIDllDirectory(const wchar_t* directory);
    // Starts the chooser's detection; it reports through callback, on the detection thread.
    // TVN_OK, or TVN_ERR_CONNECTION_CANCELLED when the chooser library or its entry is missing
    // or the detection did not start.
    int autoDetect(double value, ApplicationCallback callback, void* context);

    // Error texts.

    // Shows the code's text in a modal message box captioned "TVN Error Message" (nothing for 0).
    void DisplayTVNErrorMessage(int code);
    // Writes "TVN Error Message: " and the code's text into buffer, which must hold at least
    // 168 characters; true when the code has a text, else the text reads
    // "TVN Error Message: Invalid error code(#<code>)" and the answer is false.
    bool getTVNErrorMessage(wchar_t* buffer, int code);
    // The same, never writing more than capacity characters (terminator included): a longer
    // text is cut. False, writing nothing, for a null buffer or a capacity below 1.
    bool getTVNErrorMessage(wchar_t* buffer, int capacity, int code);

    // Motion, mode and search commands. Each logs its entry, answers TVN_ERR_NOT_INITIALIZED
    // without a task manager, runs its precondition tests and posts its task; the first failing
    // test decides. The task's outcome reaches the Connect callback later. Posting answers TVN_OK,
    // TVN_ERR_TASK_RUNNING while another task runs, TVN_ERR_CALIBRATION_ONGOING while an
    // accessory calibration runs. Tests: TVN_ERR_NOT_READY while the latest real-time record is
    // not ready (optical-reference trend both 0, or the not-ready flag), TVN_ERR_NOT_HOMED while
    // the tracker is not homed.

    // ADM auto-set on or off: 310 without a kernel, else 0.
    int ADMAutoSet(bool on);
    int ADMReset();          // task 8
    int AccSearch();         // task 10
    int IndexSearch();       // task 24
    int PowerEnable();       // task 22
    int PowerDisable();      // task 23
    int SwitchToIdle();      // task 18
    int SwitchToPosition();  // task 19
    int SwitchToTrack();     // task 20
    int BKSightChecking();   // 360, 819; task 16
    int BKSightOperation();  // 360 (trend only), 819; task 15
    // Home on the nest of home position 0..2 (20 for any other): stops a running probe scan,
    // 360, hands the position's ADM linear coefficient to the sampler, optical switch mode 2;
    // task 3. The position stays the home mode even when the post is refused.
    int Home(int position);
    int JogBy(TARGET_JOG& step);            // task 4
    // Sets byte 13 (calibratedMove) of the caller's record to 1, then task 5.
    int JogTo(TARGET_EXTENDED& target);
    int PntJogBy(TARGET_JOG& step);         // 552 without a tracking sensor; task 26
    int PntJogTo(TARGET_EXTENDED& target);  // 552 without a tracking sensor; task 27
    int PointTo(STARGET_Cartesian& target);  // 360, 819; task 6
    int PointTo(TARGET_CARTESIAN& target);   // 552, 360, 819; task 27 with a Cartesian target
    int RemoteHome(const RESET_CARTESIAN& target);  // 360; task 14 (no homed test)
    int VirtualLevel(bool apply);                   // 360; task 11 (no homed test)
    // 819 first; 473 unless first > 0, second > 0 and 9.99 <= third <= 121.0; a first value of
    // 200 or more is taken in thousandths and divided by 1000. Task 9.
    int TargetSearch(float first, float second, float third);
    // 0 without an open kernel link; 1 without a task manager; optical switch mode 1, thermal
    // compensation off, then the task manager's abort: 0, or 361 when nothing runs.
    int AbortTask();
    // The outcome of the last task: its result code and whether it was aborted. False without
    // a task manager.
    bool IsTaskSuccessful(int& result, bool& aborted);
    // 1 without a task manager; the task manager's camera-mode refusal (360, 808); else 0.
    int EnableCameraMode(bool on);
    // Optical switch modes 1, 0 and 3; 1 without a kernel, else 0 (a refusal is only logged).
    int EnableOpticalReferencing();
    int DisableOpticalReferencing();
    int ForceOpticalReferencing();
    // angles: the level angles about x, y and z (rad); null passes `second` as false. 1 without
    // a task manager.
    int applyVirtualLevel(bool apply, bool second, double* angles);

    // Accessory set-up. setModel is what the accessory search calls (on the task thread) with
    // the detected model: it records the model and the accessory id, loads the accessory's
    // calibration (asking the user once for a missing file), and hands the accessory to the
    // sampler and the task manager. 1 without a task manager; 357 when the kernel gives no
    // accessory id; 10 when the probe objects are missing; else the set-up's code. After a
    // failure the model is 320 and no accessory flag is set.
    int setModel(TVNDEVICE_MODEL model);
    // Pressure (mm Hg, 580 < p < 800), temperature (Celsius, 5 < t < 45), humidity (percent,
    // 1 < h < 100), each bound refused and a NaN taken as below its range: 381..386. The
    // sampler's environment period := periodMs clamped to 500..20000. Automatic: the tracker's
    // own sensors (the three values are not used). 1 unless connected; 357 when the kernel
    // refuses 30 times.
    int setEnvironment(float pressure, float temperature, float humidity, bool automatic,
                       uint32_t periodMs) const;
    int setLEDState(unsigned int state);  // 1 without a task manager; states 1..4
    // 1 without the sampler; the sampler's result (310 without a tracker model).
    int setSMRADMOffset(float offset);
    // 515 without a task manager; the distance is clamped to 0..1000 there. 0.
    int setProbingDynamicDistance(double distance);
    // The accessory windows. The windows come with the accessory dialogs: where one would
    // open, these answer 6 ("not supported") after their checks.
    int displayAttitudes();            // 515 without a set-up probe
    static void CloseAttDlg(void* device);  // the attitude window's close callback
    int openAccOffsetDlg();            // 515, 359 while a task runs, 706 probe not ready
    int openProbeWirelessStrengthDialog(void* parent);  // 1, 515
    // Does nothing: the controller service object's twin sets the ADM calibration switch.
    void setADMCalibrationSwitch(bool on);

    // Members kept for callers of removed or unsupported functions: 805 removed, 816 not
    // supported, 812 reserved. They touch nothing.
    int ADMVelComp(bool on);
    int AdmBirdbathCalibSwitch(bool on);
    int AdmFlyDisable(int value);
    int HoldPosSwitch(bool on);
    int getABCOffset(float& offset);
    int getADMDistParam(float* values);
    int getAdmUserParam(float* values);
    int getKelvaneRotationMatrix(double* matrix);
    int getKelvaneTransformMatrix(double* matrix);
    int getQVCTolerance(float* values) const;
    int getThermalCompStage(int& stage);
    int setADMCalibFlag(bool on);
    int setKVMeasPoints(unsigned int points);
    int skipABCalibration(bool on);
    int startQVC(int kind);
    int updateADMDistParam(float* values);
    int updateAdmUserParam(float* values);
    int updateOnePointQVC(const float* values);
    int updateQVC(const float* values);
    int AdmFlyPurge();
    int QVCPick();
    int SwitchToTckTune();
    int TrackerStopDataCollection();
    int calKVTipOffset();
    int call_InitADM();
    int openKVGlbDlg();
    int openQLCalibDlg();
    int parsePRMFile();
    int pauseMeasure();
    int startProbeScanFilter();
    int stopDynaMeasure();
    int stopProbeScanFilter();
    int stopSigmaMeasure();
    int uploadPRMFile();
    int SpiralSearch(float first, float second);
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, void*& data);
    int getKVButtonStatus(const REALTIME_INFO& record, TVN_KV_BUTTON_STATUS& button);
    int getQVCResult(float* results, float* repeatability);
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* capture, TCKDATAMASK mask,
                                  uint32_t first, int32_t second, float third, float fourth, uint32_t fifth,
                                  void*& data);
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* capture, TCKDATAMASK mask,
                                  uint32_t first, uint32_t second, void*& data);
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* capture, TCKDATAMASK mask,
                                  uint32_t first, float second, void*& data);
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, TCKDATAMASK mask, GDATCAP_TYPE* capture,
                                  uint32_t first, uint32_t second, void*& data);
    int getHWButtonStatus(const REALTIME_INFO& record, TVN_KV_BUTTON_STATUS& first,
                          TVN_KV_BUTTON_STATUS& second, TVN_KV_BUTTON_STATUS& third);
    int getNestReading(D_VECTOR3& position, double& first, double& second, double& third, bool& fresh);
    int getQVCStatus(int& step, bool& status, bool& waiting);
    int getSigmaMeasurement(D_VECTOR3& sigma, bool& first, bool& second);
    int nestReading(int count, int kind, bool flag);
    int ADMAutosetOn();
    int ADMAutosetOff();
    int getSize();
    int getTipPos(D_VECTOR3& tip, D_VECTOR3& second, bool& fresh);
    int getTipPos(D_VECTOR3& tip, bool& fresh);
    int startExternalTrigger(uint32_t interval, void*& data, int kind);
    int stopKVMeasure();
    int stopKVScan();
    int stopQLScan();
    int EnableCameraMode(OSTREL_CAMERA_MODE mode, F_VECTOR4 window, TCK_CAPTUREMODE capture, void* window2);
    int KVMeasure(bool on);
    int openCameraDlg(unsigned int kind);
    int openOrdellDlg(void* parent);
    int openKVOffsetDlg();
    int KVInspect();
    int setUniversalProbe(bool on);
    unsigned int getScanLineDensity();
    int getVirtualScanLinePoints(void* points);
    bool getNextQuarlData(QuarlData& data);
    bool getNextQuarlData(QuarlData* data);
    bool isButtonDownKV(const REALTIME_INFO& record);
    bool isAdmAutosetOn();
    bool isHoldPosOn();
    bool AdmBBCalibration(bool& done, bool abort, float& offset, int& result, int position);
    bool StartScan();
    bool StopScan();
    void setScanLineDensity(unsigned int density);

    // Measurements: the data collection's starters, run on the caller's thread. Each starter
    // ends the measurement that runs before it starts its own and leaves the optical switch in
    // mode 0. Members needing the data collection or the task manager answer 1 without them;
    // 45 while the nest-reading task runs, or when `ask` is true, a background accessory
    // measure or scan runs and the user does not answer Yes; 360 when the latest record is not
    // ready; 819 while the tracker is not homed.

    int startDynaDisMeasure(float step, bool ask);     // points per distance step (20 if negative)
    int startDynaTempMeasure(int value, bool ask);     // points per time interval (20 if negative)
    int startRateFilterMeasure(int value, bool ask);   // 473 above 5000; 20 if negative
    // Mean and spread of `count` (1..10000, else 473) samples after TrackerCommandTrigger;
    // kind 1..5 (else 40) is the rate filter's. `event` receives the completion event.
    int startSigmaMeasure(uint32_t count, void*& event, int kind, bool ask);
    int startPNTDynamicMeasurement();  // 552 without a tracking sensor
    // The general capture into the caller's buffer: a and b the two float parameters, c the
    // count, d the rate, period or interval, e the pointer parameter (mode 4, 5).
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, float a,
                                  float b, uint32_t c, uint32_t d, int32_t e, void*& event);
    int TrackerCommandTrigger();  // starts the prepared collection
    int stopMeasure();            // 489 while a controller capture still runs
    // The oldest point of the dynamic and rate-filter measurements; false when none waits or
    // there is no data collection (the output then unchanged).
    bool getMeasurement(D_VECTOR4& point);
    bool getRateFilterMeasurement(D_VECTOR4& point);
    bool getMeasurement(D_VECTOR3& point);
    // The sigma result, read once: 0, 580 not finished, 581 no valid data (outputs zeroed).
    int getSigmaMeasurement(D_VECTOR3& position, bool& done, bool& valid, double& mean, double& max, double& rms);
    int getSigmaMeasurement(D_VECTOR3& position, bool& done, bool& valid, double& mean, double& max, double& rms,
                            D_VECTOR3& angles, bool& accessoryValid);
    int getPNTDynamicMeasurement(D_VECTOR8& record);  // 583 when none waits
    int TrackerFIFOinformation(FIFO_INFO& info);
    // Bird-bath (home nest) calibration: rewrites the tracker's parameter file and sends it to
    // the controller. 805 unless a CDevController enabled the update.
    int updateBirdBathCalib(float value, int position);
    int updateBirdBathCalibTemp(float value, int position);

    // Getters. Text outputs are the caller's wide buffers. The forms without a capacity assume
    // the capacity named at each (terminator included); the forms with one never write more
    // than `capacity` characters, cutting a longer text (20 for a null buffer or a capacity
    // below 1). "Linked": the kernel link is open and the sampler, task manager and kernel
    // exist; such getters answer 1 otherwise.

    // The latest record with the facade's fix-ups (ADM distance as laser distance on device
    // types 10..19, probe bytes 272..307 cleared unless a QL3/NX2 probe, byte 396 := the
    // active stylus index). 1 without the sampler or task manager; 26 before the first sample.
    int getRTData(REALTIME_INFO& rt);
    int getCurrentTask();  // 1 unless linked to a task manager; else the task code
    int getTaskStatus(int& step, int& steps);
    int getModel(TVNDEVICE_MODEL& model);
    int getAccID(int& id);
    int getAccSerialNumber(int& number);
    int getTrackerID(int& id);
    int getTrackerIP(unsigned char* ip);  // four bytes, first byte first; 20 for null
    // The controller's device string (64 characters); "None" and 1 before connection.
    int getDeviceString(wchar_t* text);
    int getDeviceString(wchar_t* text, int capacity);
    // Name (16 characters) and type of the tracker; "None", 1000 and result 1 before connection.
    int getTrackerType(wchar_t* name, TRACKER_TYPE& type);
    int getTrackerType(wchar_t* name, int capacity, TRACKER_TYPE& type);
    // The accessory's name (16 characters); "None" and 1 before connection.
    int getAccType(wchar_t* name);
    int getAccType(wchar_t* name, int capacity);
    // Both firmware numbers, each query retried for up to 10 s: 0, or 829 when one never
    // answered. 1 without the sampler, task manager or kernel.
    int getFirmwareVersion(uint32_t& first, uint32_t& second);
    // "Ver <first>.<second>[F/W]" (32 characters).
    int getFirmwareVersion(wchar_t* text);
    int getFirmwareVersion(wchar_t* text, int capacity);
    // "V" and the library's version (257 characters).
    int getDIVersion(wchar_t* text);
    int getDIVersion(wchar_t* text, int capacity);
    // The library's release date (12 characters).
    int getDIReleaseDate(wchar_t* text);
    int getDIReleaseDate(wchar_t* text, int capacity);
    // The controller's uptime from "UptimeLog" in the parameter folder; always 0 (the output
    // stays 0 when the file is missing or holds no number).
    int getSystemUptime(int& uptime);
    // Home position 0..2 from the parameter file: 0, 1 unless linked with the parameter and
    // FTP managers, else the parameter manager's error.
    int getHomePosition(POLAR_REF& home, int index);
    int getADMAutosetStatus(bool& on);
    int getDataCaptureMode(TCK_CAPTUREMODE& mode);
    int getOrdellMode(OSTREL_CAMERA_MODE& mode);
    // 515 without a task manager; the three probe buttons of the given record.
    int getKVButtonStatus(const REALTIME_INFO& rt, TVN_KV_BUTTON_STATUS& b1, TVN_KV_BUTTON_STATUS& b2,
                          TVN_KV_BUTTON_STATUS& b3);
    int getBKCheckingResult(D_VECTOR4& angles, D_VECTOR2& differences);
    int getBKCheckingResult(D_VECTOR4& angles, D_VECTOR2& differences, bool& flag);
    int getV7VirtualLevelFrame(double* tilt, double* frame, double* angles);
    int getVirtualLevelOffset(double* offset);
    int getSMRADMOffset(float& offset);
    int isADMAvailable(bool& on);
    int isHumiditySensorAvailable(bool& on);
    int isIFMAvailable(bool& on);
    int isLevelSensorAvailable(bool& on);
    bool isBeamLockedonAcc(const REALTIME_INFO& rt);
    bool isBeamLockedonKV(const REALTIME_INFO& rt);
    bool isBeamLockedOnAcc();
    // 515 unless a probe is set up; name: 16 characters.
    int getActiveProbeStylus(F_VECTOR4& offset, float& diameter, wchar_t* name, bool& flag, unsigned int& kind);
    int getTipPos(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag);
    int getTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag);
    int getTipVector(D_VECTOR3& vector);
    int getTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, D_VECTOR3& vector, double* values, bool& flag);
    int getAveragedTipPos(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag);
    int getAveragedTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag);
    int getAveragedTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, D_VECTOR3& vector, double* values,
                                  bool& flag);
    // m: 16 doubles (4 x 4, row by row) for a probe, 9 (3 x 3) for a tracking sensor.
    int getRotationMatrix(double* m);
    int getPNTRotationMatrix(double* m);  // 9 doubles
    int getTransformMatrix(double* m, TVNDEVICE_MODEL model, bool flag);  // 16 doubles
    int getTipVectorFrameRT(double* m);

    // Accessory measures and scans (posted to the task manager) and the TTL trigger.
    int AccMeasure(int timeMs, bool flag);
    int AccInspect();
    int AccScan(int timeMs, bool flag, void (*callback)(void*, void*), void* user);
    // A line-scanner scan (task 31); 836 for a QL3 probe while the scanner application's link is
    // down. Until the merge pipeline and the probe-scan thread are part of the build the posted
    // task fails with 6 once the scan's start is reached.
    int QLScan(bool ask, void (*callback)(void*, void*), void* user);
    // Scan records waiting in the scan-record ring (0 without a task manager), and the next
    // placed line from it: false without a task manager, for a null line or when none waits.
    int GetNumberOfLines();
    bool getNextScanLine(ScanLine* line);
    int TriggerProbe();
    int startTTL();
    int stopTTL();
    bool isTTLMode();
    bool ScanReady();
    bool isScanning() const;

private:
    friend class CTVNSVIIDeviceTestPeer;
    friend class CDevController;
    friend struct DeviceDialogAccess;  // the dialogs the facade opens
    struct ConnectionAttempt;
    struct TaskHooks;  // what the task manager calls back: ConnDone, ConnFail, getAccID

    // Kelvane and Nexil probes read differently named parameter files; the probe object tells
    // which. Without one the Nexil name stands.
    bool probeUsesNexilFile() const;

    // The outcome of the connect task, called on the task thread. ConnDone fetches the status
    // files and answers 0, or the code of the failed fetch, which the task manager hands to
    // ConnFail (it then sends no success record). ConnFail wakes the attempt's monitor.
    int ConnDone();
    void ConnFail(int code);
    static unsigned ConMonitor(CTVNSVIIDevice* device, ConnectionAttempt* attempt);
    static void watchAttempt(CTVNSVIIDevice* device, ConnectionAttempt* attempt);

    // Accessory set-up steps (the device lock held).
    int InitKelvane(const wchar_t* folder, uint32_t id);
    int InitPNT(const wchar_t* folder, uint32_t id);
    // A line scanner's calibration file, then its maps and camera file: 0 or the first error.
    int loadScannerCalibration();
    // Ends a failed set-up: model 320, no accessory flag; `code` is returned.
    int failSetUp(int code, bool clearSampler);
    // Deletes the probe maths object after detaching it from the sampler and the task manager.
    void dropProbe();
    // The probe readiness test: both encoder index bits (0x11) of the latest record, asked
    // once more after 2 s. 0 or 706.
    int probeReadiness();
    // The accessory commands' readiness test: probeReadiness, then 669 while the virtual
    // level is applied but not computed.
    int accessoryReadiness();
    // AccMeasure's and AccScan's checks: the time range, accessoryReadiness for the head-LED and
    // KV3 probes, then a running calibration.
    int measureReadiness(int timeMs);
    bool isHeadLedProbe() const;
    bool probePresent() const;

    int Initialization(const wchar_t* folder, int interfaceFlag, const wchar_t* ip);
    int InitTracker();
    int InitADM();
    int InitLevel();
    int InitEncoder();
    int InitPhotoSensor();

    // Steps of Initialization.
    int settleFolder(const wchar_t* folder);
    int settleAddress(const wchar_t* ip);
    int fetchTrackerFiles(std::wstring& prmFile);
    int createObjects(const std::wstring& prmFile);
    int handOverTrackerParameters();
    int handOverHomingParameters();  // reset distances and track threshold
    int fail(int code);  // tears down, then answers code

    // Steps the commands share.
    enum class Readiness { TrendAndFlag, TrendOnly };
    // 360 when the latest record is not ready, else 0.
    int readinessCode(Readiness test);
    int readinessCode(const REALTIME_INFO& record, Readiness test) const;
    // 819 while the tracker is neither homed nor in homing override, else 0.
    int homedCode();
    // Optical switch mode `mode`, up to three tries; a refusal is logged, not reported.
    void switchOptics(int32_t mode);
    int post(int32_t code, const void* record);
    // Ends the measurement that runs: background accessory measures and scans, then the
    // data collection (reset when active, then stopped).
    void abortMeasureTask();
    // 45 when `ask`, a background measure or scan runs and the user does not answer Yes.
    int askToStopBackground(bool ask);
    int nestReadingCode();  // 45 while the nest-reading task runs
    int uploadBirdBath(int position);  // the parameter file to the controller, home positions, reload
    bool linked() const;
    int32_t currentAccessoryModel() const;
    // The kernel's first firmware number, asked once.
    uint32_t firstFirmwareNumber();

    // DisConnect's work, also done by the destructor.
    void disconnect();
    // The teardown without ending the attempt's monitor: Initialization's and the monitor's own.
    void tearDown();
    void destroyObjects();  // Destroy's work
    // The end of every exported member: anything its body threw is logged and the connection
    // torn down (an attempt under way fails through its monitor). Answers 1.
    int unexpectedFailure() noexcept;
    void closeKernelLink();
    // Ends the monitor of the current attempt (not from the monitor thread itself).
    void endAttempt();
    std::shared_ptr<ConnectionAttempt> currentAttempt();
    void releaseChooser();

    // Fields keep the order of the facade's record.
    std::unique_ptr<S_SIXDTRACKER> tracker;
    std::unique_ptr<CDataSampler> sampler;
    std::unique_ptr<CTaskManager> taskManager;
    std::unique_ptr<CDataCollection> dataCollection;
    std::unique_ptr<CAttAngle> attitudeWindow;
    std::unique_ptr<CProbeWirelessStrength> wirelessDialog;  // kept until the next open or teardown
    std::unique_ptr<CFTPManager> ftpManager;
    CPrmManager* prmManager = nullptr;  // borrowed from the tracker model
    std::unique_ptr<LedStateHolder> ledState;
    std::unique_ptr<ProbeLedStateHolder> probeLedState;
    std::unique_ptr<CTvnKV> probe;
    std::unique_ptr<ProbePrmReader> probePrmReader;  // QL3 and NX2 probes
    std::unique_ptr<CPnt> pntSensor;                  // the tracking sensor, once one is set up
    std::unique_ptr<CQuarl3Client> scannerClient;
    std::wstring dllDirectory;  // of the IP chooser library
    std::shared_ptr<win32::Event> sampleEvent;  // "Event" + serial
    std::shared_ptr<win32::Event> taskEvent;    // handed to the task manager and the dialogs
    int32_t accessoryModel = TVN_NO_ACCESSORY;  // TVNDEVICE_MODEL, under `lock`
    TRACKER_FAMILY trackerFamily = TRACKER_FAMILY_V7;
    std::atomic<bool> connecting{false};  // an attempt's monitor runs
    bool linkOpen = false;
    bool admCalibrationSwitch = false;  // under `lock`
    bool probeActive = false;    // a hand-held probe is set up
    bool pntActive = false;      // a tracking sensor is set up
    bool scannerActive = false;  // a line scanner is set up
    int32_t homeMode = 0;        // the position of the last Home
    int32_t cameraMode = 0;      // the camera mode the task manager last accepted
    float admCutoffIntensity;  // ADM cut-off intensity
    float admLinearCoefs[3] = {};
    float admLinearParam = 0.0f;
    float admUserParams[4] = {};
    unsigned char ipBytes[5] = {};
    std::wstring prmFolder;    // parameter folder
    wchar_t workFolder[255];   // copy of the folder handed to the task manager
    std::wstring ipText;       // the tracker's dotted address
    uint32_t serial = 0;
    uint32_t accessoryId;      // accessory id reported by the kernel
    uint32_t deviceType = 1;
    bool modelRangeFlag = false;  // device types 30 to 49
    std::unique_ptr<ChooserLibrary> chooserModule;
    std::unique_ptr<win32::CriticalSection> lock;
    std::optional<uint32_t> connectedAddress;  // held in the process-wide set while connected
    bool siUnit = false;
    ApplicationCallback realTimeCallback = nullptr;

    // Lock order: lifecycleLock first; then at most one of `lock`, attemptLock, monitorJoinLock
    // and taskManagerLock, which are never held together. No lock of the facade is held while
    // an application callback runs.
    // Serialises Connect, DisConnect and the monitor's teardown.
    std::recursive_mutex lifecycleLock;
    std::mutex attemptLock;      // guards `attempt`
    std::mutex monitorJoinLock;  // one thread joins a monitor at a time
    std::mutex taskManagerLock;  // guards replacing `taskManager` against IsConnected
    std::shared_ptr<ConnectionAttempt> attempt;
    std::unique_ptr<TaskHooks> taskHooks;
};

}  // namespace TVNSVII
