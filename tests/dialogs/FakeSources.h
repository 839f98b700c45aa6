/*
 * The two source fakes keep a reference to a script owned by the test and answer from it at call
 * time, so a test can change the script between two reads; the script must outlive the fake.
 * BoxRecorder instead registers itself as the UI service while it lives and collects the boxes
 * shown.
 */
#pragma once
// Scripted stand-ins for what the dialogs read: the sampler's records with the probe maths'
// answers (attitude window), the device's signal data (wireless window), and a recorder of
// message boxes.
#include <string>
#include <vector>

#include "dialogs/AttitudeSource.h"
#include "dialogs/ProbeWirelessStrength.h"
#include "win32/ui.h"

namespace dialogtest {

struct AttitudeScript {
    TVNSVII::REALTIME_INFO record{};
    TVNSVII::REALTIMEINFOINTERNAL internal{};
    int type = 331;
    bool kv3 = true;
    bool inRange = true;
    int reads = 0;
};

class FakeAttitudeSource final : public TVNSVII::AttitudeSource {
public:
    explicit FakeAttitudeSource(AttitudeScript& script) : s_(script) {}
    void read(TVNSVII::REALTIME_INFO& record, TVNSVII::REALTIMEINFOINTERNAL& internal) override {
        ++s_.reads;
        record = s_.record;
        internal = s_.internal;
    }
    int accessoryType() override { return s_.type; }
    bool isKV3() override { return s_.kv3; }
    bool isAttitudeInRange(const TVNSVII::D_VECTOR3&) override { return s_.inRange; }

private:
    AttitudeScript& s_;
};

struct SignalScript {
    bool connected = true;
    int model = 400;
    uint16_t level = 0;
    int readResult = 0;
};

class FakeSignalSource final : public TVNSVII::WirelessSignalSource {
public:
    explicit FakeSignalSource(SignalScript& script) : s_(script) {}
    bool connected() override { return s_.connected; }
    int model() override { return s_.model; }
    // Only signalStrength is written, and it is written even when readResult reports a failure;
    // the record's other fields stay as the caller left them.
    int read(TVNSVII::REALTIME_INFO& record) override {
        record.signalStrength = s_.level;
        return s_.readResult;
    }

private:
    SignalScript& s_;
};

class BoxRecorder final : public win32::UiService {
public:
    struct Box {
        std::wstring text, caption;
        uint32_t flags;
    };
    BoxRecorder() { win32::SetUiService(this); }
    // Sets the service to null rather than to the one before, so recorders cannot be nested.
    ~BoxRecorder() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        boxes.push_back({text, caption, flags});
        // The box is answered at once with its default button, so the code that raised it runs on
        // without waiting.
        return win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring&) override { return true; }
    std::vector<Box> boxes;
};

}  // namespace dialogtest
