// The facade's getters: the latest real-time record with its fix-ups, the tracker's and the
// accessory's names and identifiers, firmware and library versions, sensor availability and the
// state of the running task. Getters never post a task.
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNTracker/AdmModule.h"
#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"
#include "device/ErrorMessages.h"
#include "device/Logger.h"
#include "device/TrackerNames.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

// Capacities of the text outputs, terminator included.
constexpr int kNameCapacity = 16;
// Taken from the parameter manager's own constant, so the getDeviceString overload without a
// capacity stays in step with the number text it returns. Callers of that overload must supply at
// least this many elements.
constexpr int kDeviceStringCapacity = static_cast<int>(CPrmManager::kDevNumberCapacity);
// Room for the longest text getFirmwareVersion can build. "Ver " takes 4 characters, two 32-bit
// numbers up to 10 digits each take 20, the dot 1 and "[F/W]" 5. That makes 30, or 31 with the
// terminator.
constexpr int kFirmwareTextCapacity = 32;
constexpr int kVersionCapacity = 257;
// Exactly the 11 characters of kReleaseDate plus the terminator; a longer date text needs a larger
// value here and larger buffers at the callers.
constexpr int kReleaseDateCapacity = 12;

// Written together with TVN_ERR_NOT_INITIALIZED by the name getters, so a caller that only
// displays the buffer still has something to show.
constexpr wchar_t kNone[] = L"None";
constexpr wchar_t kReleaseDate[] = L"Mar 26 2021";
// The library's file version, in the form its version resource had.
constexpr wchar_t kFileVersion[] = L"0,1,0,0";
// The bound holds for one query. The numeric getFirmwareVersion asks two, so it can keep its
// caller waiting for about 20 seconds.
constexpr uint32_t kFirmwareQueryBoundMs = 10000;
constexpr uint32_t kFirmwarePollMs = 1;

// The probe point or stylus axis and the tip position, cleared unless a scanning probe fills them.
constexpr size_t kProbeBytesBegin = offsetof(REALTIME_INFO, probePoint), kProbeBytesEnd = 308;
// getRTData clears this range by raw byte offsets, 308 - 272 = 36 bytes. The assertion stops the
// build when a change to REALTIME_INFO moves the start. The end is a plain number and has to be
// adjusted by hand with the fields.
static_assert(kProbeBytesBegin == 272);
constexpr uint16_t kSensorMeasuring = 2;  // "Status" of a tracking sensor that measures

// The box has no owner window and holds the calling thread until the user closes it, so the
// getters that use it return their code only after that.
void ShowAccessoryMissing(const wchar_t* text) {
    win32::MessageBoxW(nullptr, text, kErrorBoxCaption, win32::MB_ICONWARNING | win32::MB_OK);
}

// Device types whose distance comes from the ADM only.
bool AdmOnly(uint32_t deviceType) { return deviceType >= 10 && deviceType <= 19; }

// The capacity is tested before the cast to size_t, because a negative one such as -1 would turn
// into a huge unsigned size. The int result lets a getter return this call directly.
int WriteText(wchar_t* buffer, int capacity, std::wstring_view text) {
    if (!buffer || capacity < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    win32::CopyToWideBuffer(buffer, static_cast<size_t>(capacity), text);
    return TVN_OK;
}

// Retries a firmware query until it answers or the bound has passed.
template <class Query> bool AskUntilAnswered(Query query) {
    // Taken once before the loop, so the bound covers all retries together, including the time
    // spent inside the queries.
    const uint32_t start = win32::GetTickCount();
    for (;;) {
        // The query runs before the clock is looked at. It therefore gets at least one try, and an
        // answer that arrives late still counts.
        if (query()) return true;
        if (win32::TickDiff(win32::GetTickCount(), start) >= kFirmwareQueryBoundMs) return false;
        win32::Sleep(kFirmwarePollMs);
    }
}

}  // namespace

// InitTracker sets linkOpen before the task manager exists, so an open link alone does not mean
// the facade is ready. Getters that need the whole set of objects test this instead.
bool CTVNSVIIDevice::linked() const { return linkOpen && sampler && taskManager && tracker; }

// Returns a copy taken under the lock that InitTracker also holds when it stores the model.
// Callers should read it once and work with that value, since a second call may give another
// model.
int32_t CTVNSVIIDevice::currentAccessoryModel() const {
    std::lock_guard<win32::CriticalSection> guard(*lock);
    return accessoryModel;
}

// The tracker pointer is not tested here; getTrackerType does that before it calls. The query
// result is ignored, so the number stays 0 when the kernel writes nothing.
uint32_t CTVNSVIIDevice::firstFirmwareNumber() {
    uint32_t number = 0;
    tracker->GetFirstFirmwareVersion(number);
    return number;
}

// --- the real-time record and the task state

int CTVNSVIIDevice::getRTData(REALTIME_INFO& rt) try {
    if (!sampler || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    // The result is kept and returned at the end, so the fix-ups below run on the record whatever
    // the sampler answered.
    const int result = sampler->getRTData(rt);
    // For device types 10 to 19 the ADM values replace the laser ones, so callers can read
    // laserDistance for these types too. Type 12 is overwritten, type 20 keeps what the sampler
    // gave.
    if (AdmOnly(deviceType)) {
        rt.laserDistance = rt.admDistance;
        rt.laserIntensity = rt.admIntensity;
    }
    const int32_t model = currentAccessoryModel();
    // Only these two models keep the probe bytes. For another accessory, or none, they are zeroed
    // so that the caller does not take leftovers for a tip position.
    if (model != TVN_PROBE_QL3 && model != TVN_PROBE_NX2) {
        // The range spans several fields, so it is cleared through a byte pointer rather than
        // field by field.
        auto* bytes = reinterpret_cast<unsigned char*>(&rt);
        std::memset(bytes + kProbeBytesBegin, 0, kProbeBytesEnd - kProbeBytesBegin);
    }
    return result;
} catch (...) {
    // The handler belongs to the whole function body, so an exception from anything called above
    // becomes a return code and does not reach the caller. Locals, lock guards among them, are
    // already destroyed when it runs.
    return unexpectedFailure();
}

int CTVNSVIIDevice::getCurrentTask() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!linkOpen || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    // The task and the error codes share one int, so callers have to tell TVN_ERR_NOT_INITIALIZED
    // apart from a task value.
    return taskManager->getCurrentTask();
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTaskStatus(int& step, int& steps) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // When there is no task manager, step and steps keep the values the caller passed in.
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    return taskManager->getTaskStatus(step, steps);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getADMAutosetStatus(bool& on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    on = taskManager->getADMAutosetStatus();
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getDataCaptureMode(TCK_CAPTUREMODE& mode) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // The mode comes from dataCollection alone. During a connection that object is created before
    // the task manager, so testing both refuses the call until the later one exists as well.
    if (!dataCollection || !taskManager) return TVN_ERR_NOT_INITIALIZED;
    mode = static_cast<TCK_CAPTUREMODE>(dataCollection->getMode());
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getOrdellMode(OSTREL_CAMERA_MODE& mode) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    // Answers from the facade's own field, which Initialization sets to 0 for a new connection;
    // the tracker is not asked.
    mode = static_cast<OSTREL_CAMERA_MODE>(cameraMode);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

// --- identifiers

int CTVNSVIIDevice::getModel(TVNDEVICE_MODEL& model) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    model = static_cast<TVNDEVICE_MODEL>(currentAccessoryModel());
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getAccID(int& id) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Cleared before the link test, so a caller that ignores the code reads 0 rather than its old
    // value.
    id = 0;
    if (!linkOpen) return TVN_ERR_NOT_INITIALIZED;
    std::lock_guard<win32::CriticalSection> guard(*lock);
    id = static_cast<int>(accessoryId);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getAccSerialNumber(int& number) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Reads the same accessoryId as getAccID but under other conditions: it asks for a task
    // manager instead of an open link, and leaves number untouched on failure.
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    std::lock_guard<win32::CriticalSection> guard(*lock);
    number = static_cast<int>(accessoryId);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTrackerID(int& id) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    id = 0;
    if (!linkOpen) return TVN_ERR_NOT_INITIALIZED;
    // The serial may have been replaced during the file transfer, so it is the transferred one
    // that is reported. Initialization refuses values above 99999, which keeps the cast to int
    // within range.
    id = static_cast<int>(serial);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTrackerIP(unsigned char* ip) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!ip) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // Copies four raw bytes, not text and not terminated, so the caller's array needs room for
    // four. There is no link test: the bytes are those InitTracker last parsed.
    std::memcpy(ip, ipBytes, 4);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

// --- names and versions

int CTVNSVIIDevice::getDeviceString(wchar_t* text) { return getDeviceString(text, kDeviceStringCapacity); }

int CTVNSVIIDevice::getDeviceString(wchar_t* text, int capacity) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // The buffer is tested before the connection because the branch below already writes into it.
    if (!text || capacity < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!linkOpen || !prmManager) {
        WriteText(text, capacity, kNone);
        return TVN_ERR_NOT_INITIALIZED;
    }
    // The text comes from the controller settings read in createObjects. A failed read there does
    // not stop the connection, so this call can return an error code on a working link.
    return prmManager->getDevNumber(text, static_cast<size_t>(capacity));
} catch (...) {
    return unexpectedFailure();
}

// Assumes a buffer of kNameCapacity, 16 elements including the terminator; callers with another
// size must use the overload that takes a capacity.
int CTVNSVIIDevice::getTrackerType(wchar_t* name, TRACKER_TYPE& type) try {
    return getTrackerType(name, kNameCapacity, type);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTrackerType(wchar_t* name, int capacity, TRACKER_TYPE& type) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!name || capacity < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!linkOpen || !tracker) {
        type = TRACKER_NONE;
        WriteText(name, capacity, kNone);
        return TVN_ERR_NOT_INITIALIZED;
    }
    // Family and device type do not settle the type alone, so the first firmware number is asked
    // from the kernel on each call. Without a match, type and name stay as the caller set them and
    // the result is still TVN_OK, so both should be preset.
    if (const auto identity = IdentifyTracker(trackerFamily, deviceType, firstFirmwareNumber())) {
        type = identity->type;
        WriteText(name, capacity, identity->name);
    }
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getAccType(wchar_t* name) { return getAccType(name, kNameCapacity); }

int CTVNSVIIDevice::getAccType(wchar_t* name, int capacity) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!name || capacity < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!linkOpen || !tracker) {
        WriteText(name, capacity, kNone);
        return TVN_ERR_NOT_INITIALIZED;
    }
    // The model alone does not decide the name; the kernel's isPntNew answer goes in as well and
    // is asked for whatever accessory is attached.
    WriteText(name, capacity, AccessoryName(currentAccessoryModel(), tracker->isPntNew()));
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getFirmwareVersion(uint32_t& first, uint32_t& second) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler || !taskManager || !tracker) return TVN_ERR_NOT_INITIALIZED;
    // One value serves both queries, as the kernel fills it.
    uint32_t value = 0;
    const bool firstAnswered = AskUntilAnswered([&] { return tracker->GetFirstFirmwareVersion(value) != 0; });
    // Copied out before the second query, which writes into the same variable.
    first = value;
    const bool secondAnswered = AskUntilAnswered([&] { return tracker->GetSecondFirmwareVersion(value) != 0; });
    second = value;
    // Both queries have to answer. The second is asked even after the first has timed out, and
    // value is not cleared in between, so the two outputs are meaningful only with TVN_OK.
    return firstAnswered && secondAnswered ? TVN_OK : TVN_ERR_NO_RESPONSE;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getFirmwareVersion(wchar_t* text) { return getFirmwareVersion(text, kFirmwareTextCapacity); }

// Asks for each number once and does not wait, unlike the numeric overload. A number the kernel
// does not fill appears as 0.
int CTVNSVIIDevice::getFirmwareVersion(wchar_t* text, int capacity) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler || !taskManager || !tracker) return TVN_ERR_NOT_INITIALIZED;
    if (!text || capacity < 1) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    uint32_t first = 0, second = 0;
    tracker->GetFirstFirmwareVersion(first);
    tracker->GetSecondFirmwareVersion(second);
    // With 3 and 12 the text becomes "Ver 3.12[F/W]".
    return WriteText(text, capacity, L"Ver " + std::to_wstring(first) + L"." + std::to_wstring(second) + L"[F/W]");
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getDIVersion(wchar_t* text) { return getDIVersion(text, kVersionCapacity); }

// Needs no connection, since the text is built from a constant.
int CTVNSVIIDevice::getDIVersion(wchar_t* text, int capacity) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    std::wstring version = std::wstring(L"V") + kFileVersion;
    for (wchar_t& c : version)
        if (c == L',') c = L'.';
    return WriteText(text, capacity, version);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getDIReleaseDate(wchar_t* text) { return getDIReleaseDate(text, kReleaseDateCapacity); }

int CTVNSVIIDevice::getDIReleaseDate(wchar_t* text, int capacity) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return WriteText(text, capacity, kReleaseDate);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getSystemUptime(int& uptime) try {
    // A missing or unreadable file leaves 0: no code tells "uptime unknown" better than that.
    uptime = 0;
    std::ifstream file(win32::ToPath(prmFolder) / "UptimeLog");
    int value = 0;
    // Read through a local because a failed extraction also stores a value: 0 for text that is no
    // number, the largest int for one that is too big. Only a successful read reaches the caller.
    if (file >> value) uptime = value;
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getHomePosition(POLAR_REF& home, int index) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler || !taskManager || !tracker) return TVN_ERR_NOT_INITIALIZED;
    // ftpManager is only tested, not used; the position comes from prmManager, which also judges
    // the index.
    if (!prmManager || !ftpManager) return TVN_ERR_NOT_INITIALIZED;
    return prmManager->getHomePosition(home, index);
} catch (...) {
    return unexpectedFailure();
}

// --- sensors and accessories

int CTVNSVIIDevice::getKVButtonStatus(const REALTIME_INFO& rt, TVN_KV_BUTTON_STATUS& b1,
                                      TVN_KV_BUTTON_STATUS& b2, TVN_KV_BUTTON_STATUS& b3) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // A missing task manager is reported as a missing accessory here, not as an uninitialised
    // facade, so callers must expect this code before a connection too.
    if (!taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    // The task manager fills plain ints, which are cast afterwards. They start as KV_BUTTON_NONE,
    // so a button it does not set reads as none.
    int first = KV_BUTTON_NONE, second = KV_BUTTON_NONE, third = KV_BUTTON_NONE;
    taskManager->getKVButtonStatus(rt, first, second, third);
    b1 = static_cast<TVN_KV_BUTTON_STATUS>(first);
    b2 = static_cast<TVN_KV_BUTTON_STATUS>(second);
    b3 = static_cast<TVN_KV_BUTTON_STATUS>(third);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getBKCheckingResult(D_VECTOR4& angles, D_VECTOR2& differences) try {
    // The overload without the flag still needs a place for it; the value is dropped.
    bool flag = false;
    return getBKCheckingResult(angles, differences, flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getBKCheckingResult(D_VECTOR4& angles, D_VECTOR2& differences, bool& flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!linked()) return TVN_ERR_NOT_INITIALIZED;
    return taskManager->getBKCheckingResult(angles, differences, flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getV7VirtualLevelFrame(double* tilt, double* frame, double* angles) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // The pointers are tested first, so a null one is reported even when nothing is connected.
    // getVirtualLevelOffset tests the connection first and uses another code for a null pointer.
    if (!tilt || !frame || !angles) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    if (!taskManager) return TVN_ERR_NOT_INITIALIZED;
    return taskManager->getV7VirtualLevelFrame(tilt, frame, angles);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getVirtualLevelOffset(double* offset) try {
    if (!linked() || !prmManager) return TVN_ERR_NOT_INITIALIZED;
    if (!offset) return TVN_ERR_PARAMETER_INVALID;
    return prmManager->getVirtualLLevelOffset(offset);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getSMRADMOffset(float& offset) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!sampler) return TVN_ERR_NOT_INITIALIZED;
    CTracker* model = sampler->getTrackerModel();
    // The module hangs off the sampler's tracker model, and either may be absent. The separate
    // code tells that case from a missing sampler.
    CADMModule* adm = model ? model->getADMModule() : nullptr;
    if (!adm) return TVN_ERR_NOT_INITIALIZED_CORRECTLY;
    offset = static_cast<float>(adm->getSMROffset());
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::isADMAvailable(bool& on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!linked()) return TVN_ERR_NOT_INITIALIZED;
    // A fixed answer for a linked tracker; no hardware is asked. The humidity getter below works
    // the same way with false.
    on = true;
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::isHumiditySensorAvailable(bool& on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!linked()) return TVN_ERR_NOT_INITIALIZED;
    on = false;
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::isIFMAvailable(bool& on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!linked()) return TVN_ERR_NOT_INITIALIZED;
    // True only for the V7 family with type 1 or 20 to 49. Types 10 to 19 are left out, in
    // agreement with AdmOnly: 19 gives false, 20 and 49 true, 50 false.
    on = trackerFamily == TRACKER_FAMILY_V7 && (deviceType == 1 || (deviceType >= 20 && deviceType <= 49));
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::isLevelSensorAvailable(bool& on) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!linked()) return TVN_ERR_NOT_INITIALIZED;
    // Availability is judged by the number of level points in the parameter file, not by asking
    // the sensor. The count starts at 0, so a missing prmManager gives false.
    int points = 0;
    if (prmManager) prmManager->getLevelXParamSize(points);
    on = points > 0;
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

// Judges the record it is given and needs no connection. The bool cannot carry an error code, so
// an exception is answered with false.
bool CTVNSVIIDevice::isBeamLockedonAcc(const REALTIME_INFO& rt) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return rt.laserLockOnKV != 0;
} catch (...) {
    unexpectedFailure();
    return false;
}

bool CTVNSVIIDevice::isBeamLockedonKV(const REALTIME_INFO& rt) { return isBeamLockedonAcc(rt); }

bool CTVNSVIIDevice::isBeamLockedOnAcc() try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return false;
    const int32_t model = currentAccessoryModel();
    // The record starts as zeros and the result of getRTData is not looked at. A fetch that writes
    // nothing therefore leaves both status and laserLockOnKV at 0, which reads as not locked.
    REALTIME_INFO rt{};
    getRTData(rt);
    // Tracking sensors report through status rather than laserLockOnKV, so they are handled before
    // the general test at the end.
    if (model == TVN_PNT || model == TVN_PNT2) return rt.status == kSensorMeasuring;
    if (model == TVN_NO_ACCESSORY) return false;
    return rt.laserLockOnKV != 0;
} catch (...) {
    unexpectedFailure();
    return false;
}

// --- probe tip and matrices: no probe or tracking sensor is set up by this library yet, so these
// answer their "not detected" codes after the argument checks.

int CTVNSVIIDevice::getActiveProbeStylus(F_VECTOR4& offset, float& diameter, wchar_t* name, bool& flag,
                                         unsigned int& kind) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // createObjects makes the probe object on each first connection whatever is attached, so
    // probeActive is the part that says a probe is in use.
    if (!sampler || !taskManager || !probeActive || !probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (!name) return TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The sampler keeps the active tip of the scanning probes; the others' tips come from their
    // parameter files with the probe set-up, until then the default tip stands.
    CTipOffset tip;
    const int32_t model = currentAccessoryModel();
    if (model == TVN_PROBE_QL3 || model == TVN_PROBE_NX2) sampler->getActiveTipOffset(tip);
    offset = F_VECTOR4{tip.x, tip.y, tip.z, tip.length};
    // Kinds 0 and 3 clear the flag, 1 and 2 set it; with another kind the caller's value stays.
    if (tip.kind == 0 || tip.kind == 3) flag = false;
    if (tip.kind == 1 || tip.kind == 2) flag = true;
    kind = tip.kind;
    const std::u16string tipName = tip.getName();
    WriteText(name, kNameCapacity, win32::FromUtf16Field(tipName.data(), tipName.size()));
    // The diameter is derived from the tip's name, not from a field of its own, so the name must
    // be read from the tip first.
    diameter = StylusDiameter(tipName);
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTipPos(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (!probeActive || !probe) {
        // The user sees a message before the code is returned, while a missing task manager above
        // is answered silently. A caller that polls this getter without a probe raises the box
        // each time.
        ShowAccessoryMissing(L"No accessory detected.");
        return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    if (!values) return TVN_ERR_PARAMETER_INVALID;
    return taskManager->getTipPos(tip, second, values, flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    return getTipPos(tip, second, values, flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTipVector(D_VECTOR3& vector) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Gives the same code as getTipPos for a missing probe but shows no box.
    if (!taskManager || !probeActive || !probe) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    return taskManager->getTipVector(vector);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, D_VECTOR3& vector, double* values,
                                      bool& flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (!probeActive || !probe) {
        ShowAccessoryMissing(L"No accessory is detected.");
        return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    if (!values) return TVN_ERR_PARAMETER_INVALID;
    // The position is fetched first; a failure returns at once and leaves vector untouched.
    if (const int code = taskManager->getTipPos(tip, second, values, flag)) return code;
    return taskManager->getTipVector(vector);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getAveragedTipPos(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    if (!probeActive || !probe) {
        ShowAccessoryMissing(L"No accessory detected.");
        return TVN_ERR_ACCESSORY_NOT_DETECTED;
    }
    if (!values) return TVN_ERR_PARAMETER_INVALID;
    return taskManager->getAveragedTipPos(tip, second, values, flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getAveragedTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, double* values, bool& flag) try {
    return getAveragedTipPos(tip, second, values, flag);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getAveragedTipVectorFrame(D_VECTOR3& tip, D_VECTOR3& second, D_VECTOR3& vector,
                                              double* values, bool& flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // getAveragedTipPos makes the checks for this method too. Once it returns 0 the task manager
    // is known to exist, so the next line uses it without a test.
    if (const int code = getAveragedTipPos(tip, second, values, flag)) return code;
    // The direction comes from the same getTipVector call as in the variants without averaging;
    // only the position is averaged.
    return taskManager->getTipVector(vector);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getRotationMatrix(double* m) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!m) return TVN_ERR_PARAMETER_INVALID;
    // An active probe takes precedence: a tracking sensor is considered only when no probe is
    // active.
    if (probeActive) return TVN_ERR_NOT_SUPPORTED;  // the probe maths come with the probe set-up
    if (!pntActive) return TVN_ERR_ACCESSORY_ROTATION_UNAVAILABLE;
    return getPNTRotationMatrix(m);
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getPNTRotationMatrix(double* m) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!pntActive) return TVN_ERR_PNT_NOT_DETECTED;
    if (!m) return TVN_ERR_PARAMETER_INVALID;
    return TVN_ERR_NOT_SUPPORTED;  // the tracking-sensor maths come with the sensor set-up
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTransformMatrix(double* m, TVNDEVICE_MODEL model, bool flag) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    (void)flag;
    if (!m) return TVN_ERR_PARAMETER_INVALID;
    if (!linked()) return TVN_ERR_NOT_INITIALIZED;
    // Writes a 4 x 4 identity; indices 0, 5, 10 and 15 are the multiples of 5. It is done before
    // the switch, so the matrix is defined even when a case below returns an error.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    switch (model) {
    case TVN_PROBE:
    case TVN_PROBE_KV3:
    case TVN_NEXIL:
        // The probe maths come with the probe set-up.
        return probeActive ? TVN_ERR_NOT_SUPPORTED : TVN_ERR_ACCESSORY_NOT_DETECTED;
    case TVN_PNT:
    case TVN_PNT2: {
        if (!pntActive) return TVN_ERR_PNT_NOT_DETECTED;
        double rotation[9] = {};
        if (const int code = getPNTRotationMatrix(rotation)) return code;
        // Copies the 3 x 3 rotation row by row into the upper left of the 4 x 4 matrix. Row 1,
        // column 2 moves from rotation[5] to m[6]. The last row and column keep the identity, so
        // no translation is added.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) m[4 * row + col] = rotation[3 * row + col];
        return TVN_OK;
    }
    case TVN_QUARL: return scannerActive ? TVN_ERR_NOT_SUPPORTED : TVN_ERR_SCANNER_NOT_DETECTED;
    // Other models, no accessory among them, get the identity matrix and TVN_OK.
    default: return TVN_OK;
    }
} catch (...) {
    return unexpectedFailure();
}

int CTVNSVIIDevice::getTipVectorFrameRT(double* m) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    const int32_t model = currentAccessoryModel();
    if (model != TVN_NEXIL && model != TVN_PROBE_KV3 && model != TVN_QUARL) return TVN_ERR_ACCESSORY_NOT_DETECTED;
    // All three accepted models are asked for under TVN_PROBE_KV3, so the answer depends on
    // probeActive even when the accessory is TVN_QUARL. A null m is caught in the called method.
    return getTransformMatrix(m, TVN_PROBE_KV3, false);
} catch (...) {
    return unexpectedFailure();
}

}  // namespace TVNSVII
