#pragma once
// The loopback addresses the tests bind, in one table: suites run in parallel (and with other
// engineers' suites on the same machine), so each address belongs to one suite. A new suite
// takes a free block here instead of writing an address of its own.
#include <array>
#include <string>
#include <string_view>

namespace tvntest {

struct TestAddress {
    const char* text;  // dotted

    std::wstring wide() const {
        const std::string_view t(text);
        return std::wstring(t.begin(), t.end());
    }
    // The four address bytes in network order (as OpenLink takes them).
    std::array<unsigned char, 4> bytes() const {
        std::array<unsigned char, 4> out{};
        unsigned value = 0;
        size_t index = 0;
        for (const char* c = text;; ++c) {
            if (*c == '.' || *c == '\0') {
                if (index < out.size()) out[index++] = static_cast<unsigned char>(value);
                value = 0;
                if (*c == '\0') break;
            } else {
                value = value * 10 + unsigned(*c - '0');
            }
        }
        return out;
    }
};

namespace addresses {

// Kernel link and its garbage peers (tck3); the link cases bind the fixed port one at a time.
constexpr TestAddress kKernelLink{"127.0.0.51"};
constexpr TestAddress kGarbagePeer{"127.0.0.52"}, kSilentPeer{"127.0.0.53"}, kNoPeer{"127.0.0.54"};
// Simulator core.
constexpr TestAddress kControlChannel{"127.0.0.60"}, kControlChannelSecond{"127.0.0.61"};
constexpr TestAddress kModelReadings{"127.0.0.62"};
// Simulator services and the tracker-sim program.
constexpr TestAddress kFtpServerProcess{"127.0.0.80"}, kDeviceTypeResponder{"127.0.0.81"};
constexpr TestAddress kSimulatedController{"127.0.0.82"}, kSimulatedControllerSecond{"127.0.0.83"};
constexpr TestAddress kTrackerSimProgram{"127.0.0.84"}, kTrackerSimSigterm{"127.0.0.85"},
    kTrackerSimSigint{"127.0.0.86"};
// FTP client and manager.
constexpr TestAddress kFtpClient{"127.0.0.110"}, kFtpManager{"127.0.0.111"};
// Discovery: the device-type query .120 to .124, the chooser's candidates .131 to .136.
constexpr TestAddress kDeviceTypeQuery[] = {{"127.0.0.120"}, {"127.0.0.121"}, {"127.0.0.122"}, {"127.0.0.123"},
                                            {"127.0.0.124"}};
constexpr TestAddress kChooser[] = {{"127.0.0.131"}, {"127.0.0.132"}, {"127.0.0.133"},
                                    {"127.0.0.134"}, {"127.0.0.135"}, {"127.0.0.136"}};
// Sampler against the simulator.
constexpr TestAddress kSamplerSim{"127.0.0.150"}, kSamplerSimSecond{"127.0.0.151"};
// Task manager against the simulator (its cases share it: one at a time).
constexpr TestAddress kTaskManagerSim{"127.0.0.170"};
// Facade commands and getters .180 to .185; the demo with an in-process simulator and with none.
constexpr TestAddress kFacade[] = {{"127.0.0.180"}, {"127.0.0.181"}, {"127.0.0.182"},
                                   {"127.0.0.183"}, {"127.0.0.184"}, {"127.0.0.185"}};
constexpr TestAddress kDemo{"127.0.0.188"}, kDemoNoTracker{"127.0.0.189"};
// Lifecycle: connect .200 to .208 and .218, disconnect .210 to .217.
constexpr TestAddress kConnect[] = {{"127.0.0.200"}, {"127.0.0.201"}, {"127.0.0.202"}, {"127.0.0.203"},
                                    {"127.0.0.204"}, {"127.0.0.205"}, {"127.0.0.206"}, {"127.0.0.207"},
                                    {"127.0.0.208"}};
constexpr TestAddress kConnectChooser{"127.0.0.218"};
constexpr TestAddress kDisconnect[] = {{"127.0.0.210"}, {"127.0.0.211"}, {"127.0.0.212"}, {"127.0.0.213"},
                                       {"127.0.0.214"}, {"127.0.0.215"}, {"127.0.0.216"}, {"127.0.0.217"}};

// Controller real-time files and monitoring: 127.0.19.1 to 127.0.19.60.
constexpr TestAddress kControllerRealTimeFiles{"127.0.19.1"};

// Link loss, robustness and end-to-end cases: 127.0.11.1 to 127.0.11.60.
constexpr TestAddress kLossStall{"127.0.11.1"}, kLossDrop{"127.0.11.2"}, kLossGarbage{"127.0.11.3"};
constexpr TestAddress kLossKill{"127.0.11.4"}, kLossStop{"127.0.11.5"};
constexpr TestAddress kConnectDrop[] = {{"127.0.11.6"}, {"127.0.11.7"}, {"127.0.11.8"}, {"127.0.11.9"}};
constexpr TestAddress kNonAsciiFolder{"127.0.11.10"}, kDeepSettings{"127.0.11.11"}, kHugeDownload{"127.0.11.12"};
constexpr TestAddress kCameraRestore{"127.0.11.13"}, kDestroyConnected{"127.0.11.14"};
constexpr TestAddress kDeviceString{"127.0.11.15"}, kLossReconnect{"127.0.11.16"};
constexpr TestAddress kEndToEndV7{"127.0.11.17"}, kEndToEndSorvex{"127.0.11.18"}, kFirmwareBound{"127.0.11.19"};
// .20: the kernel link benchmark's bare TCP pair.
constexpr TestAddress kThrowingCallback{"127.0.11.21"};

// Target searches, the ADM reset and the two-face tasks: 127.0.16.1 to 127.0.16.60.
constexpr TestAddress kSearchFinds{"127.0.16.1"}, kSearchTooFar{"127.0.16.2"}, kAdmResetRelock{"127.0.16.4"};

// Tracker procedures (nest reading, virtual level, QVC): 127.0.17.1 to 127.0.17.60.
constexpr TestAddress kNestReadingSim{"127.0.17.1"}, kVirtualLevelSim{"127.0.17.2"};

// Controller service members (diagnosis, TTL, settings): 127.0.23.1 to 127.0.23.60.
constexpr TestAddress kControllerDiagnosis{"127.0.23.1"}, kControllerSettings{"127.0.23.2"};
constexpr TestAddress kControllerBirdBath{"127.0.23.3"};
// Simulated probes and tracking sensor: 127.0.22.1 to 127.0.22.60.
constexpr TestAddress kProbePose[] = {{"127.0.22.1"}, {"127.0.22.2"}};  // 331, 330
constexpr TestAddress kProbeMove{"127.0.22.3"}, kProbeBeamBreak{"127.0.22.4"}, kProbeStall{"127.0.22.5"};
constexpr TestAddress kSensorHead{"127.0.22.6"};
constexpr TestAddress kAccessorySearch[] = {{"127.0.22.10"}, {"127.0.22.11"}, {"127.0.22.12"},
                                            {"127.0.22.13"}, {"127.0.22.14"}, {"127.0.22.15"}};
constexpr TestAddress kScanningProbeFrames[] = {{"127.0.22.20"}, {"127.0.22.21"}};  // 390, 400
constexpr TestAddress kHandCommands{"127.0.22.22"};
// Controller maintenance and the simulated controller's service side: 127.0.24.1 to 127.0.24.60.
constexpr TestAddress kSimServiceModel{"127.0.24.1"}, kSimServedFiles{"127.0.24.2"};
constexpr TestAddress kMaintenanceUploads{"127.0.24.3"}, kMaintenanceEntries{"127.0.24.4"};
constexpr TestAddress kMaintenanceAdm{"127.0.24.5"}, kMaintenanceProbe{"127.0.24.6"}, kMaintenanceKV3{"127.0.24.7"};
// Probe measure and scan, the accessory commands: 127.0.25.1 to 127.0.25.60.
constexpr TestAddress kAccessoryCommandsIdle{"127.0.25.1"}, kAccessoryCommandsSensor{"127.0.25.2"},
    kAccessoryCommandsProbe{"127.0.25.3"};

// Scanner link and the simulated scanner application: 127.0.26.1 to 127.0.26.60; the
// application's command port is kScannerPort (trigger +2, scan data +3) on each address.
constexpr int kScannerPort = 4667;
constexpr TestAddress kScannerReplies[] = {{"127.0.26.1"}, {"127.0.26.2"}, {"127.0.26.3"}, {"127.0.26.4"},
                                           {"127.0.26.5"}, {"127.0.26.6"}, {"127.0.26.7"}, {"127.0.26.8"}};
constexpr TestAddress kScannerReady[] = {{"127.0.26.10"}, {"127.0.26.11"}, {"127.0.26.12"}};
constexpr TestAddress kScannerFrames[] = {{"127.0.26.20"}, {"127.0.26.21"}, {"127.0.26.22"}, {"127.0.26.23"},
                                          {"127.0.26.24"}, {"127.0.26.25"}, {"127.0.26.26"}, {"127.0.26.27"},
                                          {"127.0.26.28"}, {"127.0.26.29"}, {"127.0.26.30"}, {"127.0.26.31"},
                                          {"127.0.26.32"}, {"127.0.26.33"}};
constexpr TestAddress kScannerLaunch[] = {{"127.0.26.40"}, {"127.0.26.41"}, {"127.0.26.42"}, {"127.0.26.43"},
                                          {"127.0.26.44"}};
constexpr TestAddress kScannerSim[] = {{"127.0.26.50"}, {"127.0.26.51"}, {"127.0.26.52"}, {"127.0.26.53"}};
constexpr TestAddress kScannerSocket{"127.0.26.59"};
// The distance meters, the two faces and the QVC on the simulated tracker: 127.0.20.1 to 127.0.20.60.
constexpr TestAddress kAdmLostCount{"127.0.20.1"}, kAdmMovingReflector{"127.0.20.2"}, kSearchTimeLimit{"127.0.20.3"};
constexpr TestAddress kBackSightCheck{"127.0.20.4"}, kBackSightOperation{"127.0.20.5"}, kQvcSim{"127.0.20.6"}, kQvcSimErrors{"127.0.20.7"};
// Dialog layer (the attitude window through the facade, headless and under a display):
// 127.0.27.1 to 127.0.27.60.
constexpr TestAddress kAttitudeView{"127.0.27.2"};
constexpr TestAddress kAttitudeOpens{"127.0.27.3"}, kAttitudeDestroyed{"127.0.27.4"}, kWirelessOpens{"127.0.27.5"};
// Probe measure tasks and the simulated probes' handshakes: 127.0.30.1 to 127.0.30.60.
constexpr TestAddress kProbeTasksNx2Measure{"127.0.30.1"}, kProbeTasksNx2Abort{"127.0.30.2"};
constexpr TestAddress kProbeTasksKv3Measure{"127.0.30.3"}, kProbeTasksKv3Encoder{"127.0.30.4"};
constexpr TestAddress kProbeTasksKv3Handshake{"127.0.30.5"}, kProbeTasksOlderTrigger{"127.0.30.6"};

// The NX2 probe against the simulated tracker: 127.0.28.1 to 127.0.28.60.
constexpr TestAddress kNx2Still{"127.0.28.1"}, kNx2Move{"127.0.28.2"}, kNx2BeamBreak{"127.0.28.3"};
constexpr TestAddress kNx2Stylus{"127.0.28.4"}, kNx2Bench{"127.0.28.10"};

// The simulated QL3 scanner and its scene on the simulated tracker: 127.0.35.1 to 127.0.35.60.
constexpr TestAddress kQl3ScenePlane{"127.0.35.1"}, kQl3SceneSphere{"127.0.35.2"}, kQl3SceneTriggers{"127.0.35.3"};
constexpr TestAddress kQl3SceneScannerApp{"127.0.35.4"}, kQl3SceneControl{"127.0.35.5"};
// The stylus offset calibration dialog opened through the facade: 127.0.36.1 to 127.0.36.60.
constexpr TestAddress kOffsetCalibrationFacade{"127.0.36.1"};
// The stylus verification dialog against the simulated tracker: 127.0.37.1 to 127.0.37.60.
constexpr TestAddress kVerifySmrPhase{"127.0.37.1"};
// The scan path's shared memory and the scan-line delivery against the simulated scanner
// application: 127.0.33.1 to 127.0.33.60.
constexpr TestAddress kScanSharedLines{"127.0.33.1"}, kScanSharedProbePoints{"127.0.33.2"}, kScanLineBench{"127.0.33.50"};
// The probe calibration tasks against the simulated tracker: 127.0.31.1 to 127.0.31.60.
constexpr TestAddress kCalibOlderOffset{"127.0.31.1"}, kCalibKv3Offset{"127.0.31.2"}, kCalibNx2Offset{"127.0.31.3"};
constexpr TestAddress kCalibKv3Shaking{"127.0.31.4"}, kCalibGlobalComp{"127.0.31.5"}, kCalibGlobalCompOff{"127.0.31.6"};
// The probe measure bench against the simulated tracker: 127.0.30.7.
constexpr TestAddress kProbeMeasureBench{"127.0.30.7"};
// The KV3 probe scan streaming against the simulated tracker: 127.0.39.1 to 127.0.39.60.
constexpr TestAddress kProbeTasksKv3Scan{"127.0.39.1"};

// The QL3 scan's accuracy on the simulator's scene: 127.0.41.1 to 127.0.41.60.
constexpr TestAddress kScanAccuracyPlane{"127.0.41.1"}, kScanAccuracySphere{"127.0.41.2"};

// The QL3 scan through the facade against the simulated tracker and scanner application:
// 127.0.38.1 to 127.0.38.60.
constexpr TestAddress kScanFacadeLines{"127.0.38.1"}, kScanFacadeNoCalibration{"127.0.38.2"};
constexpr TestAddress kScanFacadeAppKilled{"127.0.38.3"}, kScanFacadeStartRefused{"127.0.38.4"};
constexpr TestAddress kScanFacadeBeamBroken{"127.0.38.5"}, kScanFacadeModelSetUp{"127.0.38.6"};
// The stylus selection dialog opened through the facade: 127.0.43.1 to 127.0.43.60.
constexpr TestAddress kStylusSelectionView{"127.0.43.1"};
// The scanner calibration dialog opened through the facade: 127.0.46.1 to 127.0.46.60.
constexpr TestAddress kQuarlCalibFacade{"127.0.46.1"}, kQuarlCalibView{"127.0.46.2"};

// The scanner calibration's simulator pieces (the line scanner on the KV3, the NX2 in-field
// positions): 127.0.47.1 to 127.0.47.60.
constexpr TestAddress kNx2InfieldPositions{"127.0.47.1"}, kLineScannerCalibration{"127.0.47.2"};
// The stylus dialogs end to end against the simulated tracker with SMRs beside the probe:
// 127.0.44.1 to 127.0.44.60.
constexpr TestAddress kOffsetCalibrationOnSim{"127.0.44.1"}, kVerifyOnSim{"127.0.44.2"};
constexpr TestAddress kGlobalCompOnSim{"127.0.44.3"}, kReferenceReflectors{"127.0.44.4"};
// The NX2 in-field calibration dialog end to end against the simulated tracker: 127.0.51.1 to
// 127.0.51.60.
constexpr TestAddress kInfieldNx2OnSim{"127.0.51.1"};
// The line scanner's scan path: 127.0.50.1 to 127.0.50.60.
constexpr TestAddress kLineScannerScanPath{"127.0.50.1"};
constexpr TestAddress kLineScannerCalibrationRun{"127.0.50.2"};

}  // namespace addresses
}  // namespace tvntest
