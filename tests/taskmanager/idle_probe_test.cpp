// The idle monitor's probe rules, step by step on the fake kernel: the stylus change of a KV3 or
// Nexil probe, the button that starts the armed measurement or scan, and the scan stop.
#include <string>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "TaskManagerHarness.h"
#include "win32/ui.h"

namespace tvntest {
namespace {

constexpr uint16_t kButtonUp = 0x01, kButtonDown = 0x00;
constexpr uint16_t kDoubleClick = 0x05;  // button up, click count 1

// Records the sounds asked for.
class SoundRecorder final : public win32::UiService {
public:
    SoundRecorder() { win32::SetUiService(this); }
    ~SoundRecorder() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring&, const std::wstring&, uint32_t flags) override {
        return win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring& file) override {
        sounds.push_back(file);
        return true;
    }
    std::vector<std::wstring> sounds;
};

class IdleProbe : public TaskManagerTest {
protected:
    void SetUp() override {
        TaskManagerTest::SetUp();
        tm.sample.operationMode = 2;
        tm.sample.laserLockOnKV = 1;
        tm.sample.status = kButtonUp;
        ASSERT_EQ(tm.setProbeMathObject(&probe), 0);
        peer.setProbeActive(true);
    }
    void useProbe(int32_t model) {
        probe.SetKV3(model == TVN_PROBE_KV3);
        probe.SetNexil(model == TVN_NEXIL);
        probe.SetQL3(model == TVN_PROBE_QL3);
        peer.setAccessory(model, 2);
    }
    std::vector<int32_t> opticalSwitchModes() {
        std::vector<int32_t> modes;
        for (const auto& c : kernel.callsOf(tck3::Op::OpticalSwitchMode)) modes.push_back(c.intArg(0));
        return modes;
    }

    CTvnKV probe;
    SoundRecorder ui;
};

TEST_F(IdleProbe, StylusChangeMovesTheTipIndex) {
    struct Case {
        int32_t model;
        std::vector<uint8_t> tipIds;       // one idle step each, probe ready
        std::vector<int32_t> indexes;      // the current stylus index after each
        std::vector<int32_t> tipLeds;      // KVTipSelectLedCmd arguments, in order
        size_t sounds;
        int emptySlot;                     // a slot the file gives no stylus, or -1
    } cases[] = {
        {TVN_PROBE_KV3, {0, 2, 2, 0}, {0, 1, 1, 2}, {1, 2, 3}, 3, -1},
        {TVN_NEXIL, {0, 2, 1}, {2, 3, 5}, {3, 4}, 3, -1},  // slot 5 is beyond the slots
        // An empty slot moves the index and sounds, but sends no LED and keeps the tip.
        {TVN_PROBE_KV3, {0, 2, 0}, {0, 1, 2}, {1, 3}, 3, 1},
    };
    EXPECT_EQ(peer.stylusIndex(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        for (int slot = 0; slot < CKelvanePRM::kSlotCount; ++slot) {
            TVNSVII::CTipOffset tip;
            tip.id = uint32_t(slot + 1);
            tip.z = 100.0f + float(slot);
            probe.getProbePRM()->setDefaultTipSelectionNum(tip, slot != c.emptySlot, slot);
        }
        kernel.clearCalls();
        ui.sounds.clear();
        peer.forgetTipId();
        useProbe(c.model);
        tm.sample.picStatus = 1;
        for (size_t i = 0; i < c.tipIds.size(); ++i) {
            tm.sample.probeButtonBits = c.tipIds[i];
            step();
            EXPECT_EQ(peer.stylusIndex(), c.indexes[i]) << "step " << i;
        }
        // Not ready: a new id waits.
        tm.sample.picStatus = 4;
        tm.sample.probeButtonBits = 7;
        step();
        EXPECT_EQ(peer.stylusIndex(), c.indexes.back());
        std::vector<int32_t> leds;
        for (const auto& call : kernel.callsOf(tck3::Op::KVTipSelectLedCmd)) leds.push_back(call.intArg(0));
        EXPECT_EQ(leds, c.tipLeds);
        ASSERT_EQ(ui.sounds.size(), c.sounds);
        EXPECT_EQ(ui.sounds[0], L"TVN_Sound/ProbeChanged.wav");
    }
}

TEST_F(IdleProbe, ButtonStartsTheArmedScanOrMeasure) {
    struct Case {
        const char* name;
        bool probeScan, scannerScan, trigger;
        int32_t subMode;
        uint8_t lock;
        int32_t code;                    // written by the press (0: none)
        std::vector<int32_t> switchModes;
    } cases[] = {
        {"probe scan", true, false, false, 0, 1, TASK_ACC_SCAN, {OPTICAL_SWITCH_MEASURE}},
        {"probe scan, trigger sub-mode 1", true, false, true, 1, 1, TASK_ACC_MEASURE, {}},
        {"probe scan, trigger sub-mode 0", true, false, true, 0, 1, TASK_ACC_SCAN, {}},
        {"probe scan, trigger sub-mode 3", true, false, true, 3, 1, TASK_IDLE, {}},
        {"scanner scan", false, true, false, 0, 1, TASK_QL_SCAN, {OPTICAL_SWITCH_MEASURE}},
        {"beam not on the probe", true, false, false, 0, 0, TASK_IDLE, {}},
    };
    useProbe(TVN_PROBE_KV3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernel.clearCalls();
        peer.setCode(TASK_IDLE);
        peer.setProbeScan(c.probeScan);
        peer.setScannerScan(c.scannerScan);
        peer.setButtonTrigger(c.trigger, c.subMode);
        tm.sample.laserLockOnKV = c.lock;
        tm.sample.status = kButtonDown;
        tm.sample.picStatus = 1;
        step();
        EXPECT_EQ(peer.code(), c.code);
        EXPECT_EQ(opticalSwitchModes(), c.switchModes);
        if (c.probeScan && !c.trigger && c.code) {
            EXPECT_EQ(peer.buttonTriggerSubMode(), 2);
        }
    }
    // The optical switch is tried at most three times.
    peer.setCode(TASK_IDLE);
    peer.setProbeScan(true);
    peer.setButtonTrigger(false, 0);
    tm.sample.laserLockOnKV = 1;
    kernel.clearCalls();
    kernel.setResult(tck3::Op::OpticalSwitchMode, 0);
    step();
    EXPECT_EQ(kernel.count(tck3::Op::OpticalSwitchMode), 3u);
    EXPECT_EQ(peer.code(), TASK_ACC_SCAN);
}

TEST_F(IdleProbe, Kv3MeasureWritesOnTheReleaseAndNotOnADoubleClick) {
    useProbe(TVN_PROBE_KV3);
    peer.setAccMeasure(true);
    struct Case {
        uint16_t after;  // the status word of the step after the press
        int32_t code;
    } cases[] = {{kButtonUp, TASK_ACC_MEASURE}, {kDoubleClick, TASK_IDLE}};
    for (const Case& c : cases) {
        peer.setCode(TASK_IDLE);
        clock.advance(1000);  // past any earlier double click
        tm.sample.status = kButtonDown;
        step();
        EXPECT_TRUE(peer.pendingAttitudeCheck());
        EXPECT_EQ(peer.code(), TASK_IDLE);
        tm.sample.status = kButtonDown;
        step();  // still held: waits
        EXPECT_TRUE(peer.pendingAttitudeCheck());
        tm.sample.status = c.after;
        step();
        EXPECT_FALSE(peer.pendingAttitudeCheck());
        EXPECT_EQ(peer.code(), c.code) << "status " << c.after;
    }
}

TEST_F(IdleProbe, HeadLedProbeMeasuresWhenTheStatusThreadLatchedThePress) {
    useProbe(TVN_PROBE_QL3);
    peer.setAccMeasure(true);
    tm.sample.status = kButtonDown;
    step();  // nothing latched: nothing armed
    EXPECT_FALSE(peer.pendingAttitudeCheck());
    // The status thread sees the button go down once: one latch, however long it is held.
    REALTIME_INFO seen = tm.sample;
    seen.status = kButtonUp;
    peer.latchProbeStatus(seen);
    EXPECT_EQ(peer.probeStatusLatch(), 0);
    seen.status = kButtonDown;
    peer.latchProbeStatus(seen);
    peer.latchProbeStatus(seen);
    EXPECT_EQ(peer.probeStatusLatch(), 1);
    step();
    EXPECT_TRUE(peer.pendingAttitudeCheck());
    step();  // the attitude (2D angles 0, 0) lies in range; the latch is taken
    EXPECT_EQ(peer.code(), TASK_ACC_MEASURE);
    EXPECT_FALSE(peer.pendingAttitudeCheck());
    EXPECT_EQ(peer.probeStatusLatch(), 0);
    peer.latchProbeStatus(seen);  // still held: no new latch
    EXPECT_EQ(peer.probeStatusLatch(), 0);
}

TEST_F(IdleProbe, ScanStopsWhenTheButtonIsUpAndTheProbeScans) {
    useProbe(TVN_PROBE_KV3);
    struct Case {
        uint8_t picStatus;
        bool trigger;
        uint16_t status;
        bool stops;
    } cases[] = {{5, true, kButtonUp, true},    {4, false, kButtonDown, true}, {5, true, kButtonDown, false},
                 {1, false, kButtonUp, false}};
    for (const Case& c : cases) {
        kernel.clearCalls();
        peer.setCode(TASK_IDLE);
        peer.setProbeScan(true);
        peer.setButtonTrigger(c.trigger, 2);
        tm.sample.laserLockOnKV = 0;  // no start
        tm.sample.picStatus = c.picStatus;
        tm.sample.status = c.status;
        step();
        EXPECT_EQ(kernel.count(tck3::Op::StopScan), c.stops ? 1u : 0u) << "pic " << int(c.picStatus);
        if (c.stops) {
            EXPECT_EQ(opticalSwitchModes(), std::vector<int32_t>{OPTICAL_SWITCH_STARTUP});
        }
    }
}

}  // namespace
}  // namespace tvntest
