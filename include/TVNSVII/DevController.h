#pragma once
// CDevController: a service handle built around a connected CTVNSVIIDevice, for operations
// the facade does not offer: controller-side captures, the capture overloads with their
// FIFO counts, pause and resume, the controller action, the diagnosis data logs and the
// external trigger. It owns nothing: it sees the facade's objects as they are at each call,
// so a member answers 1 before Connect and after DisConnect (and with a null device).
#include <cstdint>

#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TVNSVIIExport.h"
#include "TVNSVII/TVNSVIITypes.h"

namespace TVNSVII {

class TVNSVII_API CDevController {
public:
    explicit CDevController(CTVNSVIIDevice* device) : device(device) {}

    // Captures (mode 6, 7, 9, 10, 14 and 15 set the optical switch to mode 0 first).
    // Mode 13, one sample per tracker trigger, without a buffer.
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, void*& event);
    // Rate captures (modes 4, 5).
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                                  int32_t pointer, float a, float b, uint32_t rate, void*& event);
    // Period and interval captures (modes 2, 3, 10, 14); mode 14 needs mask (29, 0), else 802.
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                                  uint32_t period, void*& event);
    // Distance capture (mode 7).
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, GDATCAP_TYPE* buffer, TCKDATAMASK mask, uint32_t count,
                                  float step, void*& event);
    // Controller-side capture (mode 1): the controller latches `count` records at `rate`.
    int TrackerCapturingOperation(TCK_CAPTUREMODE mode, TCKDATAMASK mask, GDATCAP_TYPE* buffer, uint32_t count,
                                  uint32_t rate, void*& event);
    int TrackerFIFOinformation(FIFO_INFO& info);
    int pauseMeasure();
    int resumeMeasure();
    // The kernel action a controller capture performs when it starts (kind 1..4), and the
    // bytes its trigger retrieves once stored.
    int SetControllerAction(float value, uint32_t parameter, int kind);
    int TrackerStopDataCollection();  // 489 while a controller capture still runs
    int getSize();                    // the points waiting in the result lists
    // The diagnosis logs "DataCollect_<tick>.dat" and "PNTDataCollect_<tick>.dat".
    int collectDataCollectionData(bool on, uint32_t interval);
    // The real-time log "RTData_<tick>.dat" (a row at most every `interval` ms) and the dumps
    // "RTData.dat" and "RTInternalData.dat".
    int collectDataSamplerData(bool on, uint32_t interval);
    // The first true creates the monitoring link; false without a sampler.
    bool DataSamplerWriteToMemory(bool on);
    int CollectPNTData(bool on);
    // A sigma measurement of `count` samples started by the tracker's external trigger input.
    int startExternalTrigger(uint32_t count, void*& event, int kind);

    // Lets the user supply a missing accessory file: a message, an open-file dialog and a copy
    // into `folder`. Kinds: 0 "%d-Nexil.prm", 1 "%d-Kelvane.prm", 2 "Tg%d.prm", 3 "%d-Quarl.txt".
    // 0 copied or cancelled (the caller tries its file again), 1 the copy failed, 2 the chosen
    // file does not have the expected name.
    int copyPrmFile(int kind, uint32_t id, const wchar_t* folder);

    // Searches kept for service use: a spiral of radius `maxDistance` (mm) about the beam at
    // `distance` (m), posted as task 7; a target search with its time limit last (473 for a
    // distance that is not positive or a limit outside 9.99..121 s), posted as task 9.
    int SpiralSearch(float distance, float maxDistance);
    int TargetSearch(float distance, float maxDistance, float third, float timeLimit);

    // Nest reading (task 12): `count` samples (10..1500, else 42) averaged with filter `kind`
    // (1..5, else 40). With `ask`, a measurement under way is stopped only when the user
    // agrees (45 otherwise). getNestReading hands a finished reading out once (fresh).
    int nestReading(int count, int kind, bool ask);
    int getNestReading(D_VECTOR3& position, double& first, double& second, double& third, bool& fresh);

    // Quick verification check (task 17): mode 0 measures each point three times, 1 runs
    // three cycles of the four points, 2 one cycle; another mode is refused with 20.
    int startQVC(int mode);
    int QVCPick();  // takes the current point
    int getQVCResult(float* results, float* repeatability);  // 7 and 8 values; 25 for null
    int getQVCStatus(int& step, bool& flag, bool& waiting);  // 34 unless the QVC runs
    int getQVCTolerance(float* tolerance) const;             // 7 values; 25 for null
    // Writes a QVC's results back: values[0..6] as getQVCResult gives them (all finite, else
    // 20), into the home angle offset, the compensation slopes, the model and the parameter
    // file. The first error ends it; what was done before stays done.
    int updateQVC(const float* values);
    // Adds the two beam-deviation corrections (degrees, finite, else 20) to the current ones.
    int updateOnePointQVC(const float* values);

    // ---- Service members: connection, settings, real-time records and hardware.
    // Members that need an object the facade does not have answer 1 (false for bool members),
    // also on a null device, unless their comment says otherwise.

    // The facade's Connect with the first five arguments; `unused` has no effect.
    int Connect(const wchar_t* folder, int interfaceFlag, ApplicationCallback callback, void* context,
                const wchar_t* ip, bool unused);
    // Tasks 21, 39, 37 and 38.
    int SwitchToTckTune();
    int SwitchToPreload();
    int GetWirelessLoopBack();
    int StopWirelessLoopBack();
    // 0, or 829 when the kernel refuses the switch.
    int OpticalSwitchMode(OPTICAL_SWITCH_MODE mode, uint32_t ms);
    // 819 unless homed or in homing override; 829 when the kernel refuses.
    int CameraTargetSearch(float first, float second);
    // The scan ring these read is not built: false.
    bool getNextQuarlData(QuarlData* record);
    bool getNextQuarlData(QuarlData& record);
    bool isTTLMode();
    int startTTL();  // 0, or 701 when the kernel refuses
    int stopTTL();   // 0, or 702 when the kernel refuses
    int startProbeScanFilter();
    int stopProbeScanFilter();
    int setKVMeasPoints(unsigned int points);  // clamped to 10..100
    int setDivideByNum(float value);
    int setErrorBand(float shaking, float error);
    int setHomingOverride(bool on);
    // Kept by the facade for the next connection, and handed to the sampler when it exists.
    int setSIUnit(bool on);
    int setSMRADMOffset(float offset);
    int getSMRADMOffset(float& offset);     // 310 without a tracker model
    int getThermalCompStage(int& stage);    // 310 without a tracker model
    int disableTrendComp(bool on);
    int isTrendBufferFull(bool& full);
    bool isNexil() const;                   // false without a probe
    int getAttAngle(CAttAngle*& window);    // the open attitude window, or null
    // The facade's bird-bath updates with the parameter manager's update flag raised.
    int updateBirdBathCalib(float value, int position);
    int updateBirdBathCalibTemp(float value, int position);
    int ADMVelComp(bool on);  // removed: 805

    // Real-time and diagnostic records; 26 before the first sample.
    int GetRTData(REALTIME_INFO& record, DTCKESSENTIALDATA& essential);
    int GetRTDataInternal(REALTIMEINFOINTERNAL& record);
    int GetRTDiagData(TCKDIAGDATA& record);
    // Words 0, 1 and 3 := the raw photo values 2, 3 and 0, truncated toward zero (NaN gives 0,
    // values beyond the int32 range its ends); word 2 untouched. False without a raw record.
    bool GetPhotoRaw(LVECTOR4* raw);
    bool GetDiagnosticMode();
    bool getDataSamplerDataDumpFlag();
    // TckWriteMemory and setDataDumpFreq give the kernel's own answer (1 = accepted, 0 =
    // refused); 1 also without a kernel. setDataDumpFreq sets the sampler's frequency first.
    int TckWriteMemory(bool on);
    bool getTckDataDumpFlag();
    int setDataDumpFreq(float frequency);

    // Hardware settings. Those answering "the kernel's answer" give 1 for accepted and 0 for
    // refused, as the kernel does.
    // 1 once the kernel accepts, after up to 20 more tries 50 ms apart; the sampler switches to
    // diagnosis records only then. 803 with its message box when all 21 are refused, or
    // without a kernel.
    int SetDiagnostic(bool on);
    int SetEncoderMode(ENCODER_MODE mode);  // the kernel's answer; 803 without kernel or sampler
    int SetHD(HDPARAMS params);             // the kernel's answer
    int SetPreload(I_VECTOR2 preload);      // the kernel's answer
    int SetUart(int value);                 // the kernel's answer
    // 0 once the kernel accepts, after up to 20 more tries 50 ms apart; 352 when all refuse.
    int SwitchOnOff(bool on);
    // The wireless buffer: `length` in its capacity in bytes, out the bytes written. The
    // kernel's answer; 20 for a null buffer or a negative capacity.
    int GetXbeeData(char* buffer, int32_t& length);
    // `version` receives kLogicVersionSize bytes. True when both kernel requests succeed.
    static constexpr uint32_t kLogicVersionSize = 8;
    bool getLogicVersionNumber(unsigned char* version);
    // Repeated for up to 400 ms until the kernel accepts: 0, or 352.
    int TckSetOrdellLED_HIGH(bool on);
    int PNTLedTest(ACC_LEDSTATUS first, ACC_LEDSTATUS second);

    // Probe entries kept for old callers: 0.
    int callKVInFieldCal();
    int callKVTipOffset();
    int callKVTipOffsetVerify();
    // --- Maintenance: PSD gains, parameter files, servo blocks, distance meter, diagnostic
    // logs, dialogs and probe tests.

    // PSD gains of the controller, up to six tries; false leaves the outputs as they were.
    bool GetGainParams(float& x, float& y, float& intensity);
    bool SetGainParams(float x, float y, float intensity);  // up to six tries
    // The gains into the settings file "ralvoon.ini" of the working folder, then the file to
    // the controller, verified there; true once it is.
    bool UpdatePsdGainParamsInIniFile(F_VECTOR3 gains);
    // Writes "PSDGAINCorrectionReport_<tracker id>.txt" into the working folder. correction -1
    // not applied, 0 automatic, 1 manual (other values: no such line). False when the file
    // cannot be written or its path would exceed 255 characters.
    bool GeneratePsdGainReportFile(F_VECTOR2 jog, LVECTOR4 raw, F_VECTOR3 initial, F_VECTOR3 final, int correction);
    int parsePRMFile();   // re-reads "ralvoon.ini" and "<serial>.prm" in the working folder
    int uploadPRMFile();  // "<serial>.prm" to the controller, verified there
    // Servo-loop blocks: kServoBlocksPerKind blocks (azimuth, elevation) per kind 1..12; 25
    // for a null array, 20 for another kind or a value that is not finite. SetSystemParams
    // hands kinds 1..4 and 9..12 to their servo loop first; a refusal (352) saves nothing.
    static constexpr int kServoBlocksPerKind = 2;
    int GetSystemParams(PIDBLK* blocks, int kind);
    int SetSystemParams(PIDBLK* blocks, int kind);

    // Distance meter. The user parameters are 4 values {offset mm, scale, reserved, ABC offset
    // mm}; the distance parameters kAdmDistValues at most. Null arrays: 25 (20 for
    // updateAdmUserParam).
    static constexpr int kAdmDistValues = 32;
    int call_InitADM();
    int getABCOffset(float& offset);
    int instanceABCfromPrm(float* params);
    int getAdmUserParam(float* params);
    int updateAdmUserParam(float* params);
    int getADMDistParam(float* params);
    int updateADMDistParam(float* params);
    int isADMSplineFilePresent(bool& present);
    int setADMCalibFlag(bool on);
    void setADMCalibrationSwitch(bool on);  // Home then hands zero linear parameters on
    int AdmBirdbathCalibSwitch(bool on);
    int skipABCalibration(bool on);
    int AdmFlyPurge();  // 26 without the sampler
    // Command 1 stop scan, 2 probe trigger, 3 KV3 diagnosis data, 4 scan ready, 5 start scan,
    // each tried up to 21 times 10 ms apart (352 when never accepted); other commands do
    // nothing. 26 without the sampler or the kernel.
    int AdmFlyDisable(int command);
    bool AdmBBCalibration(bool& done, bool flag, float& offset, int& result, int position);

    // Diagnostic logs. collectAll takes four entries of each array, in this order: the tracker
    // model's ADM log, the real-time log, the task manager's log, the controller's own log
    // (25 for null).
    int collectAll(bool* on, uint32_t* interval);
    int collectADMModuleData(bool on, uint32_t interval, bool flag);
    int collectTaskManagerData(bool on, uint32_t interval);  // "TotalComp25Hz_<tick>.dat"
    int collectTckRawData(bool on, uint32_t interval);
    int collectADMRawData(bool on);
    // How many leading samples the probe's sample processing discards.
    int setKalmanFilterDiscardNumber(unsigned int count);

    // Dialogs and probe tests.
    // Shows the open attitude window again for a KV3 probe: 0; 1 without the window.
    int displayAttitudes();
    // 515 without a probe, 705 box and 0 for a KV3, 359 while a task runs; else runs the global
    // compensation dialog to its end: 0.
    int openKVGlbDlg();
    // 542 without a line scanner, 359 while a task runs, 6 on family 1; else runs the scanner
    // calibration dialog to its end, stops the scanner scan: 0.
    int openQLCalibDlg();
    int openOrdellDlg();   // 816
    // The kernel's answer (1 sent, 0 refused); without the kernel the box for code 1, then 1.
    int XbeeComm(char* data, uint32_t length);
    int nexilBeepTest();   // 352 when the kernel refuses for 400 ms
    // 1 probe LED mode 2, 2 mode 4, 3 mode 5, else mode 1; 1 when the LEDs refuse.
    int nexilLEDTest(int mode);

private:
    enum Guard : uint32_t {
        S = 1, T = 2, D = 4, K = 8,
        L = 16,   // link open, sampler, task manager, kernel
        LP = 32,  // L and the parameter manager
        F = 64,   // sampler, task manager, kernel, parameter and FTP managers
    };
    bool guarded(uint32_t guards) const;
    void opticalRule(TCK_CAPTUREMODE mode) const;  // O1
    // Logs an exception caught at a member's end and tears the facade's connection down.
    int unexpectedFailure() noexcept;

    CTVNSVIIDevice* device;
};

}  // namespace TVNSVII
