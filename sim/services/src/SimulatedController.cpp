/*
 * Assembles the simulated controller from its parts and takes it down again. start() writes the
 * folder, starts FTP and the UDP responder, then configures the tracker simulator, with its
 * accessory if one is chosen, and starts it last. The order matters: FTP needs an existing root,
 * and the raw readings are built from the parameter file just written. simulator_ is set only
 * after everything has succeeded, so running() stays false during a start. stop() works from any
 * partial state, which lets the failure paths share it.
 */
#include "sim/SimulatedController.h"

#include "sim/ControllerFiles.h"
#include "sim/ModelRawReadings.h"
#include "sim/accessories/AccessoryFactory.h"

namespace sim {

SimulatedController::~SimulatedController() { stop(); }

bool SimulatedController::start(const Options& options, std::string* error) {
    if (running()) {
        if (error) *error = "the simulated controller is already running";
        return false;
    }
    options_ = options;
    if (!WriteControllerFiles(options.folder, options.serial, error)) return false;

    FtpServerProcess::Options ftp;
    ftp.address = options.address;
    ftp.port = options.ftpPort;
    ftp.root = options.folder;
    ftp.user = options.ftpUser;
    ftp.password = options.ftpPassword;
    ftp.writableFiles = UploadableControllerFiles(options.serial);
    // Returns without stop(): FtpServerProcess::start cleans up after itself, and no other part
    // runs yet.
    if (!ftp_.start(ftp, error)) return false;

    if (!responder_.start(options.address, options.deviceType, error, options.deviceTypePort)) {
        stop();
        return false;
    }

    SimConfig config;
    config.address = options.address;
    config.rateHz = options.rateHz;
    config.serial = options.serial;
    config.deviceType = static_cast<int32_t>(options.deviceType);
    // Left alone when unset, so that SimConfig keeps its own default.
    if (options.noiseSeed) config.noiseSeed = *options.noiseSeed;
    if (options.level) config.level = *options.level;
    config.adm.offsetMm = options.admOffsetMm;
    config.twoFace = options.twoFace;
    // Captures this, so the simulator must be stopped before this object goes; stop() does that
    // first.
    config.onStopFtp = [this] { ftp_.stop(); };
    // Holds its own copy of the folder path and lists the folder anew on each call, so uploaded
    // files show up.
    config.servedFiles = [folder = options.folder] { return ListServedFiles(folder); };
    // Readings made from the served parameter file, so the library's model sees the truth.
    config.rawReadings = ModelRawReadings(options.folder / (std::to_string(options.serial) + ".prm"),
                                          ModelFamilyFor(config.deviceType, options.serial), error);
    if (!config.rawReadings) {
        stop();
        return false;
    }
    // Kept local until it has started. If a later step fails, it is destroyed on return and
    // simulator_ stays null.
    auto simulator = std::make_unique<TrackerSimulator>(config);
    // The trend file above is what the kernel is told to expect.
    simulator->setOperationHandler(tck3::Op::RetrieveOpticalRefMapQuery,
                                   [](tck3::PayloadReader&, tck3::PayloadWriter& out) {
                                       out.put(kNominalOrbTrend.groups).put(kNominalOrbTrend.records);
                                       return int32_t{1};
                                   });
    // The handler and the accessory are both installed before the simulator starts, so they are in
    // place for its first client.
    if (accessories::IsSimulatedAccessory(options.accessoryModel)) {
        accessories::AccessoryOptions accessory;
        accessory.model = options.accessoryModel;
        accessory.id = options.accessoryId;
        accessory.folder = options.folder;
        accessory.probePrm = options.probePrm;
        accessory.scanRateHz = options.scanRateHz;
        if (const auto& a = options.probeAttitude) accessory.attitude = accessories::Angles{(*a)[0], (*a)[1], (*a)[2]};
        if (!accessories::InstallAccessory(*simulator, accessory, error)) {
            stop();
            return false;
        }
    }
    if (!simulator->start(error)) {
        stop();
        return false;
    }
    simulator_ = std::move(simulator);
    return true;
}

void SimulatedController::stop() {
    // The simulator goes first because its onStopFtp callback uses ftp_. Each step accepts a part
    // that never started.
    if (simulator_) simulator_->stop();
    simulator_.reset();
    responder_.stop();
    ftp_.stop();
}

uint16_t SimulatedController::linkPort() const { return simulator_ ? simulator_->linkPort() : 0; }
uint16_t SimulatedController::controlPort() const { return simulator_ ? simulator_->controlPort() : 0; }

}  // namespace sim
