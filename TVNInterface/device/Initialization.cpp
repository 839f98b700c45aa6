// Connection-time initialisation of the facade: folder, address and device type, the tracker's
// files, the creation and wiring of every object, the kernel link and the threads.
#include <array>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "PrmFileReader/FTPManager.h"
#include "PrmFileReader/SoftwareSettings.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNTracker/AdmModule.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "device/ConnectedTrackers.h"
#include "device/ConnectionAttempt.h"
#include "device/ErrorMessages.h"
#include "device/KernelFactory.h"
#include "device/LedStateHolders.h"
#include "device/Logger.h"
#include "KVInterface/TvnKV.h"
#include "device/TrackerDiscovery.h"
#include "device/TrackerFamily.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

// A folder text may have up to 254 characters; settleFolder refuses 255 and more.
constexpr size_t kTextCapacity = 255;  // the facade's wide texts, terminator included
constexpr uint32_t kFirmwareQueryPauseMs = 150, kAfterFirmwarePauseMs = 100;
constexpr int kLevelFilterWindow = 1500;
constexpr int kAdmFlyDisable = 10;
constexpr uint32_t kOpticalSwitchMs = 1000;
constexpr int kOpticalSwitchTries = 3;
constexpr uint32_t kMaxSerial = 99999;
// Stands when loading the "_2.prm" file does not change the value passed by reference.
constexpr float kDefaultAdmCutoffIntensity = 0.15f;
constexpr wchar_t kChooserMissingText[] = L"Can not locate file SVII_IPConfiger.dll";

// The kernel answers non-zero for an accepted operation.
bool Accepted(int result) { return result != 0; }

// Builds the per-tracker file names: serial 1234 with "_2.prm" gives 1234_2.prm in the given
// folder. The number is written without leading zeros.
std::filesystem::path SerialFile(const std::wstring& folder, uint32_t serial, const char* suffix) {
    return win32::ToPath(folder) / (std::to_string(serial) + suffix);
}

}  // namespace

// Runs tearDown first and then hands the code back unchanged, so a failing step can clean up and
// leave in one return statement.
int CTVNSVIIDevice::fail(int code) {
    tearDown();
    return code;
}

// The order follows what each step needs. The address leads to the device type and the files, and
// the files settle the serial, which the family choice, the parameter file names and the sample
// event use. The objects must exist before the kernel link, the link before the sampler and task
// manager start, and the calibration values must be in place before the task loop runs.
int CTVNSVIIDevice::Initialization(const wchar_t* folder, int interfaceFlag, const wchar_t* ip) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    {
        std::lock_guard<win32::CriticalSection> guard(*lock);
        admCalibrationSwitch = false;
    }
    // These fields may still hold values of an earlier connection; the range flag gets its real
    // value from the family choice further down.
    modelRangeFlag = false;
    homeMode = 0;
    cameraMode = 0;
    if (const int code = settleFolder(folder)) return fail(code);
    if (const int code = settleAddress(ip)) return code;

    // One strict reading of the address serves the query, the address set and the kernel link,
    // so malformed text never reaches the network.
    uint8_t address[4];
    if (!ParseTrackerAddress(ipText.c_str(), address)) return fail(TVN_ERR_PARAMETER_OUT_OF_RANGE);
    // A tracker that does not answer keeps the device type it had.
    QueryDeviceType(ipText.c_str(), deviceType);
    uint32_t networkAddress = 0;
    // Copies the four bytes as they were parsed, without swapping, so the integer holds the
    // address in network byte order on any machine.
    std::memcpy(&networkAddress, address, sizeof networkAddress);
    // The address is claimed before files are fetched or the link is opened, so a second
    // connection to the same tracker ends here. connectedAddress is set only for a successful
    // claim; a refused attempt does not record an address it does not hold.
    switch (ReserveTrackerAddress(networkAddress)) {
    case TrackerReservation::AlreadyConnected: return fail(TVN_ERR_ALREADY_CONNECTED);
    case TrackerReservation::Full:
        TVN_LOG(GetDeviceLogger(), LOG_ERR, L"Too many trackers connected.");
        return fail(TVN_ERR_CANNOT_CONNECT);
    case TrackerReservation::Reserved: connectedAddress = networkAddress; break;
    }

    // Made this early because the task manager receives it in its Initialize call below.
    taskEvent = win32::CreateEvent(true, false);
    if (!taskEvent) return TVN_ERR_PARAMETER_OUT_OF_RANGE;

    std::wstring prmFile;
    if (const int code = fetchTrackerFiles(prmFile)) return fail(code);

    // Has to follow the file transfer, which may have replaced the serial this choice depends on.
    const TrackerFamilyChoice choice = ChooseTrackerFamily(deviceType, serial, interfaceFlag);
    if (choice.prompt != 0) {
        // The prompt number picks a text from the string table; a missing entry shows an empty
        // question instead of passing a null pointer.
        const wchar_t* question = StringTableText(choice.prompt);
        if (win32::MessageBoxW(nullptr, question ? question : L"", kErrorBoxCaption,
                               win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDNO)
            return TVN_ERR_CONNECTION_CANCELLED;
    }
    trackerFamily = choice.family;
    // The choice may differ from the type the tracker reported. createObjects hands deviceType and
    // the range flag on, so both have to be settled before it runs.
    deviceType = choice.deviceType;
    modelRangeFlag = choice.modelRange;
    // Tested before createObjects builds file and event names from the number: 99999 still passes,
    // 100000 does not.
    if (serial > kMaxSerial) return fail(TVN_ERR_NOT_INITIALIZED);

    if (const int code = createObjects(prmFile)) return fail(code);
    // Needs the kernel object that createObjects has just made, and opens the link the sampler
    // relies on.
    if (const int code = InitTracker()) return fail(code);
    if (const int code = sampler->Initialize(sampleEvent, tracker.get(), ledState.get(), dataCollection.get(),
                                             probeLedState.get(), scannerClient->triggerQueue(), nullptr,
                                             realTimeCallback))
        return fail(code);

    {
        // The lock covers only the exchange of the pointer; the parameters and the initialisation
        // follow outside it.
        std::lock_guard<std::mutex> taskManagerGuard(taskManagerLock);
        taskManager.reset(new (std::nothrow) CTaskManager());
    }
    if (!taskManager) return fail(TVN_ERR_CANNOT_CONNECT);
    // The parameters go in before Initialize and well before the task loop starts.
    if (const int code = handOverTrackerParameters()) return fail(code);
    if (const int code = taskManager->Initialize(tracker.get(), taskEvent, sampler.get(), ledState.get(),
                                                 taskHooks.get(), probeLedState.get(), dataCollection.get(),
                                                 scannerClient.get(), trackerFamily))
        return fail(code);
    // Manager and scanner client refer to each other. The manager received the client in
    // Initialize, and the client can get the manager only now that it exists.
    scannerClient->SetTaskManager(taskManager.get());
    taskManager->setPrmFolder(workFolder);

    // Runs the calibration steps in the listed order through member pointers and stops at the
    // first one that fails. They need the opened parameter file, the sampler and the task manager,
    // so a new step belongs in this list rather than earlier.
    for (int (CTVNSVIIDevice::*step)() : {&CTVNSVIIDevice::InitADM, &CTVNSVIIDevice::InitLevel,
                                          &CTVNSVIIDevice::InitEncoder, &CTVNSVIIDevice::InitPhotoSensor,
                                          &CTVNSVIIDevice::handOverHomingParameters}) {
        if (const int code = (this->*step)()) return fail(code);
    }
    if (const int code = dataCollection->Initialize(tracker.get(), ledState.get(), sampler.get()))
        return fail(code);

    // Started only after the parameters and data collection are set, so that no task runs on
    // half-filled settings.
    taskManager->startTaskLoop();
    sampler->admFlyDisable(kAdmFlyDisable);

    bool switched = false;
    // Stops at the first accepted try and makes three at most. A refusal is only logged, because
    // the connection is usable without it.
    for (int attempt = 0; attempt < kOpticalSwitchTries && !switched; ++attempt)
        switched = Accepted(tracker->OpticalSwitchMode(OPTICAL_SWITCH_STARTUP, kOpticalSwitchMs));
    if (!switched) TVN_LOG(GetDeviceLogger(), LOG_WRN, L"The optical switch refused mode 1.");

    sampler->setSIUnit(siUnit);
    return TVN_OK;
}

// A null or an empty folder selects the folder of the executable. The path is kept twice:
// prmFolder for building file names, and workFolder as the wide array that the task manager
// receives.
int CTVNSVIIDevice::settleFolder(const wchar_t* folder) {
    // A given folder that does not exist is not created: the file transfer then reports it.
    const std::wstring chosen =
        (folder && *folder) ? std::wstring(folder) : win32::FromPath(win32::ExecutableFolder());
    if (chosen.size() >= kTextCapacity) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    prmFolder = chosen;
    win32::CopyToWideBuffer(workFolder, std::size(workFolder), chosen);
    return TVN_OK;
}

int CTVNSVIIDevice::settleAddress(const wchar_t* ip) {
    // A given address is stored as it is. Initialization parses it right after this call, and the
    // chooser is not loaded.
    if (ip) {
        ipText = ip;
        return TVN_OK;
    }
    // The chooser is loaded for this one question and released right after it.
    std::unique_ptr<ChooserLibrary> chooser = ChooserLibrary::Load(win32::ToPath(dllDirectory));
    if (!chooser) {
        win32::MessageBoxW(nullptr, kChooserMissingText, kErrorBoxCaption, kErrorBoxFlags);
        return TVN_ERR_CONNECTION_CANCELLED;
    }
    // The function pointer belongs to the loaded library, so chooser has to stay alive until the
    // dialog has returned.
    const ChooserLibrary::OpenDlgEntry openDlg = chooser->openDlg();
    if (!openDlg) return TVN_ERR_CONNECTION_CANCELLED;
    wchar_t chosen[kTextCapacity] = {};
    // The dialog works on copies, so cancelling it leaves serial and deviceType as they were.
    uint32_t chosenSerial = serial, chosenType = deviceType;
    if (!openDlg(&chosenSerial, chosen, &chosenType, 1)) return TVN_ERR_CONNECTION_CANCELLED;
    // Keeps the text terminated even if the dialog filled all 255 elements.
    chosen[kTextCapacity - 1] = L'\0';
    ipText = chosen;
    serial = chosenSerial;
    deviceType = chosenType;
    return TVN_OK;
}

int CTVNSVIIDevice::fetchTrackerFiles(std::wstring& prmFile) {
    // A manager from an earlier call is used again. A failed allocation gives null because of
    // nothrow and becomes a code, not an exception.
    if (!ftpManager) {
        ftpManager.reset(new (std::nothrow) CFTPManager());
        if (!ftpManager) return TVN_ERR_CANNOT_CONNECT;
    }
    // The buffer works both ways: it goes in holding the parameter folder and comes back holding
    // the path of the fetched parameter file.
    wchar_t folder[CFTPManager::kTextCapacity] = {};
    win32::CopyToWideBuffer(folder, std::size(folder), prmFolder);
    // A copy, so that a failed transfer leaves the member serial untouched.
    uint32_t fetchedSerial = serial;
    if (const int code = ftpManager->fetchTrackerFiles(folder, ipText.c_str(), &fetchedSerial)) return code;
    serial = fetchedSerial;
    prmFile = folder;
    return TVN_OK;
}

// Creates what the later steps share. Objects behind an "if not there" test are kept from an
// earlier call. The probe LED holder and the data collection are built anew each time, the latter
// because it takes the serial, device type and cutoff of this connection.
int CTVNSVIIDevice::createObjects(const std::wstring& prmFile) {
    if (!sampler) {
        sampler.reset(new (std::nothrow) CDataSampler());
        if (!sampler) return TVN_ERR_CANNOT_CONNECT;
    }
    // Set before the tracker model is created, while the sampler has nothing built on the old
    // flag.
    sampler->setDeviceTypeFlag(modelRangeFlag);
    if (const int code = sampler->createTrackerModel(trackerFamily)) return code;

    float cutoff = kDefaultAdmCutoffIntensity;
    sampler->loadADM2DCompPrm(SerialFile(prmFolder, serial, "_2.prm"), cutoff);
    admCutoffIntensity = cutoff;
    sampler->initAdmFly(SerialFile(prmFolder, serial, "_prm.xml"));

    CTracker* model = sampler->getTrackerModel();
    // The parameter manager belongs to the model just created, so it is looked up again here on
    // each connection. A pointer from before createTrackerModel must not be used afterwards.
    prmManager = model ? model->getPrmManager() : nullptr;
    if (!prmManager) return TVN_ERR_CANNOT_CONNECT;
    // This is the one parameter file the connection cannot do without. The results of the other
    // parameter files loaded here do not stop it.
    if (const int code = prmManager->OpenFile(win32::ToPath(prmFile))) return code;
    // The fetched controller settings give getDeviceString its text; without them it answers
    // its code, the connection goes on.
    if (prmManager->ReadNewIniFile(win32::ToPath(prmFolder)) != TVN_OK)
        TVN_LOG(GetDeviceLogger(), LOG_WRN, L"The controller settings file is unreadable.");
    prmManager->OpenBSplineFile(SerialFile(prmFolder, serial, "_3.prm"));
    loadConfigurationSettings(configurationSettingsPath(win32::ToPath(prmFolder)));

    // The kernel comes before the LED holders because both are constructed with its raw pointer.
    if (!tracker) {
        tracker = MakeKernel();
        if (!tracker) return TVN_ERR_CANNOT_CONNECT;
    }
    if (!scannerClient) {
        scannerClient.reset(new (std::nothrow) CQuarl3Client());
        if (!scannerClient) return TVN_ERR_CANNOT_CONNECT;
    }
    if (!probe) {
        probe.reset(new (std::nothrow) CTvnKV());
        if (!probe) return TVN_ERR_CANNOT_CONNECT;
    }
    if (!ledState) {
        ledState.reset(new (std::nothrow) LedStateHolder(tracker.get()));
        if (!ledState) return TVN_ERR_CANNOT_CONNECT;
    }
    probeLedState.reset(new (std::nothrow) ProbeLedStateHolder(tracker.get()));
    if (!probeLedState) return TVN_ERR_CANNOT_CONNECT;

    // The kernel signals new samples on the event of the same name.
    if (!sampleEvent) sampleEvent = win32::CreateNamedEvent(L"Event" + std::to_wstring(serial), true, false);
    if (!sampleEvent) return TVN_ERR_PARAMETER_OUT_OF_RANGE;

    if (const int code = sampler->setLevelFilter(true, kLevelFilterWindow)) return code;
    dataCollection.reset(new (std::nothrow) CDataCollection(static_cast<int>(serial), deviceType, admCutoffIntensity));
    if (!dataCollection) return TVN_ERR_CANNOT_CONNECT;
    return TVN_OK;
}

int CTVNSVIIDevice::handOverTrackerParameters() {
    // The tracker parameters for the task manager, the sampler and the tracker model; the
    // results are not checked, a missing value leaves the default.
    CTaskManager& tasks = *taskManager;
    // Used below without a test: createObjects has already refused to go on when there was no
    // model.
    CTracker* model = sampler->getTrackerModel();
    tasks.setModelRangeFlag(modelRangeFlag);

    // The file keeps limits as {azimuth min, max, elevation min, max}; the range tests take
    // {azimuth max, min, elevation max, min}.
    auto maxFirst = [](const F_VECTOR4& limits) {
        // Swaps each pair, so {-320, 320, -60, 79} from the file becomes {320, -320, 79, -60}.
        // Passing the file order on would make the range tests compare against the wrong end.
        return std::array<float, 4>{limits.v[1], limits.v[0], limits.v[3], limits.v[2]};
    };
    F_VECTOR4 limits{};
    // The temporary array lives until the end of this statement, which is long enough for the
    // setter to read it through the pointer. Do not keep the pointer in a variable.
    if (prmManager->getTrackerSLimits(limits) == TVN_OK) tasks.setTrackerSLimits(maxFirst(limits).data());
    if (prmManager->getPntSLimits(limits) == TVN_OK) tasks.setPntSLimits(maxFirst(limits).data());
    float value = 0.0f;
    if (prmManager->getJogOffset(value) == TVN_OK) tasks.setJogOffset(value);
    // The file holds one ADM jog offset; the second stays 0.
    if (prmManager->getADMJogOffset(value) == TVN_OK) {
        const float admJog[2] = {value, 0.0f};
        tasks.setADMJogOffset(admJog);
    }
    F_VECTOR2 homeAngles{};
    if (prmManager->getHomeAngleOffset(homeAngles, 0) == TVN_OK) tasks.setHomeAngleOffset(homeAngles.v);
    POLAR_REF homes[CPrmManager::kHomePositionCount] = {};
    // Goes in as the capacity of the array and comes back as the number of positions read; the
    // calibration factors below use the same scheme.
    int homeCount = CPrmManager::kHomePositionCount;
    if (prmManager->getHomePosition(homes, homeCount) == TVN_OK) {
        float triples[3 * CPrmManager::kHomePositionCount] = {};
        for (int i = 0; i < homeCount && i < CPrmManager::kHomePositionCount; ++i) {
            // Flattens each home into azimuth, elevation and distance, so home 2 fills elements 6,
            // 7 and 8.
            triples[3 * i] = homes[i].azimuth;
            triples[3 * i + 1] = homes[i].elevation;
            triples[3 * i + 2] = homes[i].distance;
        }
        tasks.setHomePositions(triples, homeCount);
    }
    float birdBath[6] = {};
    if (prmManager->getBBCaliParam(birdBath) == TVN_OK) tasks.setBirdBathCalibParam(birdBath);
    float opticalRef[8] = {};
    if (prmManager->getOpticalRefParameters(opticalRef) == TVN_OK) tasks.setOpticalRefParameters(opticalRef);
    float factors[CPrmManager::kCalibrationFactorCount] = {};
    int factorCount = CPrmManager::kCalibrationFactorCount;
    if (prmManager->getCalibrationFactors(factors, factorCount) == TVN_OK)
        tasks.setCalibrationFactors(factors, factorCount);

    bool qvcOn = false;
    float slope1 = 0.0f, slope2 = 0.0f;
    if (prmManager->getQVCCompSlopeValues(qvcOn, slope1, slope2) == TVN_OK) {
        // The slopes are needed in two places. The task manager also gets the on switch, while the
        // model takes the slopes alone.
        tasks.setQVCCompSlopeValues(qvcOn, slope1, slope2);
        model->setQVCCompSlopeValues(slope1, slope2);
    }
    float cte = 0.0f;
    if (prmManager->getCTE(cte) == TVN_OK) model->SetCte(cte);
    float t2v = 0.0f;
    if (prmManager->getT2V(t2v) == TVN_OK) {
        sampler->setT2V(t2v);
        tasks.setT2V(t2v);
    }
    F_VECTOR2 levelLimits{};
    if (prmManager->getLevelLmts(levelLimits) == TVN_OK) tasks.setLevelLimits(levelLimits.v[0], levelLimits.v[1]);
    F_VECTOR2 criteria{};
    if (prmManager->getPosCriteria(criteria) == TVN_OK) tasks.setPosCriteria(criteria.v);
    return TVN_OK;
}

// Stricter than handOverTrackerParameters: a reset distance or track threshold that cannot be read
// ends the connection, because no default is accepted for them here.
int CTVNSVIIDevice::handOverHomingParameters() {
    float distances[CPrmManager::kResetDistanceCount] = {};
    int count = 0;
    if (const int code = prmManager->getResetDistance(distances, count)) return code;
    if (const int code = taskManager->setResetDistance(distances, count)) return code;
    float threshold = 0.0f;
    if (const int code = prmManager->getTrackThreshold(threshold)) return code;
    taskManager->setTrackThreshold(threshold);
    return TVN_OK;
}

int CTVNSVIIDevice::InitTracker() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!tracker) return TVN_ERR_NOT_INITIALIZED;
    // The text is parsed again, this time into the member, which serves the kernel call below and
    // later getTrackerIP.
    if (!ParseTrackerAddress(ipText.c_str(), ipBytes)) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The fifth byte, after the four of the address, is set to 0 for the kernel call.
    ipBytes[4] = 0;
    // When the link does not open, the port is closed here and linkOpen stays false.
    if (!Accepted(tracker->OpenLink(ipBytes))) {
        tracker->Close_ComPort();
        return TVN_ERR_CONNECT_355;
    }
    // Set before the remaining steps, so when one of them fails the caller's tearDown finds the
    // link marked as open.
    linkOpen = true;
    if (!Accepted(tracker->SetLinkTimeout(tck3::kDefaultLinkTimeoutMs))) return TVN_ERR_CONNECT_354;
    // The firmware queries are framed by pauses of 150 ms before and 100 ms after. The numbers
    // themselves are dropped; the getters ask again when they need them.
    win32::Sleep(kFirmwareQueryPauseMs);
    uint32_t version = 0;
    tracker->GetFirstFirmwareVersion(version);
    tracker->GetSecondFirmwareVersion(version);
    win32::Sleep(kAfterFirmwarePauseMs);
    if (!Accepted(tracker->Ping())) return TVN_ERR_PING;
    uint32_t model = TVN_NO_ACCESSORY;
    if (!Accepted(tracker->GetAccessoryModel(model))) return TVN_ERR_CONNECT_357;
    {
        // Getters read the model under this lock, so the store takes it too; the kernel call above
        // stays outside it.
        std::lock_guard<win32::CriticalSection> guard(*lock);
        accessoryModel = static_cast<int32_t>(model);
    }
    // Comes last, so real-time data starts only after the link has answered the ping and the
    // accessory query.
    if (!Accepted(tracker->StartRTDataTransmission())) return TVN_ERR_CONNECT_357;
    return TVN_OK;
}

// Passes the ADM values from the parameter file to the sampler and partly to the task manager. In
// most steps a value the file lacks is skipped, but a value the receiver refuses ends the
// connection with its code.
int CTVNSVIIDevice::InitADM() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!prmManager || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    CDataSampler& s = *sampler;
    int code = TVN_OK;

    int segments = 0;
    // The count is checked before it sizes the vectors, so a damaged file cannot ask for a
    // negative or excessive allocation; such a count skips the fit.
    if (prmManager->getADMPiecewisePolyfitSize(segments) == TVN_OK && segments > 0 &&
        segments <= CPrmManager::kMaxPolyfitSegments) {
        // A piecewise fit has one breakpoint more than segments and four coefficients for each: 3
        // segments need 4 breakpoints and 12 coefficients.
        std::vector<float> breakpoints(segments + 1), coefs(4 * segments);
        if (prmManager->getADMPiecewisePolyfitFactors(breakpoints.data(), coefs.data()) == TVN_OK &&
            (code = s.setADMPiecewisePolyfitFactors(segments, breakpoints.data(), coefs.data())))
            return code;
    }

    float opticalRef[8] = {};
    if (prmManager->getOpticalRefParameters(opticalRef) == TVN_OK && (code = s.setOpticalRefParameters(opticalRef)))
        return code;
    float value = 0.0f, second = 0.0f;
    if (prmManager->getADMTempThreshold(value) == TVN_OK && (code = s.setTempThreshold(value))) return code;
    if (prmManager->getADMThermRateBK(value) == TVN_OK && (code = s.setThermRateBK(value))) return code;
    if (prmManager->getThermalFactors(value, second) == TVN_OK && (code = s.setThermalFactors(value, second)))
        return code;
    float table[CPrmManager::kMaxAdmTable] = {};
    int count = CPrmManager::kMaxAdmTable;
    if (prmManager->getADMIntensityParam(table, count) == TVN_OK && (code = s.setADMIntensityParam(table, count)))
        return code;
    // Set back to the full capacity before each table is read, because the previous read left its
    // own count in the variable.
    count = CPrmManager::kMaxAdmTable;
    if (prmManager->getADMDistParam(table, count) == TVN_OK && (code = s.setADMDistParam(table, count)))
        return code;

    if (prmManager->getADMLinearParam(value, second) == TVN_OK) {
        // The second value is also kept in the facade, beside the copy the sampler receives.
        admLinearParam = second;
        if ((code = s.setADMLinearParam(value, second))) return code;
    }
    count = CPrmManager::kMaxAdmTable;
    if (prmManager->getADMRotCoefs(table, count) == TVN_OK && (code = s.setADMRotCoefs(table, count))) return code;
    if (prmManager->getADMMaxWaitTime(value) == TVN_OK && (code = s.setMaxWaitTime(value))) return code;
    if (prmManager->getIntnBreakpts(value, second) == TVN_OK && (code = s.setIntnBreakpts(value, second)))
        return code;
    if (prmManager->getADMRefCriteria(value, second) == TVN_OK &&
        (code = s.setDistanceDeviationLimits(value, second)))
        return code;
    if (prmManager->getAdmTargetOffset(value) == TVN_OK) {
        // One offset goes to both the task manager and the sampler so that they work with the same
        // value.
        if ((code = taskManager->setADMTargetOffset(value))) return code;
        if ((code = s.setSMRADMOffset(value))) return code;
    }
    taskManager->setADMCutoffIntensity(admCutoffIntensity);
    // The cutoff was loaded in createObjects, or left at its default there, and both receivers get
    // the same figure.
    if ((code = s.setADMCutoffIntensity(admCutoffIntensity))) return code;
    prmManager->getAdmUserParam(admUserParams);
    if ((code = taskManager->setADMUserParam(admUserParams))) return code;
    // These coefficients stay in the facade. Unlike the optional values above, failing to read
    // them ends the connection.
    if ((code = prmManager->getADMLinearCoefs(admLinearCoefs))) return code;
    if (prmManager->getABCInitialOffset(value) == TVN_OK && (code = s.setABCInitialOffset(value))) return code;

    // Raised last, so the module is marked as loaded only after the sampler and task manager have
    // accepted their values.
    if (CADMModule* adm = s.getTrackerModel()->getADMModule()) adm->SetParamsLoadedFromPRMFileFlag(true);
    return TVN_OK;
}

int CTVNSVIIDevice::InitLevel() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!prmManager) return TVN_ERR_NOT_INITIALIZED;
    int points = 0;
    prmManager->getLevelXParamSize(points);
    // Tested before the vectors are sized, since a negative count would convert to a huge length.
    // Zero is allowed: it hands over no corrections, and isLevelSensorAvailable then answers
    // false.
    if (points < 0 || points > CPrmManager::kMaxLevelPoints) return TVN_ERR_PRM_FILE_FORMAT;
    // The first array holds three values more than there are points: 10 points give 13 elements
    // and 10 corrections.
    std::vector<float> head(points + 3), corrections(points);
    prmManager->getLevelXParam(head.data(), corrections.data());
    return sampler->updateLevelXParam(head.data(), corrections.data(), points);
}

int CTVNSVIIDevice::InitEncoder() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!prmManager) return TVN_ERR_NOT_INITIALIZED;
    int harmonics = 0;
    prmManager->getElParamSize(harmonics);
    if (harmonics < 0 || harmonics > CPrmManager::kMaxHarmonics) return TVN_ERR_PRM_FILE_FORMAT;
    // Two values for each harmonic, so 8 harmonics take 16 elements.
    std::vector<float> elevation(2 * harmonics);
    prmManager->getElParam(elevation.data());
    if (const int code = sampler->updateElParam(elevation.data(), harmonics)) return code;

    // Cleared so that an azimuth count that is not written reads as 0 and not as the elevation
    // count.
    harmonics = 0;
    prmManager->getAzParamSize(harmonics);
    if (harmonics < 0 || harmonics > CPrmManager::kMaxHarmonics) return TVN_ERR_PRM_FILE_FORMAT;
    std::vector<float> azimuth(2 * harmonics);
    prmManager->getAzParam(azimuth.data());
    return sampler->updateAzParam(azimuth.data(), harmonics);
}

int CTVNSVIIDevice::InitPhotoSensor() {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!prmManager) return TVN_ERR_NOT_INITIALIZED;
    // Starts as zeros, and these go to the sampler when the parameter manager writes nothing; only
    // the sampler's answer decides the result.
    F_VECTOR2 factors{};
    prmManager->getPhotoFactor(factors);
    return sampler->setPhotoFactor(factors);
}

}  // namespace TVNSVII
