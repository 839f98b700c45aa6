/*
 * Lets the in-field calibration dialog run without a device, a task thread or a user. The test
 * fills an InfieldScript and hands it to FakeInfieldServices, which answers the dialog's calls
 * from it and writes counts and arguments back into it. A triggered collection passes through
 * three calls: a trigger marks a burst as pending, the FIFO query then shows one more record set,
 * and taking the records hands over the burst. InfieldUi does the same for message boxes and
 * folder browsers and is the active UI service for as long as it lives.
 */
#pragma once
// A scripted stand-in for what the in-field calibration dialog calls, and a UI service that
// answers its message boxes and folder browsers from a script and records them.
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/InfieldServices.h"
#include "win32/ui.h"

namespace dialogtest {

// Holds both the answers and the recorded calls. The fake keeps a reference to it, so it must
// outlive the fake, and a test can change an answer while the dialog is running.
struct InfieldScript {
    enum class Kind { KV3, Nexil, NX2, QL3 } kind = Kind::KV3;
    TVNSVII::REALTIME_INFO record = [] {
        TVNSVII::REALTIME_INFO r{};
        r.operationMode = 2;
        r.centroidX = r.centroidY = 1.0f;
        return r;
    }();
    TVNSVII::REALTIMEINFOINTERNAL internal{};
    int rtResult = 0;
    bool probeTracked = false;
    bool inRange = true;
    int accScanResult = 0;
    std::vector<std::pair<int, bool>> accScans;
    std::vector<int> deviceErrors;
    // The reference capture: the values the capture leaves in the caller's buffer.
    int captureResult = 0, triggerResult = 0;
    // Copied into the caller's buffer in order, seven values to a record.
    std::vector<uint32_t> captureValues;
    // What the FIFO query reports while no triggered burst is pending.
    uint32_t fifoCollected = 0;
    int captures = 0, triggers = 0, stops = 0;
    uint32_t captureMask = 0, captureCount = 0, capturePeriod = 0;
    TVNSVII::TVN_KV_BUTTON_STATUS button = TVNSVII::KV_BUTTON_RELEASED;
    // The triggered collection.
    std::deque<std::vector<TVNSVII::TriggeredRecord>> bursts;
    std::vector<std::pair<uint32_t, uint32_t>> collectionStarts;
    int restarts = 0, resets = 0;
    // Task manager.
    TVNSVII::InFieldExercise exercise;
    bool inFieldMode = false;
    std::vector<std::filesystem::path> calibFiles;
    int aborts = 0, scanFlagClears = 0, invalidations = 0;
    ProbePrmReader* reader = nullptr;
    std::filesystem::path workFolder, programFolder;
    bool programStarts = true;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> started;
};

class FakeInfieldServices final : public TVNSVII::InfieldServices {
public:
    explicit FakeInfieldServices(InfieldScript& script) : s_(script) {}
    using Kind = InfieldScript::Kind;

    bool isNexil() override { return s_.kind == Kind::Nexil; }
    bool isNX2() override { return s_.kind == Kind::NX2; }
    bool isQL3() override { return s_.kind == Kind::QL3; }
    bool isAttitudeInRange(const TVNSVII::D_VECTOR3&) override { return s_.inRange; }
    // The record is filled in even when the scripted result is an error.
    int getRTData(TVNSVII::REALTIME_INFO& r) override {
        r = s_.record;
        return s_.rtResult;
    }
    // No latch is kept here, so this read gives the same record every time.
    int getRTDataAndClearLatch(TVNSVII::REALTIME_INFO& r) override { return getRTData(r); }
    int getRTDataInternal(TVNSVII::REALTIMEINFOINTERNAL& r) override {
        r = s_.internal;
        return s_.rtResult;
    }
    void invalidateProbeParameters() override { ++s_.invalidations; }
    int accScan(int timeMs, bool flag) override {
        s_.accScans.emplace_back(timeMs, flag);
        return s_.accScanResult;
    }
    void showDeviceError(int code) override { s_.deviceErrors.push_back(code); }
    int trackerCommandTrigger() override {
        ++s_.triggers;
        // Only an accepted trigger with a burst left to deliver makes one pending. Once the bursts
        // run out, triggers are still counted but bring no data.
        if (s_.triggerResult == 0 && !s_.bursts.empty()) pending_ = true;
        return s_.triggerResult;
    }
    int stopMeasure() override {
        ++s_.stops;
        return 0;
    }
    int getKVButtonStatus(const TVNSVII::REALTIME_INFO&, TVNSVII::TVN_KV_BUTTON_STATUS& button) override {
        button = s_.button;
        return 0;
    }
    int startCapture(TVNSVII::TCK_CAPTUREMODE, TVNSVII::GDATCAP_TYPE* buffer, TVNSVII::TCKDATAMASK mask, uint32_t count,
                     uint32_t period) override {
        ++s_.captures;
        s_.captureMask = mask.mask1;
        s_.captureCount = count;
        s_.capturePeriod = period;
        // Stops at the room the caller asked for: a count of 2 allows 14 values, however many are
        // scripted. The values are written even if captureResult is an error.
        for (std::size_t i = 0; i < s_.captureValues.size() && i < count * 7; ++i) buffer[i] = s_.captureValues[i];
        return s_.captureResult;
    }
    // The dialog notices a new burst by this number growing. After two bursts were taken, a
    // further trigger raises it to 3; with nothing pending it falls back to the scripted
    // fifoCollected.
    int fifoInformation(TVNSVII::FIFO_INFO& info) override {
        // The triggered collection: one more record set once a trigger was fired.
        info.collected = pending_ ? collected_ + 1 : s_.fifoCollected;
        return 0;
    }
    TVNSVII::CAttAngle* attitudeWindow() override { return nullptr; }
    int displayAttitudes() override { return TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED; }
    // Starts counting afresh but leaves the scripted bursts alone, so a second collection goes on
    // with the next one in the queue.
    void startSwitchedTriggeredCollection(uint32_t length, uint32_t target) override {
        s_.collectionStarts.emplace_back(length, target);
        collected_ = 0;
        pending_ = false;
    }
    void restartSwitchedTriggeredCollection() override {
        ++s_.restarts;
        // A burst that was pending but not taken stays at the front of the queue and needs a new
        // trigger.
        pending_ = false;
        // The check keeps the unsigned count from wrapping round when nothing has been taken yet.
        if (collected_ > 0) --collected_;  // the burst taken last is dropped
    }
    void takeTriggeredRecords(std::vector<TVNSVII::TriggeredRecord>& out) override {
        // Cleared first, so an empty list tells the caller that no burst was ready.
        out.clear();
        if (!pending_ || s_.bursts.empty()) return;
        out = s_.bursts.front();
        s_.bursts.pop_front();
        // Each trigger delivers one burst; a second take without a new trigger returns nothing.
        pending_ = false;
        ++collected_;
    }
    uint32_t triggeredRecordCount() override { return 0; }
    void resetCollection() override { ++s_.resets; }
    void clearScanFlags() override { ++s_.scanFlagClears; }
    bool isProbeTracked(const TVNSVII::REALTIME_INFO&) override { return s_.probeTracked; }
    void abortTask() override { ++s_.aborts; }
    void setInFieldCalibMode(bool on) override { s_.inFieldMode = on; }
    void setInFieldCalibFile(const std::filesystem::path& file) override { s_.calibFiles.push_back(file); }
    TVNSVII::InFieldExercise& inFieldExercise() override { return s_.exercise; }
    ProbePrmReader* parameterReader() override { return s_.reader; }
    std::filesystem::path defaultWorkFolder() override { return s_.workFolder; }
    std::filesystem::path analysisProgramFolder() override { return s_.programFolder; }
    // The start is recorded even when the script says that it fails.
    bool startProgram(const std::filesystem::path& program, const std::filesystem::path& folder) override {
        s_.started.emplace_back(program, folder);
        return s_.programStarts;
    }

private:
    InfieldScript& s_;
    bool pending_ = false;
    uint32_t collected_ = 0;
};

// Message boxes answered by the first scripted answer whose text the box contains (else the
// default button); folder browsers answered from a queue (empty: cancelled).
class InfieldUi final : public win32::UiService {
public:
    struct Box {
        std::wstring text, caption;
        uint32_t flags;
    };
    // Registers itself for the whole process, and the destructor sets the service back to none
    // rather than to an earlier one. Two of these must therefore not overlap.
    InfieldUi() { win32::SetUiService(this); }
    ~InfieldUi() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        boxes.push_back({text, caption, flags});
        // The first match in list order wins, so a more specific text has to stand before a
        // general one that the same box also contains.
        for (const auto& [part, answer] : answers)
            if (text.find(part) != std::wstring::npos) return answer;
        return win32::DefaultButton(flags);
    }
    bool browseFolder(const std::wstring& title, std::filesystem::path& chosen) override {
        browsed.push_back(title);
        if (folders.empty()) return false;
        chosen = folders.front();
        folders.pop_front();
        // An empty path in the queue also counts as cancelled. It uses up its entry, so a test can
        // cancel one browser and answer the next.
        return !chosen.empty();
    }
    bool playSound(const std::wstring&) override { return true; }
    // Searches the texts of all boxes so far, not their captions.
    bool shown(const std::wstring& part) const {
        for (const Box& b : boxes)
            if (b.text.find(part) != std::wstring::npos) return true;
        return false;
    }

    std::vector<std::pair<std::wstring, int>> answers;
    std::deque<std::filesystem::path> folders;
    std::vector<Box> boxes;
    std::vector<std::wstring> browsed;
};

}  // namespace dialogtest
