#pragma once
// The simulated tracker holding one hand-held probe and the facade connected to it, with the
// probe's calibration file in the parameter folder, tracking on the probe; without a test
// framework, for the test fixtures and the benches. The including target links
// sim_accessories and sees the library's sources.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "CompletionRecorder.h"
#include "PollUntil.h"
#include "PrmFolder.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TestAddresses.h"
#include "sampling/DataCollection.h"
#include "sampling/DataSampler.h"
#include "sim/accessories/AccessoryFactory.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

class CTVNSVIIDeviceTestPeer {
public:
    static CDataSampler& sampler(CTVNSVIIDevice& device) { return *device.sampler; }
    static auto& kernel(CTVNSVIIDevice& device) { return *device.tracker; }
    static CDataCollection& collection(CTVNSVIIDevice& device) { return *device.dataCollection; }
    static CTaskManager& taskManager(CTVNSVIIDevice& device) { return *device.taskManager; }
    static win32::Event& taskEvent(CTVNSVIIDevice& device) { return *device.taskEvent; }
    static CTvnKV* probeMaths(CTVNSVIIDevice& device) { return device.probe.get(); }
    static ProbePrmReader* probePrmReader(CTVNSVIIDevice& device) { return device.probePrmReader.get(); }
};

}  // namespace TVNSVII

namespace simtest {

// Each step answers what failed, or "" when it did.
struct ProbeSim {
    tvntest::PrmFolder folder;
    std::unique_ptr<SimFixture> sim;
    TVNSVII::CTVNSVIIDevice device;
    tvntest::CompletionRecorder recorder;
    std::string features;  // the software features of the settings file ("name": true, ...)

    // The simulator runs at the family's own rate; the probe's file goes into the parameter folder.
    // `probePrm`: the probe's file instead of the nominal one.
    std::string connect(const tvntest::TestAddress& address, uint32_t model, int32_t id,
                        TVNSVII::TaskCompletionRecord& connected, const std::filesystem::path& probePrm = {}) {
        sim::SimulatedController::Options options;
        options.probePrm = probePrm;
        options.address = address.text;
        options.ftpPort = 0;
        options.accessoryModel = model;
        options.accessoryId = id;
        options.rateHz = sim::accessories::DefaultRateHz(model);
        sim = std::make_unique<SimFixture>(options);
        std::string error;
        if (!sim->start(&error)) return "the simulator: " + error;
        folder.WriteSettings(sim->controller().ftpPort(), "", features);
        const std::string file = sim::accessories::CalibrationFileName(model, id);
        std::error_code ec;
        std::filesystem::copy_file(sim->folder() / file, folder.path() / file, ec);
        if (ec) return "the probe file: " + ec.message();
        if (device.Connect(folder.wide().c_str(), 0, &tvntest::CompletionRecorder::Callback, &recorder,
                           address.wide().c_str()) != 0)
            return "Connect refused";
        return recorder.WaitForTask(TVNSVII::TASK_CONNECT, connected) ? "" : "no connect record";
    }
    // Track on the probe at the nest and home there (which clears the distance error), until
    // the records are ready and show the lock.
    std::string track() {
        size_t from = recorder.Count();
        TVNSVII::TaskCompletionRecord done;
        if (device.SwitchToTrack() != 0 || !recorder.WaitForTask(TVNSVII::TASK_SWITCH_TO_TRACK, done, from) ||
            done.success != 1)
            return "switch to track: " + std::to_string(done.result);
        from = recorder.Count();
        int homed = TVNSVII::TVN_ERR_NOT_READY;
        if (!tvntest::PollUntil([&] { return (homed = device.Home(0)) != TVNSVII::TVN_ERR_NOT_READY; }) || homed != 0 ||
            !recorder.WaitForTask(TVNSVII::TASK_HOME, done, from) || done.success != 1)
            return "home: " + std::to_string(homed) + " " + std::to_string(done.result);
        TVNSVII::REALTIME_INFO rt{};
        if (!tvntest::PollUntil([&] { return record(rt) && rt.laserDistanceError == 0 && rt.laserLockOnKV == 1; }))
            return "no lock on the probe: centroid " + std::to_string(rt.centroidX) + ", " +
                   std::to_string(rt.centroidY) + ", distance error " + std::to_string(int(rt.laserDistanceError));
        return "";
    }
    // The sampler's published record, ready: the facade's copy leaves the tip out for these probes.
    bool record(TVNSVII::REALTIME_INFO& rt) {
        return TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device).getRTData(rt) == 0 && rt.notReady == 0;
    }
};

}  // namespace simtest
