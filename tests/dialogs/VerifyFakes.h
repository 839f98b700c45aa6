/*
 * Lets tests run the verification dialog against canned answers instead of a device and a desktop.
 * A test fills in a VerifyScript and hands it to FakeVerifyServices, which keeps only a reference,
 * so values changed midway take effect on the next call and recorded calls can be read straight
 * from the script. Queued measurements are used up in order, while plain fields keep giving the
 * same answer until changed. UiRecorder stands apart from the script: it registers itself as the
 * process-wide UI service for as long as it lives.
 */
#pragma once
// A scripted device for the stylus verification dialog, and a UI service that records boxes and
// sounds and answers the save-file dialog.
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/VerifyServices.h"
#include "mfc/Dialog.h"
#include "win32/ui.h"

namespace dialogtest {

struct VerifyScript {
    TVNSVII::REALTIME_INFO record{};
    int readResult = 0;
    bool probeTracked = false;
    int sigmaStartResult = 0;
    int triggers = 0;
    std::deque<TVNSVII::D_VECTOR3> sigma;  // completed SMR measurements, handed out once each
    int accMeasureResult = 0;
    // Stays at -1 until AccMeasure is called, so a test can tell no call at all from a call with a
    // count of 0.
    int accMeasureCount = -1;
    bool eventSet = false;
    std::deque<std::pair<TVNSVII::D_VECTOR3, bool>> tips;  // averaged tip, fresh
    TVNSVII::VerifySmrLists lists;
    bool qlnx = false;
    TVNSVII::CTipOffset stylus;
    bool levelApplied = false, levelDone = true;
    bool dialogMode = false;
    int currentTask = 0;
    std::vector<int> tasks, displayedErrors;
    int deviceAborts = 0, managerAborts = 0, stops = 0;
    mfc::CWnd* attitude = nullptr;   // the device's attitude window
    mfc::CWnd* created = nullptr;    // what displayAttitudes opens
    int displayResult = 0;
};

class FakeVerifyServices final : public TVNSVII::VerifyServices {
public:
    explicit FakeVerifyServices(VerifyScript& script) : s_(script) {}
    int getRTData(TVNSVII::REALTIME_INFO& r) override { return read(r); }
    int getRTDataAndClearLatch(TVNSVII::REALTIME_INFO& r) override { return read(r); }
    void setButtonLevelMode(bool) override {}
    void clearButtonLatch() override {}
    int startSigmaMeasure(uint32_t, int) override { return s_.sigmaStartResult; }
    int TrackerCommandTrigger() override { return ++s_.triggers, 0; }
    // An empty queue returns 1 and leaves the position untouched, which plays a measurement that
    // has not finished yet.
    int getSigmaMeasurement(TVNSVII::D_VECTOR3& position) override {
        if (s_.sigma.empty()) return 1;
        position = s_.sigma.front();
        s_.sigma.pop_front();
        return 0;
    }
    int stopMeasure() override { return ++s_.stops, 0; }
    int AccMeasure(int count, bool) override {
        s_.accMeasureCount = count;
        return s_.accMeasureResult;
    }
    int AbortTask() override { return ++s_.deviceAborts, 0; }
    int getCurrentTask() override { return s_.currentTask; }
    int displayAttitudes() override {
        // The window appears only on success, so a scripted failure leaves the attitude pointer as
        // it was.
        if (s_.displayResult == 0) s_.attitude = s_.created;
        return s_.displayResult;
    }
    void DisplayTVNErrorMessage(int code) override { s_.displayedErrors.push_back(code); }
    mfc::CWnd* attitudeWindow() override { return s_.attitude; }
    int SetTask(int32_t code, const void*) override {
        s_.tasks.push_back(code);
        // The code also becomes the current task, so a later getCurrentTask agrees with the last
        // SetTask unless the test overrides it.
        s_.currentTask = code;
        return 0;
    }
    bool isVirtualLevelDone() override { return s_.levelDone; }
    bool isVirtualLevelApplied() override { return s_.levelApplied; }
    void clearScanFlags() override {}
    void clearAccMeasureFlag() override {}
    void stopKVScan() override {}
    void setDialogMeasureMode(bool on) override { s_.dialogMode = on; }
    bool isProbeTracked(const TVNSVII::REALTIME_INFO&) override { return s_.probeTracked; }
    int getAveragedTipPos(TVNSVII::D_VECTOR3& tip, bool& fresh) override {
        if (s_.tips.empty()) return 1;
        tip = s_.tips.front().first;
        fresh = s_.tips.front().second;
        s_.tips.pop_front();
        return 0;
    }
    int abortTaskManager() override { return ++s_.managerAborts, 0; }
    TVNSVII::VerifySmrLists& smrLists() override { return s_.lists; }
    // Returns at once whatever the timeout, and the event stays set until resetMeasurement clears
    // it.
    bool waitMeasurement(uint32_t) override { return s_.eventSet; }
    void resetMeasurement() override { s_.eventSet = false; }
    bool isQL3OrNX2() override { return s_.qlnx; }
    TVNSVII::CTipOffset activeStylus() override { return s_.stylus; }

private:
    int read(TVNSVII::REALTIME_INFO& r) {
        // As with a failed device read, a non-zero result leaves the caller's record unchanged.
        if (s_.readResult == 0) r = s_.record;
        return s_.readResult;
    }
    // Not owned: the script must outlive this object.
    VerifyScript& s_;
};

class UiRecorder final : public win32::UiService {
public:
    struct Box {
        std::wstring text, caption;
        uint32_t flags;
    };
    UiRecorder() { win32::SetUiService(this); }
    // Clears the service rather than restoring an earlier one, so recorders must not be nested.
    ~UiRecorder() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        boxes.push_back({text, caption, flags});
        // A non-zero answer is returned for every box; 0 picks the default button that the flags
        // name.
        return answer ? answer : win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring& file) override {
        sounds.push_back(file);
        return true;
    }
    bool saveFile(const win32::SaveFileRequest& request, std::filesystem::path& chosen) override {
        // Recorded before the cancel check, so a cancelled request is still listed.
        saves.push_back(request);
        if (saveTo.empty()) return false;
        chosen = saveTo;
        return true;
    }
    int answer = 0;  // 0: the default button
    std::filesystem::path saveTo;  // empty: the file dialog is cancelled
    std::vector<Box> boxes;
    std::vector<std::wstring> sounds;
    std::vector<win32::SaveFileRequest> saves;
};

}  // namespace dialogtest
