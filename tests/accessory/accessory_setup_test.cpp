// Accessories taken into use through the connect sequence and setModel, against the simulated
// controller holding the accessory: the calibration file read (or asked for once), the model
// and id reported, the tracking sensor's calibration handed to its maths object, and the
// environment settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AccessorySim.h"
#include "CompletionRecorder.h"
#include "KVInterface/TvnKV.h"
#include "PNTInterface/Pnt.h"
#include "PrmFileReader/NominalAccessoryFiles.h"
#include "PrmFolder.h"
#include "ScriptedUi.h"
#include "SimFixture.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "sim/SimulatedAccessory.h"

namespace TVNSVII {

// Opens private members of the device to the tests: the probe and sensor objects, the sampler's
// period and the ADM cutoff. The pointers stay owned by the device and may be null when no such
// accessory is set up.
class CTVNSVIIDeviceTestPeer {
public:
    static CPnt* sensor(CTVNSVIIDevice& device) { return device.pntSensor.get(); }
    static uint32_t environmentPeriod(CTVNSVIIDevice& device) { return device.sampler->getEnvironmentPeriod(); }
    static float admCutoff(CTVNSVIIDevice& device) { return device.admCutoffIntensity; }
    static CTvnKV* probe(CTVNSVIIDevice& device) { return device.probe.get(); }
    // Defined further down because its body needs CTaskManagerTestPeer, which is declared after
    // this class.
    static bool probeLinkUp(CTVNSVIIDevice& device);
};

class CTaskManagerTestPeer {
public:
    // The status task may not exist, so a null pointer counts as not running.
    static bool probeStatusRunning(CTaskManager& tasks) { return tasks.probeStatus_ && tasks.probeStatus_->running(); }
};

bool CTVNSVIIDeviceTestPeer::probeLinkUp(CTVNSVIIDevice& device) {
    return CTaskManagerTestPeer::probeStatusRunning(*device.taskManager);
}

}  // namespace TVNSVII

namespace {

using accessorytest::ScriptedUi;
using TVNSVII::CTVNSVIIDevice;
using TVNSVII::CTVNSVIIDeviceTestPeer;
using TVNSVII::TaskCompletionRecord;
using tvntest::CompletionRecorder;

constexpr int kAccessoryId = 1234;

// Connects a device to a simulated controller holding an accessory. StartSim() must come before
// Connect(), which uses the address stored there. Calibration files are left to each test, so that
// it can omit, misplace or falsify them.
class AccessorySetUp : public ::testing::Test {
protected:
    void StartSim(const std::string& address, uint32_t model) {
        address_ = address;
        ASSERT_NO_FATAL_FAILURE(simtest::StartWithAccessory(sim_, folder_, address, model, kAccessoryId));
    }
    // Connects and waits for the connect task's one record.
    TaskCompletionRecord Connect() {
        const std::wstring ip(address_.begin(), address_.end());
        EXPECT_EQ(device_.Connect(folder_.wide().c_str(), 0, &CompletionRecorder::Callback, &recorder_, ip.c_str()),
                  TVNSVII::TVN_OK);
        TaskCompletionRecord record;
        // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
        // After a timeout the record comes back as it stands, and the caller's checks fail as
        // well.
        EXPECT_TRUE(recorder_.WaitForTask(TVNSVII::TASK_CONNECT, record));
        return record;
    }
    // Ends the connection while recorder_ is alive; it is destroyed before device_, which was
    // given its address.
    void TearDown() override { device_.DisConnect(); }

    // Declared first, so it is registered before the device exists and outlives it; no message box
    // can reach another service.
    ScriptedUi ui_;
    tvntest::PrmFolder folder_;
    std::string address_;
    std::unique_ptr<simtest::SimFixture> sim_;
    CTVNSVIIDevice device_;
    CompletionRecorder recorder_;
};

TEST_F(AccessorySetUp, AnNX2ProbeWithItsFileIsTakenIntoUse) {
    StartSim("127.0.13.10", TVNSVII::TVN_PROBE_NX2);
    // Written after the simulator starts but before the connection, which is when the device looks
    // for it.
    ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kAccessoryId, true), 0);
    const TaskCompletionRecord r = Connect();
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.result, 0);
    // The connect record carries the accessory in its two words: the model, then the id.
    EXPECT_EQ(r.word1, uint32_t(TVNSVII::TVN_PROBE_NX2));
    EXPECT_EQ(r.word2, uint32_t(kAccessoryId));
    TVNSVII::TVNDEVICE_MODEL model = TVNSVII::TVN_NO_ACCESSORY;
    EXPECT_EQ(device_.getModel(model), 0);
    EXPECT_EQ(model, TVNSVII::TVN_PROBE_NX2);
    int id = 0;
    EXPECT_EQ(device_.getAccID(id), 0);
    EXPECT_EQ(id, kAccessoryId);
    // The file was found, so nothing was asked.
    EXPECT_TRUE(ui_.boxes().empty());
    // The probe data link switched the head LED on; the connect sequence made the probe ready.
    bool headLed = false, ready = false;
    // Each flag stays set once its line has been seen, so neither the order of the two lines nor
    // repeats matter.
    for (const std::string& line : sim_->simulator().operationLog()) {
        headLed = headLed || line == "setQL3HeadLED 1 1";
        ready = ready || line == "KVScanReady 1";
    }
    EXPECT_TRUE(headLed);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(CTVNSVIIDeviceTestPeer::probeLinkUp(device_));
    EXPECT_GE(CTVNSVIIDeviceTestPeer::admCutoff(device_), 0.3f);  // raised for a probe
    // The stylus selection sees a ready probe and opens (headless: nobody answers it, it is
    // cancelled); the attitude and the wireless windows open.
    EXPECT_EQ(device_.openAccOffsetDlg(), TVNSVII::TVN_OK);
    EXPECT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    EXPECT_EQ(device_.openProbeWirelessStrengthDialog(nullptr), TVNSVII::TVN_OK);
}

// Probes other than QL3 and NX2: the probe maths read the file themselves and hand it on.
struct OtherProbe {
    const char* address;
    uint32_t model;
    // Passed on to WriteNominalProbeFile; true for the Nexil model in the list below.
    bool nexilFile;
};

// Adds a parameter to the fixture, so that one test body runs for each probe listed below.
class OtherProbeSetUp : public AccessorySetUp, public ::testing::WithParamInterface<OtherProbe> {};

TEST_P(OtherProbeSetUp, ReadsItsFileIntoTheProbeMaths) {
    const OtherProbe& p = GetParam();
    StartSim(p.address, p.model);
    ASSERT_EQ(prmfile::WriteNominalProbeFile(folder_.path(), kAccessoryId, p.nexilFile), 0);
    const TaskCompletionRecord r = Connect();
    // The result code is printed on failure, since success alone would not tell why a model was
    // refused.
    EXPECT_EQ(r.success, 1) << r.result;
    EXPECT_EQ(r.word1, p.model);
    CTvnKV* probe = CTVNSVIIDeviceTestPeer::probe(device_);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(probe, nullptr);
    // Each model is tested against both flags, so a probe must also deny being the kind it is not.
    EXPECT_EQ(probe->IsNexil(), p.model == TVNSVII::TVN_NEXIL);
    EXPECT_EQ(probe->IsKV3(), p.model == TVNSVII::TVN_PROBE_KV3);
    TVNSVII::D_VECTOR3 tip, defaultTip;
    probe->GetProbeTipOffset(tip);
    probe->getDefTipOffset(defaultTip);
    // The current and the default tip have separate nominal values, so swapping them would show
    // up. Exact comparison fits here because the values should pass through unchanged.
    EXPECT_EQ(tip.z, prmfile::kNominalTipOffsetMm[2]);
    EXPECT_EQ(defaultTip.z, prmfile::kNominalDefaultTipOffsetMm[2]);
    // The getter returns a float, so the nominal value is narrowed before it is compared.
    EXPECT_FLOAT_EQ(probe->getADMOffset(), float(prmfile::kNominalProbeAdmOffsetMm));
    EXPECT_EQ(device_.IsKelvane3(), p.model == TVNSVII::TVN_PROBE_KV3);
    // The offset calibration opens for the plain probes, the stylus selection for the KV3; with
    // nobody to answer either is cancelled, which only the offset calibration reports.
    EXPECT_EQ(device_.openAccOffsetDlg(), p.model == TVNSVII::TVN_PROBE_KV3 ? TVNSVII::TVN_OK
                                                                             : TVNSVII::TVN_ERR_PROBE_MOVING);
}

// Test names come from the model number and must be unique, so a model can appear only once in
// this list. Each entry also has its own address, which keeps the simulators of different cases
// apart.
INSTANTIATE_TEST_SUITE_P(Models, OtherProbeSetUp,
                         ::testing::Values(OtherProbe{"127.0.13.16", TVNSVII::TVN_PROBE, false},
                                           OtherProbe{"127.0.13.17", TVNSVII::TVN_PROBE_KV3, false},
                                           OtherProbe{"127.0.13.18", TVNSVII::TVN_NEXIL, true}),
                         [](const auto& info) { return std::to_string(info.param.model); });

TEST_F(AccessorySetUp, WithoutTheFileTheUserIsAskedOnceAndTheConnectionFailsWith512) {
    StartSim("127.0.13.11", TVNSVII::TVN_PROBE_NX2);
    const TaskCompletionRecord r = Connect();
    // TearDown() disconnects again afterwards, so DisConnect() has to accept a second call.
    device_.DisConnect();  // waits for the monitor: nothing can follow
    EXPECT_EQ(r.success, 0);
    EXPECT_EQ(r.result, TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND);
    EXPECT_EQ(r.word1, 0u);
    // Counted after the disconnect, when a late second record would already have arrived.
    EXPECT_EQ(recorder_.Count(), 1u);
    const auto boxes = ui_.boxes();
    // Fatal, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 matches only at the start; the folder that follows in the text differs
    // from run to run.
    EXPECT_EQ(boxes[0].text.rfind(L"1234-Nexil.prm file not found in: ", 0), 0u);
    // The script has no file to choose, so the dialog was cancelled, and it was not opened again.
    EXPECT_EQ(ui_.dialogs().size(), 1u);
}

TEST_F(AccessorySetUp, AFileSuppliedThroughTheDialogIsReadOnTheSecondAttempt) {
    StartSim("127.0.13.12", TVNSVII::TVN_PROBE_NX2);
    // A second folder, so the file is missing from the one the device searches and can be found
    // only through the dialog.
    tvntest::PrmFolder elsewhere;
    ASSERT_EQ(prmfile::WriteNominalProbeFile(elsewhere.path(), kAccessoryId, true), 0);
    // Must be set before Connect(), because the dialog is answered while the connect task runs.
    ui_.choose(elsewhere.path() / "1234-Nexil.prm");
    const TaskCompletionRecord r = Connect();
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.word1, uint32_t(TVNSVII::TVN_PROBE_NX2));
    // The chosen file has arrived in the device's own folder, under the name it looks for.
    EXPECT_TRUE(folder_.Has("1234-Nexil.prm"));
    // One message from the first attempt; the second found the file and had nothing to ask.
    EXPECT_EQ(ui_.boxes().size(), 1u);
}

TEST_F(AccessorySetUp, AFileOfAnotherProbeFailsWith513) {
    StartSim("127.0.13.13", TVNSVII::TVN_PROBE_NX2);
    // The name is that of accessory 1234 but the content belongs to 1235. The lookup by name
    // therefore succeeds, and only reading the content can reveal the mismatch.
    ASSERT_EQ(prmfile::WriteJsonDocument(folder_.path() / "1234-Nexil.prm", prmfile::NominalProbeDocument(1235)), 0);
    const TaskCompletionRecord r = Connect();
    EXPECT_EQ(r.success, 0);
    EXPECT_EQ(r.result, TVNSVII::TVN_ERR_PROBE_PRM_FORMAT);
    // A file that exists but does not fit is reported by code alone; the user is asked only when
    // it is missing.
    EXPECT_TRUE(ui_.boxes().empty());
}

// The tracking sensor's calibration reaches its maths object: every value a getter gives.
TEST_F(AccessorySetUp, ATrackingSensorGetsEveryValueOfItsFile) {
    StartSim("127.0.13.14", TVNSVII::TVN_NO_ACCESSORY);
    ASSERT_EQ(Connect().success, 1);
    // Put in place after connecting, so the connect sequence saw no accessory and setModel() alone
    // does the set-up below.
    sim_->simulator().setAccessory(std::make_shared<sim::SimulatedAccessory>(TVNSVII::TVN_PNT, kAccessoryId));

    // Without its file the user is asked once; the getters then find nothing loaded.
    EXPECT_EQ(device_.setModel(TVNSVII::TVN_PNT), TVNSVII::TVN_ERR_PNT_PRM_NOT_LOADED);
    // Checked before the file is written: the counts cover this first attempt only.
    EXPECT_EQ(ui_.dialogs().size(), 1u);
    EXPECT_EQ(ui_.boxes().at(0).text.rfind(L"Tg1234.prm file not found in: ", 0), 0u);
    // Preset to the sensor, so the check below can pass only if getModel() overwrites it.
    TVNSVII::TVNDEVICE_MODEL model = TVNSVII::TVN_PNT;
    ASSERT_EQ(device_.getModel(model), 0);
    EXPECT_EQ(model, TVNSVII::TVN_NO_ACCESSORY);
    // The failed attempt left no half-loaded sensor object behind.
    EXPECT_EQ(CTVNSVIIDeviceTestPeer::sensor(device_), nullptr);

    ASSERT_EQ(prmfile::WriteNominalSensorFile(folder_.path(), kAccessoryId), 0);
    // No accessory id from the kernel: 357, and nothing is set up.
    sim_->simulator().refuseOperation(tck3::Op::GetAccessoryId, 1);
    EXPECT_EQ(device_.setModel(TVNSVII::TVN_PNT), TVNSVII::TVN_ERR_CONNECT_357);
    // The calibration file is present by now, so the missing id alone kept the model from being
    // set.
    ASSERT_EQ(device_.getModel(model), 0);
    EXPECT_EQ(model, TVNSVII::TVN_NO_ACCESSORY);
    // The refusal was used up by the call before, so the same request now succeeds without a
    // reconnect.
    ASSERT_EQ(device_.setModel(TVNSVII::TVN_PNT), 0);
    ASSERT_EQ(device_.getModel(model), 0);
    EXPECT_EQ(model, TVNSVII::TVN_PNT);
    int id = 0;
    EXPECT_EQ(device_.getAccID(id), 0);
    EXPECT_EQ(id, kAccessoryId);

    CPnt* sensor = CTVNSVIIDeviceTestPeer::sensor(device_);
    ASSERT_NE(sensor, nullptr);
    // The reader serves as the reference: each value is fetched from it again and compared with
    // the copy held in the calibration.
    const PNTPrmReader& reader = *sensor->getPrmReader();
    const CPnt::Calibration c = sensor->calibration();
    // Reused for the tilt offset further down. Each read is asserted first, so a failed one cannot
    // leave old values to be compared.
    float pair[2];
    ASSERT_EQ(reader.getEncoderOffset(pair), 0);
    // The reader gives floats and the calibration holds doubles. Widening a float is exact, so
    // plain equality is right.
    EXPECT_EQ(c.encoderOffset[0], double(pair[0]));
    EXPECT_EQ(c.encoderOffset[1], double(pair[1]));
    double matrix[9];
    ASSERT_EQ(reader.getLocalMatrix(matrix, 3), 0);
    EXPECT_TRUE(std::equal(matrix, matrix + 9, c.local));
    // Overwrites the local matrix in the same buffer, so the comparison with c.local has to come
    // before this.
    ASSERT_EQ(reader.getMachineMatrix(matrix, 3), 0);
    EXPECT_TRUE(std::equal(matrix, matrix + 9, c.machine));
    double known[3];
    ASSERT_EQ(reader.getKnownVector(known), 0);
    EXPECT_TRUE(std::equal(known, known + 3, c.knownVector));
    ASSERT_EQ(reader.getTiltOffset(pair), 0);
    EXPECT_EQ(c.tiltOffset[0], double(pair[0]));
    EXPECT_EQ(c.tiltOffset[1], double(pair[1]));
    float four[4];
    ASSERT_EQ(reader.getThermalFactor(four), 0);
    EXPECT_TRUE(std::equal(four, four + 4, c.thermal));
    // Shared by the four lists below. The getters are given no capacity, so it must hold the
    // longest list in the nominal file.
    float values[8];
    int count = 0;
    ASSERT_EQ(reader.getScaleFactors(values, count), 0);
    // Built from count, so the comparison covers the length of the list as well as its values.
    EXPECT_EQ(c.scale, std::vector<float>(values, values + count));
    ASSERT_EQ(reader.getQVCParameters(values, count), 0);
    EXPECT_EQ(c.qvc, std::vector<float>(values, values + count));
    ASSERT_EQ(reader.getLevel1Parameters(values, count), 0);
    EXPECT_EQ(c.level1, std::vector<float>(values, values + count));
    ASSERT_EQ(reader.getLevel2Parameters(values, count), 0);
    EXPECT_EQ(c.level2, std::vector<float>(values, values + count));
    int mode = 0;
    ASSERT_EQ(reader.getMountMode(mode), 0);
    EXPECT_EQ(c.mountMode, mode);
    // Compared with the nominal constant too, so reader and calibration cannot merely agree on a
    // wrong value.
    EXPECT_EQ(c.mountMode, prmfile::kNominalSensorMountingMode);
    // Axis 0 pairs the X level with azimuth, axis 1 the Y level with elevation.
    for (int axis = 0; axis < 2; ++axis) {
        int n = 0;
        (axis == 0 ? reader.getLevelXComp(n, nullptr, nullptr) : reader.getLevelYComp(n, nullptr, nullptr));
        // The call above passed null buffers just to learn n. The points are followed by three
        // more values, so n = 5 needs 8 floats.
        std::vector<float> points(size_t(n) + 3);
        // Four coefficients go with each point: n = 5 gives 20.
        std::vector<double> coefficients(4 * size_t(n));
        ASSERT_EQ(axis == 0 ? reader.getLevelXComp(n, points.data(), coefficients.data())
                            : reader.getLevelYComp(n, points.data(), coefficients.data()),
                  0);
        // Fatal, because the loop indexes up to n.
        ASSERT_EQ(c.tilt[axis].points.size(), size_t(n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(c.tilt[axis].points[size_t(i)], double(points[size_t(i)]));
        EXPECT_EQ(c.tilt[axis].coefficients, coefficients);
        // The last of the three values after the points: index 7 when n = 5.
        EXPECT_EQ(c.tilt[axis].limits[2], points[size_t(n) + 2]);

        std::vector<float> pairs;
        (axis == 0 ? reader.getAzimuthComp(n, nullptr) : reader.getElevationComp(n, nullptr));
        // Two floats per entry, so the buffer is sized only after the first call has set n.
        pairs.resize(2 * size_t(n));
        ASSERT_EQ(axis == 0 ? reader.getAzimuthComp(n, pairs.data()) : reader.getElevationComp(n, pairs.data()), 0);
        ASSERT_EQ(c.angleIndex[axis].size(), size_t(n));
        // Index and error alternate in the reader's buffer but are separate lists in the
        // calibration: entry 3 comes from positions 6 and 7.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(c.angleIndex[axis][size_t(i)], double(pairs[2 * size_t(i)]));
            EXPECT_EQ(c.angleError[axis][size_t(i)], double(pairs[2 * size_t(i) + 1]));
        }
    }
}

TEST_F(AccessorySetUp, EnvironmentRangesAndPeriod) {
    StartSim("127.0.13.15", TVNSVII::TVN_NO_ACCESSORY);
    ASSERT_EQ(Connect().success, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float pressure, temperature, humidity;
        int code;
    };
    // Each refused row spoils one value and keeps the other two valid, so the code can come only
    // from that value. NaN is reported as too low in all three places. The last row is the one
    // that is accepted.
    const Case cases[] = {
        {580.0f, 20.0f, 50.0f, TVNSVII::TVN_ERR_PRESSURE_TOO_LOW},
        {800.0f, 20.0f, 50.0f, TVNSVII::TVN_ERR_PRESSURE_TOO_HIGH},
        {600.0f, 5.0f, 50.0f, TVNSVII::TVN_ERR_TEMPERATURE_TOO_LOW},
        {600.0f, 45.0f, 50.0f, TVNSVII::TVN_ERR_TEMPERATURE_TOO_HIGH},
        {600.0f, 20.0f, 1.0f, TVNSVII::TVN_ERR_HUMIDITY_TOO_LOW},
        {600.0f, 20.0f, 100.0f, TVNSVII::TVN_ERR_HUMIDITY_TOO_HIGH},
        {nan, 20.0f, 50.0f, TVNSVII::TVN_ERR_PRESSURE_TOO_LOW},
        {600.0f, nan, 50.0f, TVNSVII::TVN_ERR_TEMPERATURE_TOO_LOW},
        {600.0f, 20.0f, nan, TVNSVII::TVN_ERR_HUMIDITY_TOO_LOW},
        {700.0f, 21.5f, 40.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device_.setEnvironment(c.pressure, c.temperature, c.humidity, false, 1000), c.code)
            << c.pressure << " " << c.temperature << " " << c.humidity;
    // Only the accepted values reached the tracker, with one switch of the source.
    size_t sent = 0, userSource = 0;
    // The comparisons yield 0 or 1, so adding them counts the matching lines.
    for (const std::string& line : sim_->simulator().operationLog()) {
        sent += line == "SetEnvironment 1";
        userSource += line == "SetEnvironmentSource 1";
    }
    // Ten calls were made and nine refused. A refused call that still switched the source would
    // raise this count.
    EXPECT_EQ(userSource, 1u);
    EXPECT_GE(sent, 2u);  // the connect sequence's and ours

    EXPECT_EQ(device_.setEnvironment(nan, nan, nan, true, 100), 0);  // automatic: the values are not used
    // The requested 100 is raised to 500, the lower limit.
    EXPECT_EQ(CTVNSVIIDeviceTestPeer::environmentPeriod(device_), 500u);
    EXPECT_EQ(device_.setEnvironment(580.0f, 20.0f, 50.0f, false, 50000), TVNSVII::TVN_ERR_PRESSURE_TOO_LOW);
    // 50000 is cut to 20000. The period is stored even though the pressure in the same call was
    // refused.
    EXPECT_EQ(CTVNSVIIDeviceTestPeer::environmentPeriod(device_), 20000u);

    // Thirty refusals instead of one, so that repeating the request within the call would not get
    // it through.
    sim_->simulator().refuseOperation(tck3::Op::SetEnvironmentSource, 30);
    EXPECT_EQ(device_.setEnvironment(0, 0, 0, true, 1000), TVNSVII::TVN_ERR_CONNECT_357);

    // No accessory: the kernel is not asked.
    sim_->simulator().clearOperationLog();
    // The log was cleared just before, so what is searched below comes from this call and not from
    // the connect sequence.
    EXPECT_EQ(device_.setModel(TVNSVII::TVN_NO_ACCESSORY), 0);
    // npos from a search at position 0 means that the line does not start with that name, whatever
    // arguments follow it.
    for (const std::string& line : sim_->simulator().operationLog()) EXPECT_EQ(line.rfind("GetAccessoryId", 0), std::string::npos);
    // These three settings are accepted with no accessory set up; only the windows below need a
    // probe.
    EXPECT_EQ(device_.setProbingDynamicDistance(5.0), 0);
    EXPECT_EQ(device_.setSMRADMOffset(1.5f), 0);
    EXPECT_EQ(device_.setLEDState(2), 0);
    // No probe is set up.
    EXPECT_EQ(device_.displayAttitudes(), TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(device_.openAccOffsetDlg(), TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(device_.openProbeWirelessStrengthDialog(nullptr), TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED);
}

// Uses no fixture: the device is never connected, so the calls must refuse by themselves instead
// of reaching for objects that do not exist yet.
TEST(AccessorySetUpUnconnected, MembersNeedTheirObjects) {
    CTVNSVIIDevice device;
    EXPECT_EQ(device.setModel(TVNSVII::TVN_PROBE_NX2), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.setEnvironment(700, 20, 50, false, 1000), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.setLEDState(1), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.setSMRADMOffset(1.0f), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    // Refused for lack of an accessory here, yet accepted on a connected device without one, as
    // the test above shows.
    EXPECT_EQ(device.setProbingDynamicDistance(1.0), TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(device.displayAttitudes(), TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED);
    EXPECT_EQ(device.openAccOffsetDlg(), TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED);
    // Reports a different code from the two windows above, and from its own answer on a connected
    // device without a probe.
    EXPECT_EQ(device.openProbeWirelessStrengthDialog(nullptr), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    // Static calls with no result to compare: the test passes if both return, for a device with no
    // attitude window open and for a null pointer.
    CTVNSVIIDevice::CloseAttDlg(&device);
    CTVNSVIIDevice::CloseAttDlg(nullptr);
}

}  // namespace
