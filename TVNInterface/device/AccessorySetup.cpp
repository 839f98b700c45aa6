// The accessory set-up of the facade: setModel and the probe and tracking-sensor set-up steps
// it runs (InitKelvane, InitPNT).
#include <algorithm>
#include <new>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "PNTInterface/Pnt.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "device/ConnectionAttempt.h"
#include "device/ControllerFileCopy.h"
#include "device/Logger.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"
#include "win32/text.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kAccessoryPauseMs = 100;
// InitKelvane raises a smaller cutoff to this value.
constexpr float kMinProbeAdmCutoff = 0.3f;
constexpr int kAccessoryModeNone = 0, kAccessoryModeSensor = 1, kAccessoryModeProbe = 2;
constexpr int kFileKindNexil = 0, kFileKindKelvane = 1, kFileKindSensor = 2, kFileKindScannerCalibration = 3;

// The accessory flags and extra steps of each model.
struct ModelSetUp {
    // The first three become the device's active flags in setModel; pause asks for a wait of
    // kAccessoryPauseMs before the set-up steps.
    bool probe = false, sensor = false, scanner = false, pause = false;
};

// Two models are both probe and scanner, TVN_QUARL and TVN_PROBE_QL3; only the first of them
// pauses. A model not listed gets all false, so setModel runs no set-up step for it.
ModelSetUp SetUpOf(int32_t model) {
    switch (model) {
    case TVN_PROBE: case TVN_PROBE_KV3: case TVN_NEXIL: return {true, false, false, true};
    case TVN_PNT: return {false, true, false, true};
    case TVN_QUARL: return {true, false, true, true};
    case TVN_PNT2: return {false, true, false, false};
    case TVN_PROBE_QL3: return {true, false, true, false};
    case TVN_PROBE_NX2: return {true, false, false, false};
    default: return {};
    }
}

// The kind switches of the probe maths for a probe model (one kind at most). The line scanner
// rides on a KV3: its probe is that KV3.
void SelectProbeKind(CTvnKV& probe, int32_t model) {
    // The probe object outlives a model change, so all four switches are cleared first. A leftover
    // one would leave two kinds set and send InitKelvane down the wrong branch.
    probe.SetKV3(false);
    probe.SetNexil(false);
    probe.SetQL3(false);
    probe.SetNX2(false);
    CKelvanePRM* prm = probe.getProbePRM();
    switch (model) {
    case TVN_PROBE_KV3: case TVN_QUARL: probe.SetKV3(true); break;
    case TVN_NEXIL: probe.SetNexil(true); break;
    case TVN_PROBE_QL3: probe.SetQL3(true); break;
    case TVN_PROBE_NX2: probe.SetNX2(true); break;
    default: break;
    }
    // Both marks are written as true or false each time, which clears those of the previous model.
    if (prm) {
        prm->setQuarl3(model == TVN_PROBE_QL3);
        prm->setNexil2(model == TVN_PROBE_NX2);
    }
}

}  // namespace

int CTVNSVIIDevice::TaskHooks::setModel(int32_t model) {
    return device.setModel(static_cast<TVNDEVICE_MODEL>(model));
}

// Brings the flags, the model and the task manager's mode back to "no accessory" and hands the
// code back, so a caller can return the call itself. Pass clearSampler once a set-up step may have
// given the sampler data. The flags belong to the device lock, which setModel holds at these
// calls.
int CTVNSVIIDevice::failSetUp(int code, bool clearSampler) {
    taskManager->setAccessoryMode(kAccessoryModeNone);
    if (clearSampler) sampler->clearAccessory();
    accessoryModel = TVN_NO_ACCESSORY;
    probeActive = pntActive = scannerActive = false;
    return code;
}

void CTVNSVIIDevice::dropProbe() {
    // Nothing may keep the deleted object: the sampler is told the accessory is gone and the
    // task manager forgets it.
    sampler->clearAccessory();
    taskManager->clearProbeMathObject();
    // setModel does not create a probe, so until one is supplied again the next probe model ends
    // in TVN_ERR_CANNOT_CONNECT.
    probe.reset();
}

// Takes the old accessory away, asks the tracker for the new one's id, then runs the probe or the
// sensor steps for the model. Objects reach the sampler and the task manager after their files
// have loaded, and a failed step goes through failSetUp, so no half-prepared accessory stays
// active.
int CTVNSVIIDevice::setModel(TVNDEVICE_MODEL model) try {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!taskManager || !sampler || !tracker) return TVN_ERR_NOT_INITIALIZED;
    taskManager->setAccessoryMode(kAccessoryModeNone);
    taskManager->setLineScannerOnProbe(false);
    sampler->clearAccessory();

    // Held until the return, through the pause and the file loading; a probePresent call from
    // another thread waits that long.
    std::lock_guard<win32::CriticalSection> guard(*lock);
    accessoryModel = model;
    probeActive = pntActive = scannerActive = false;
    // Without an accessory there is no id to ask for. SetUpOf then gives all false and the
    // function falls through to TVN_OK.
    if (model != TVN_NO_ACCESSORY) {
        int32_t id = 0;
        // Zero means the tracker did not answer. The id selects the parameter files loaded below.
        if (tracker->GetAccessoryId(id) == 0) return failSetUp(TVN_ERR_CONNECT_357, false);
        accessoryId = static_cast<uint32_t>(id);
    }
    const ModelSetUp setUp = SetUpOf(model);
    if (setUp.pause) win32::Sleep(kAccessoryPauseMs);
    probeActive = setUp.probe;
    pntActive = setUp.sensor;
    scannerActive = setUp.scanner;

    if (probeActive) {
        // Never DisConnect here: this runs on the task thread, which a teardown stops. The
        // failed search ends the connection through its own failure path.
        if (!probe) return failSetUp(TVN_ERR_CANNOT_CONNECT, false);
        // SelectProbeKind would accept a missing PRM object, but InitKelvane dereferences it.
        if (!probe->getProbePRM()) {
            dropProbe();
            return failSetUp(TVN_ERR_CANNOT_CONNECT, false);
        }
        // Must come before InitKelvane, which picks the reader and the kind of file from these
        // switches.
        SelectProbeKind(*probe, model);
        if (const int code = InitKelvane(prmFolder.c_str(), accessoryId)) {
            // The probe goes too, because its parameters may be partly replaced by now.
            dropProbe();
            return failSetUp(code, true);
        }
        // The scanner's calibration file, then its maps and camera file.
        if (scannerActive) {
            // The probe itself loaded well and is kept. The sampler is cleared because InitKelvane
            // has already given it values.
            if (const int code = loadScannerCalibration()) return failSetUp(code, true);
        }
        sampler->setProbe(probe.get());
        taskManager->setProbeMathObject(probe.get());
        // The tracker found the KV3 that carries the scanner: its scan needs the scanner named.
        if (model == TVN_QUARL) taskManager->setLineScannerOnProbe(true);
    }

    if (pntActive) {
        // Made on first use and kept for later calls; a failed InitPNT deletes it, so the next
        // attempt starts with a new object.
        if (!pntSensor) {
            pntSensor.reset(new (std::nothrow) CPnt());
            if (!pntSensor) return failSetUp(TVN_ERR_CANNOT_CONNECT, false);
        }
        if (const int code = InitPNT(prmFolder.c_str(), accessoryId)) {
            // The sampler lets go of the accessory before the sensor is destroyed.
            sampler->clearAccessory();
            pntSensor->Destroy();
            pntSensor.reset();
            return failSetUp(code, true);
        }
        sampler->setPnt(pntSensor.get());
    }
    return TVN_OK;
} catch (...) {
    return unexpectedFailure();
}

// "%d-Quarl.txt", offered for copying into the parameter folder once when it is missing.
int CTVNSVIIDevice::loadScannerCalibration() {
    // The && chain reaches the copy only for a missing file, and the second load only when the
    // copy was made. That second result is final; any other error is returned as it came.
    int code = taskManager->loadQuarlCalibration();
    if (code == TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND &&
        CDevController(this).copyPrmFile(kFileKindScannerCalibration, accessoryId, prmFolder.c_str()) ==
            ControllerFileCopy::kCopied)
        code = taskManager->loadQuarlCalibration();
    if (code) return code;
    return taskManager->loadQuarlCalibrationFiles();
}

// Loads the probe's parameter file and spreads its values over the probe maths, the sampler and
// the task manager. QL3 and NX2 probes use a separate reader object, the others the PRM object
// inside the probe. It needs a probe with its kind already selected and a PRM object. Any non-zero
// return leaves the cleaning up to setModel.
int CTVNSVIIDevice::InitKelvane(const wchar_t* folder, uint32_t id) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    // Matters only for the copy offer: it tells copyPrmFile which kind of file is missing.
    const bool nexilFile = probe->IsNexil() || probe->IsNX2();
    const int kind = nexilFile ? kFileKindNexil : kFileKindKelvane;
    const std::string narrowFolder = win32::ToUtf8(folder ? folder : L"");

    if (probe->IsQL3() || probe->IsNX2()) {
        // A fresh reader; the one the sampler may still hold is replaced only once the new one
        // is loaded and handed over.
        std::unique_ptr<ProbePrmReader> reader(new (std::nothrow) ProbePrmReader());
        if (!reader) return TVN_ERR_CANNOT_CONNECT;
        // Two rounds at most. A missing file in round 0 leads to the copy offer and, if a copy was
        // made, to round 1, where any error is returned. Other errors end the loop at once.
        for (int attempt = 0;; ++attempt) {
            const int code = reader->LoadPrmFile(narrowFolder.c_str(), static_cast<int>(id), !probe->IsQL3());
            if (code == TVN_OK) break;
            if (code != TVN_ERR_PROBE_PRM_NOT_FOUND || attempt > 0) return code;
            if (CDevController(this).copyPrmFile(kind, id, folder) != ControllerFileCopy::kCopied)
                return TVN_ERR_PROBE_PRM_NOT_FOUND;
        }
        // setAngleRange takes a bare pointer without a length, so a shorter table is not passed on
        // and the probe keeps the range it had.
        if (reader->angleRange.size() >= static_cast<size_t>(ProbePrmReader::kAngleRangeCount))
            probe->setAngleRange(reader->angleRange.data());
        sampler->setProbeObject(reader.get());
        sampler->invalidateProbeParameters();
        probe->SetProbePrmObject(reader.get());
        // Moving the unique_ptr does not move the reader, so the raw pointers given out above stay
        // valid. The assignment deletes the previous reader, which is why it comes after them.
        probePrmReader = std::move(reader);
    } else {
        CKelvanePRM& prm = *probe->getProbePRM();
        for (int attempt = 0;; ++attempt) {
            const int code = prm.ReadCalibrateFile(folder, id, probe->IsKV3(), true, false);
            if (code == TVN_OK) break;
            if (code != TVN_ERR_PROBE_PRM_NOT_FOUND || attempt > 0) return code;
            if (CDevController(this).copyPrmFile(kind, id, folder) != ControllerFileCopy::kCopied)
                return TVN_ERR_PROBE_PRM_NOT_FOUND;
        }
        // The assertion below fixes this at 20 doubles of 8 bytes; a different count stops the
        // build instead of overrunning the task manager's copy.
        double system[CKelvanePRM::kSystemParameterCount];
        prm.getSysParam(system);
        probe->setSysParam(system);
        static_assert(sizeof system == 160, "the task manager keeps 160 bytes of system parameters");
        if (const int code = taskManager->setKVSysParam(system)) return code;
        // The offset has two users, the sampler and the probe maths, and both need the same value.
        // The sampler can refuse it, so it is asked first.
        float admOffset = 0.0f;
        prm.getADMOffset(admOffset);
        if (const int code = sampler->setAccADMOffset(admOffset)) return code;
        probe->setADMOffset(admOffset);
        float tip[3];
        prm.getTipOffset(tip);
        probe->setTipOffset(tip);
        // The task manager keeps its own tip offset beside the probe's; the default tip and the
        // angle range below go to the probe alone.
        if (const int code = taskManager->setTipOffset(tip)) return code;
        D_VECTOR3 defaultTip;
        prm.getDefTipOffset(defaultTip);
        probe->setDefTipOffset(defaultTip);
        double range[6];
        prm.getAngleRange(range);
        probe->setAngleRange(range);
    }

    // setModel set the mode to none at its start; the probe mode comes back only now that all
    // parameters are in place.
    if (!taskManager->setAccessoryMode(kAccessoryModeProbe)) return TVN_ERR_CANNOT_CONNECT;
    // The raised value is stored in the member and so outlasts this probe: 0.1 becomes 0.3, while
    // 0.5 stays.
    admCutoffIntensity = std::max(admCutoffIntensity, kMinProbeAdmCutoff);
    taskManager->setADMCutoffIntensity(admCutoffIntensity);
    sampler->setADMCutoffIntensity(admCutoffIntensity);
    probeActive = true;
    pntActive = false;
    return TVN_OK;
}

namespace {

// A table size that the sensor can hold, from a getter that answered its size.
bool UsableTableSize(int n) { return n >= 2 && n <= CPnt::kMaxTablePoints; }

}  // namespace

// Loads the sensor's parameter file and passes it on group by group, from the reader to the sensor
// and, for some groups, to the sampler or the task manager. The first non-zero code ends the
// set-up, with earlier groups already applied; setModel then discards the sensor.
int CTVNSVIIDevice::InitPNT(const wchar_t* folder, uint32_t id) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    if (!pntSensor || !pntSensor->getPrmReader()) return TVN_ERR_PARAMETER_INVALID;
    CPnt& sensor = *pntSensor;
    PNTPrmReader& reader = *sensor.getPrmReader();
    const std::string narrowFolder = win32::ToUtf8(folder ? folder : L"");
    // The load result itself is not returned: an unread file makes the first getter answer 551.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int code = reader.LoadPrmFile(narrowFolder.c_str(), static_cast<int>(id), false);
        if (code != TVN_ERR_PNT_PRM_NOT_FOUND || attempt > 0) break;
        if (CDevController(this).copyPrmFile(kFileKindSensor, id, folder) != ControllerFileCopy::kCopied) break;
    }

    int code;
    float limits[4];
    if ((code = reader.getLevelLimits(limits))) return code;
    // The four limits go over as two pairs, the first two and the last two.
    sampler->setPntParameters(F_VECTOR2{{limits[0], limits[1]}}, F_VECTOR2{{limits[2], limits[3]}});
    float pair[2];
    // Pattern of the steps below: || stops at the first non-zero code, so the setter runs only on
    // values that were read, and code holds whichever call failed.
    if ((code = reader.getEncoderOffset(pair)) || (code = sensor.setEncoderOffset(pair[0], pair[1]))) return code;
    taskManager->setPntEncoderOffset(pair[0], pair[1]);
    double matrix[9];
    if ((code = reader.getLocalMatrix(matrix, 3)) || (code = sensor.setLocalMatrix(matrix, 3))) return code;
    double vector[3];
    if ((code = reader.getKnownVector(vector)) || (code = sensor.setKnownVector(vector))) return code;
    if ((code = reader.getTiltOffset(pair)) || (code = sensor.setTiltOffset(pair[0], pair[1]))) return code;
    if ((code = reader.getMachineMatrix(matrix, 3)) || (code = sensor.setMachineMatrix(matrix, 3))) return code;
    float four[4];
    if ((code = reader.getThermalFactor(four)) || (code = sensor.setThermalFactor(four))) return code;
    // One buffer serves the four groups below. Each getter overwrites values and count, so its
    // setter must run before the next getter. The getters are not told the capacity, so the size
    // has to cover the longest group.
    float values[PNTPrmReader::kScaleFactorCount];
    int count = 0;
    if ((code = reader.getScaleFactors(values, count)) || (code = sensor.setScaleFactors(values, count))) return code;
    if ((code = reader.getQVCParameters(values, count)) || (code = sensor.setQVCParameters(values, count)))
        return code;
    if ((code = reader.getLevel1Parameters(values, count)) || (code = sensor.setLevel1Parameters(values, count)))
        return code;
    if ((code = reader.getLevel2Parameters(values, count)) || (code = sensor.setLevel2Parameters(values, count)))
        return code;
    int mode = 0;
    if ((code = reader.getMountMode(mode)) || (code = sensor.setMountMode(mode))) return code;
    float admOffset = 0.0f;
    // Both the task manager and the sampler need this offset; the sampler is not reached if the
    // task manager refuses.
    if ((code = reader.getADMOffset(admOffset)) || (code = taskManager->setAccADMOffset(admOffset)) ||
        (code = sampler->setAccADMOffset(admOffset)))
        return code;

    // Tilt tables: the first call only gives the size (of its results only 551 ends the set-up).
    using TiltGetter = int (PNTPrmReader::*)(int&, float*, double*) const;
    using TiltSetter = int (CPnt::*)(int, const float*, const double*);
    // Pointers to members let one loop handle the X and Y tables, whose getters and setters have
    // the same shape.
    const std::pair<TiltGetter, TiltSetter> tilts[] = {{&PNTPrmReader::getLevelXComp, &CPnt::setLevelXComp},
                                                       {&PNTPrmReader::getLevelYComp, &CPnt::setLevelYComp}};
    for (const auto& [get, set] : tilts) {
        int n = 0;
        if ((reader.*get)(n, nullptr, nullptr) == TVN_ERR_PNT_PRM_NOT_LOADED) return TVN_ERR_PNT_PRM_NOT_LOADED;
        if (!UsableTableSize(n)) return TVN_ERR_PNT_PRM_FORMAT;  // checked before anything is allocated
        std::vector<float> points;
        std::vector<double> coefficients;
        // Caught here so that a failed allocation is an ordinary error code. An exception would
        // leave setModel past its failSetUp call and keep the half-filled sensor.
        try {
            // A table of 5 points takes 8 floats and 20 doubles. The getter receives bare
            // pointers, so these sizes must match what it writes.
            points.resize(static_cast<size_t>(n) + 3);
            coefficients.resize(4 * static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return TVN_ERR_CANNOT_CONNECT;
        }
        if ((code = (reader.*get)(n, points.data(), coefficients.data())) ||
            (code = (sensor.*set)(n, points.data(), coefficients.data())))
            return code;
    }
    using AngleGetter = int (PNTPrmReader::*)(int&, float*) const;
    using AngleSetter = int (CPnt::*)(int, const float*);
    // Same two-step reading as for the tilt tables, with a single array.
    const std::pair<AngleGetter, AngleSetter> angles[] = {{&PNTPrmReader::getAzimuthComp, &CPnt::setAzimuthComp},
                                                          {&PNTPrmReader::getElevationComp, &CPnt::setElevationComp}};
    for (const auto& [get, set] : angles) {
        int n = 0;
        if ((reader.*get)(n, nullptr) == TVN_ERR_PNT_PRM_NOT_LOADED) return TVN_ERR_PNT_PRM_NOT_LOADED;
        if (!UsableTableSize(n)) return TVN_ERR_PNT_PRM_FORMAT;
        std::vector<float> pairs;
        try {
            // Two floats for each entry: 5 entries take 10.
            pairs.resize(2 * static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return TVN_ERR_CANNOT_CONNECT;
        }
        if ((code = (reader.*get)(n, pairs.data())) || (code = (sensor.*set)(n, pairs.data()))) return code;
    }

    // Left to the end, as in InitKelvane, so the task manager enters the sensor mode with all
    // tables loaded.
    if (!taskManager->setAccessoryMode(kAccessoryModeSensor)) return TVN_ERR_CANNOT_CONNECT;
    probeActive = false;
    pntActive = true;
    return TVN_OK;
}

}  // namespace TVNSVII
