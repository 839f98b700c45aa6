/*
 * Lets the stylus offset calibration dialog run through its steps with scripted answers. The test
 * fills a KelvaneScript, and FakeKelvaneServices reads from it and writes back what the dialog
 * did. The central path is task 29: posting it takes the next estimate as the probe's tip offset,
 * picks up a result code and sets the task event, which the dialog then polls before asking for
 * the outcome. All of this happens inside the posting call, so no second thread is involved.
 */
#pragma once
// A scripted stand-in for what the stylus offset calibration dialog calls: records with the
// tracker tracking and the beam on an SMR or the probe, a sigma result on demand, button
// presses that post task 29, and a task thread that answers each post with the next scripted
// estimate (or never, when none is left). Calls that matter are recorded.
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "dialogs/KelvaneServices.h"

namespace dialogtest {

// The fake holds this by reference, so it must outlive the fake. Tests may change it between
// dialog steps, for instance to set sigmaReady or add an estimate.
struct KelvaneScript {
    bool complete = true;
    TVNSVII::REALTIME_INFO record = [] {
        TVNSVII::REALTIME_INFO r{};
        r.operationMode = 2;
        return r;
    }();
    int rtResult = 0;
    bool probeTracked = false;
    bool inRange = true;
    int presses = 0;  // button presses still to report, one per probe-watch read
    std::vector<TVNSVII::F_VECTOR3> references;
    // Sigma measurement.
    int sigmaStart = 0;
    // Good for one result: reading the sigma measurement clears it, so a test sets it again for
    // each point.
    bool sigmaReady = false;
    TVNSVII::D_VECTOR3 sigma{};
    int sigmaStarts = 0, triggers = 0;
    // Task 29: each accepted post takes the next estimate; with none left it never ends.
    std::deque<TVNSVII::D_VECTOR3> estimates;
    std::deque<int> results;  // the result codes of the posts (0 when empty)
    // Any value but 0 refuses the post, which is then neither recorded nor given an estimate.
    int setTaskAnswer = 0;
    std::vector<int> posted;
    bool eventSet = false;
    bool stable = true;
    // Probe.
    enum class Kind { Plain, KV3, QL3 } kind = Kind::Plain;
    TVNSVII::D_VECTOR3 tipOffset{1.0, 2.0, 3.0};
    TVNSVII::CTipOffset tip = [] {
        TVNSVII::CTipOffset t;
        t.kind = 1;
        t.length = 175.0f;
        return t;
    }();
    // Criteria.
    bool overridden = false;
    // The criteria the dialog last stored, which getErrorBand() gives back.
    float storedShaking = 0.0f, storedError = 0.0f;
    bool storedOverride = false;
    // Stores.
    int updateTipOffsetCalls = 0, readerStores = 0, verifyCalls = 0, aborts = 0;
    TVNSVII::D_VECTOR3 updated{}, stored{};
    float managerTip[3] = {};
    bool offsetCalibActive = false, samplerCalibActive = false;
    int32_t pointCount = 4;
    std::vector<int32_t> writtenCounts;
    int opticalSwitch = -1;
    // The device's attitude window: created by displayAttitudes (answering `displayResult`).
    std::function<TVNSVII::CAttAngle*()> createWindow;
    TVNSVII::CAttAngle* window = nullptr;
    int displayResult = TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED;
    std::vector<int> deviceErrors;
};

class FakeKelvaneServices final : public TVNSVII::KelvaneServices {
public:
    explicit FakeKelvaneServices(KelvaneScript& script) : s_(script) {}
    bool complete() override { return s_.complete; }

    int getRTData(TVNSVII::REALTIME_INFO& r) override {
        r = s_.record;
        return s_.rtResult;
    }
    // Reports one press per read and counts it down: with presses at 2, three reads give 1, 1 and
    // 0. The plain getRTData() leaves the counter alone, so it cannot swallow a press.
    int getRTDataAndClearLatch(TVNSVII::REALTIME_INFO& r) override {
        r = s_.record;
        r.probeButtonPress = s_.presses > 0 ? 1 : 0;
        if (s_.presses > 0) --s_.presses;
        return s_.rtResult;
    }
    int getRTDataInternal(TVNSVII::REALTIMEINFOINTERNAL& r) override {
        r = {};
        return 0;
    }
    void setButtonLevelMode(bool) override {}
    void clearButtonLatch() override {}
    void setOffsetCalibrationActive(bool on) override { s_.samplerCalibActive = on; }

    int startSigmaMeasure(uint32_t, int) override {
        ++s_.sigmaStarts;
        return s_.sigmaStart;
    }
    int getSigmaMeasurement(TVNSVII::D_VECTOR3& p) override {
        // The code for an unfinished measurement keeps the dialog waiting, and the caller's point
        // stays untouched.
        if (!s_.sigmaReady) return TVNSVII::TVN_ERR_SINGLE_POINT_NOT_FINISHED;
        s_.sigmaReady = false;
        p = s_.sigma;
        return 0;
    }
    bool isSigmaMode() override { return false; }
    void triggerCollection() override { ++s_.triggers; }
    void resetCollection() override {}

    void clearScanFlags() override {}
    bool isVirtualLevelApplied() override { return false; }
    bool isVirtualLevelDone() override { return true; }
    void clearAccMeasureFlag() override {}
    void stopKVScan() override {}
    void setDialogMeasureMode(bool) override {}
    bool isProbeTracked(const TVNSVII::REALTIME_INFO&) override { return s_.probeTracked; }
    int SetTask(int32_t code, const double*) override {
        if (s_.setTaskAnswer != 0) return s_.setTaskAnswer;
        s_.posted.push_back(code);
        // The estimate replaces the tip offset and the event is set before the post returns. With
        // no estimate left, the post is still accepted and recorded but the event stays as it was,
        // which the dialog sees as a task that is still running.
        if (code == TVNSVII::TASK_ACC_OFFSET_CALIB && !s_.estimates.empty()) {
            s_.tipOffset = s_.estimates.front();
            s_.estimates.pop_front();
            // Result codes are taken in step with the estimates. Once their queue is empty each
            // further task ends with 0, so a test needs to list only codes up to its last failure.
            result_ = s_.results.empty() ? 0 : s_.results.front();
            if (!s_.results.empty()) s_.results.pop_front();
            s_.eventSet = true;
        }
        return 0;
    }
    // Answers for the task that finished last. An abort is never reported, as AbortTask() only
    // counts its calls.
    bool IsTaskSuccessful(int& result, bool& aborted) override {
        result = result_;
        aborted = false;
        return result_ == 0;
    }
    void AbortTask() override { ++s_.aborts; }
    // Hands out the current tip offset, which after a finished task 29 is the estimate just taken.
    void getOffsetCalibSigma(double* three) override {
        three[0] = s_.tipOffset.x;
        three[1] = s_.tipOffset.y;
        three[2] = s_.tipOffset.z;
    }
    bool verifyTipStability(const TVNSVII::D_VECTOR3&) override {
        ++s_.verifyCalls;
        return s_.stable;
    }
    void setTipOffset(const float* three) override {
        for (int i = 0; i < 3; ++i) s_.managerTip[i] = three[i];
    }
    void setOpticalSwitchMode(int mode) override { s_.opticalSwitch = mode; }
    void setOffsetCalibActive(bool on) override { s_.offsetCalibActive = on; }
    void selectCalibCriteria(float& shaking, float& error, float, int, bool& overridden) override {
        // Fixed limits of 0.5 for both, whatever the other arguments say; only the override flag
        // comes from the script.
        shaking = error = 0.5f;
        overridden = s_.overridden;
    }
    void setCalibCriteria(float shaking, float error, float, int, bool overridden) override {
        s_.storedShaking = shaking;
        s_.storedError = error;
        s_.storedOverride = overridden;
    }
    void getErrorBand(float& shaking, float& error) override {
        shaking = s_.storedShaking;
        error = s_.storedError;
    }
    int referenceCount() override { return int(s_.references.size()); }
    bool referencePoint(int i, TVNSVII::F_VECTOR3& p) override {
        // An index out of range returns false and leaves the caller's point as it was.
        if (i < 0 || i >= int(s_.references.size())) return false;
        p = s_.references[std::size_t(i)];
        return true;
    }
    void addReferencePoint(const TVNSVII::F_VECTOR3& p) override { s_.references.push_back(p); }
    void removeReferencePoint(int i) override {
        // Later points move down by one, so indexes the caller kept from before are no longer
        // valid. An index out of range is ignored.
        if (i >= 0 && i < int(s_.references.size())) s_.references.erase(s_.references.begin() + i);
    }

    bool isKV3() override { return s_.kind == KelvaneScript::Kind::KV3; }
    // One scripted kind stands for both probes, as the dialog asks about them together.
    bool isQL3OrNX2() override { return s_.kind == KelvaneScript::Kind::QL3; }
    bool isAttitudeInRange(const TVNSVII::D_VECTOR3&) override { return s_.inRange; }
    TVNSVII::D_VECTOR3 getProbeTipOffset() override { return s_.tipOffset; }
    void setProbeTipOffset(const TVNSVII::D_VECTOR3& o) override { s_.tipOffset = o; }
    // Only recorded: unlike setProbeTipOffset(), it does not change the offset that
    // getProbeTipOffset() returns. A test can thus tell the two ways of storing apart.
    void updateTipOffset(const TVNSVII::D_VECTOR3& o) override {
        ++s_.updateTipOffsetCalls;
        s_.updated = o;
    }
    bool activeStylus(TVNSVII::CTipOffset& tip) override {
        tip = s_.tip;
        return true;
    }
    int storeReaderOffset(const TVNSVII::D_VECTOR3& o) override {
        ++s_.readerStores;
        s_.stored = o;
        return 0;
    }
    void resetTaskEvent() override { s_.eventSet = false; }
    bool taskEventSet() override { return s_.eventSet; }
    // The argument is ignored and the scripted count returned. Written counts go to a separate
    // list, so a write does not change what is read next.
    int32_t readPointCount(int32_t) override { return s_.pointCount; }
    void writePointCount(int32_t v) override { s_.writtenCounts.push_back(v); }
    TVNSVII::CAttAngle* attitudeWindow() override { return s_.window; }
    int displayAttitudes() override {
        // A window appears only if the script answers 0 and supplies a creator. With the default
        // answer the dialog gets an error code and the window stays null.
        if (s_.displayResult == 0 && s_.createWindow) s_.window = s_.createWindow();
        return s_.displayResult;
    }
    void showDeviceError(int code) override { s_.deviceErrors.push_back(code); }

private:
    KelvaneScript& s_;
    // Starts at 0, so IsTaskSuccessful() answers true even before a task was posted; the event
    // flag is what shows that one has ended.
    int result_ = 0;
};

}  // namespace dialogtest
