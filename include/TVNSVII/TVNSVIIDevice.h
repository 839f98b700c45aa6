#pragma once
// The device facade: the object through which an application drives one tracker.
//
// Lifecycle: Connect identifies the tracker, fetches its files, creates and wires every object
// (Initialization), opens the kernel link, starts the threads and posts the connect task. The
// outcome of that task reaches the application's callback: on failure one record
// {36, 1, 0, code, 0, 0, 0, 0, 0}, delivered by the attempt's monitor thread after the teardown.
// DisConnect tears everything down in a fixed order; the facade can connect again afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

namespace TVNSVII {

class CDataSampler;
class CTaskManager;
class CDataCollection;
class CAttAngle;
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
    // the IP chooser picks one). 0 when the connect task was posted; 332 while an attempt is
    // under way, 20 for a null callback, 353 when already connected, 10 when the monitor
    // cannot start, or the code of the failed initialisation (then also reported to the
    // callback).
    int Connect(const wchar_t* folder, int interfaceFlag, ApplicationCallback callback, void* context,
                const wchar_t* ip);
    // Always 0; harmless on a facade that is not connected and when repeated. Clears the
    // real-time callback.
    int DisConnect();
    // Deletes the owned objects (their threads stopped first).
    void Destroy();
    bool IsConnected();
    bool IsKelvane3() const;

    // 20 for null (the previous callback stays), else 0. Called again before each Connect.
    int SetRealTimeDataCallBack(ApplicationCallback callback);
    // The folder of the IP chooser library; null or empty: the loader's search path.
    void SetDIDllDirectory(const wchar_t* directory);
    // Starts the chooser's detection; it reports through callback. 0, or 2 when the chooser
    // library or its entry is missing or the detection did not start.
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

private:
    friend class CTVNSVIIDeviceTestPeer;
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
    int fail(int code);  // tears down, then answers code

    // DisConnect's work, also done by the destructor.
    void disconnect();
    // The teardown without ending the attempt's monitor: Initialization's and the monitor's own.
    void tearDown();
    void destroyObjects();  // Destroy's work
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
    std::unique_ptr<CFTPManager> ftpManager;
    CPrmManager* prmManager = nullptr;  // borrowed from the tracker model
    std::unique_ptr<LedStateHolder> ledState;
    std::unique_ptr<ProbeLedStateHolder> probeLedState;
    std::unique_ptr<CTvnKV> probe;
    std::unique_ptr<CQuarl3Client> scannerClient;
    std::wstring dllDirectory;  // of the IP chooser library
    std::shared_ptr<win32::Event> sampleEvent;  // "Event" + serial
    std::shared_ptr<win32::Event> taskEvent;    // handed to the task manager and the dialogs
    int32_t accessoryModel = TVN_NO_ACCESSORY;  // TVNDEVICE_MODEL, under `lock`
    int32_t trackerFamily = 0;  // 1: the SV model, else the V7 model
    std::atomic<bool> connecting{false};  // an attempt's monitor runs
    bool linkOpen = false;
    bool admCalibrationSwitch = false;  // under `lock`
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

    // Serialises Connect, DisConnect and the monitor's teardown.
    std::recursive_mutex lifecycleLock;
    std::mutex attemptLock;      // guards `attempt`
    std::mutex monitorJoinLock;  // one thread joins a monitor at a time
    std::mutex taskManagerLock;  // guards replacing `taskManager` against IsConnected
    std::shared_ptr<ConnectionAttempt> attempt;
    std::unique_ptr<TaskHooks> taskHooks;
};

}  // namespace TVNSVII
