/*
 * FakeQuarlServices answers the dialog and its worker from one QuarlScript that the test fills
 * beforehand. Queued points, lines and sigma results are used up call by call, while plain members
 * give the same answer until changed. Counters and captured arguments go back into the script, and
 * a test that reads them while the worker may still run must hold the script's mutex. QuarlUi
 * guards its own records with a second mutex and serves as the UI service while it lives.
 */
#pragma once
// A scripted device, scanner and solver for the scanner calibration dialog, and a UI service that
// answers its questions and records its boxes and sounds. The worker thread reads the script, so
// every member it reaches goes through the script's lock.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/QuarlCalibServices.h"
#include "win32/ui.h"

namespace quarltest {

struct QuarlScript {
    std::mutex mutex;
    int id = 4321;
    int accIdResult = 0;
    std::deque<TVNSVII::D_VECTOR3> points;  // what getMeasurement hands out
    TVNSVII::REALTIME_INFO record{};
    bool probeTracked = false;
    int qlScanResult = 0, qlScans = 0;
    bool scanning = true;
    std::deque<TVNSVII::QuarlData> lines;
    int startDynaResult = 0;
    std::vector<float> dynaSteps;
    int stopMeasures = 0;
    std::vector<int> displayed;
    // Sigma measurement.
    int sigmaStart = 0;
    std::deque<int> sigmaResults;  // then 0 with `sigmaPosition`
    TVNSVII::D_VECTOR3 sigmaPosition{};
    // Sphere fit: the two centres for every line.
    bool sphereFit = true;
    GeometryLib::Point3D first{0, 0, 0}, second{0, 0, 100};
    GeometryLib::Point3D probePoint{0, 0, 0};
    // Solver.
    bool calibrateAnswer = true, proAnswer = true;
    int result = 1;
    // Sixteen values row by row: an identity with 10, 20 and 30 at indexes 3, 7 and 11.
    // calibratePro hands them out when proAnswer is true.
    double solved[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    double std[10] = {};
    std::vector<std::vector<TVNSVII::QuarlData>> proRecords;  // unused: records are paths
    std::vector<std::string> proScanPaths;
    // The -1 tells a calibratePro that never ran from one that got 0 records.
    int proCount = -1, calibrateCalls = 0, cancels = 0;
    double trial[16] = {};
};

class FakeQuarlServices final : public TVNSVII::QuarlCalibServices {
public:
    explicit FakeQuarlServices(QuarlScript& s) : s_(s) {}
    // The temporary lock lives until the end of the full expression, so it is still held while the
    // members after the comma are read and the result is copied. The other overrides that start
    // with lock() and a comma rely on the same rule.
    int getAccID(int& id) override { return lock(), id = s_.id, s_.accIdResult; }
    int startDynaDisMeasure(float step) override { return lock(), s_.dynaSteps.push_back(step), s_.startDynaResult; }
    bool getMeasurement(TVNSVII::D_VECTOR3& p) override {
        auto g = lock();
        // An empty queue means no new data: p stays untouched and the caller gets false.
        if (s_.points.empty()) return false;
        p = s_.points.front();
        s_.points.pop_front();
        return true;
    }
    int getRTData(TVNSVII::REALTIME_INFO& r) override { return lock(), r = s_.record, 0; }
    int stopMeasure() override { return lock(), ++s_.stopMeasures, 0; }
    int ADMAutoSet(bool) override { return 0; }
    int QLScan() override { return lock(), ++s_.qlScans, s_.qlScanResult; }
    bool isScanning() override { return lock(), s_.scanning; }
    bool getNextQuarlData(TVNSVII::QuarlData& line) override {
        auto g = lock();
        if (s_.lines.empty()) return false;
        // sizeof applied to a reference gives the size of the object, so a whole QuarlData is
        // copied, not a pointer's worth.
        std::memcpy(&line, &s_.lines.front(), sizeof line);
        s_.lines.pop_front();
        return true;
    }
    int getCurrentTask() override { return 0; }
    int getKVButtonStatus(const TVNSVII::REALTIME_INFO&, TVNSVII::TVN_KV_BUTTON_STATUS& b) override {
        return b = TVNSVII::KV_BUTTON_RELEASED, 0;
    }
    bool isProbeTracked(const TVNSVII::REALTIME_INFO&) override { return lock(), s_.probeTracked; }
    int startSigmaMeasure(uint32_t, int) override { return lock(), s_.sigmaStart; }
    int TrackerCommandTrigger() override { return 0; }
    int getSigmaMeasurement(TVNSVII::D_VECTOR3& p, bool& done) override {
        auto g = lock();
        if (!s_.sigmaResults.empty()) {
            const int code = s_.sigmaResults.front();
            // The last entry is never popped and keeps answering: {7, 0} fails once with 7 and
            // then succeeds on each later call, while {7} fails every time. An empty queue
            // succeeds at once.
            if (s_.sigmaResults.size() > 1) s_.sigmaResults.pop_front();
            if (code) return done = false, code;
        }
        p = s_.sigmaPosition;
        return done = true, 0;
    }
    void resetSigmaEvent() override {}
    void DisplayTVNErrorMessage(int code) override { lock(), s_.displayed.push_back(code); }
    bool sphereCenterFromPoints(std::span<const GeometryLib::Point3D>, double, GeometryLib::Point3D& a,
                                GeometryLib::Point3D& b) override {
        auto g = lock();
        a = s_.first, b = s_.second;
        return s_.sphereFit;
    }
    GeometryLib::Point3D trackerToProbe(const float*, const float*, const float*) override {
        return lock(), s_.probePoint;
    }
    bool calibrate(const std::string&, int, double m[16]) override {
        auto g = lock();
        ++s_.calibrateCalls;
        std::memcpy(s_.trial, m, sizeof s_.trial);
        return s_.calibrateAnswer;
    }
    bool calibratePro(const data_file_description* records, int count, int, double m[16], double std[10]) override {
        auto g = lock();
        s_.proCount = count;
        s_.proScanPaths.clear();
        for (int i = 0; i < count; ++i) s_.proScanPaths.push_back(records[i].scanFilePath);
        // m is a pointer here, so the size comes from the script's array. When proAnswer is false
        // m keeps the caller's values, though std is filled either way.
        if (s_.proAnswer) std::memcpy(m, s_.solved, sizeof s_.solved);
        std::memcpy(std, s_.std, sizeof s_.std);
        return s_.proAnswer;
    }
    int calibrationProgress() override { return 100; }
    int calibrationResult() override { return lock(), s_.result; }
    void cancelCalibration() override { lock(), ++s_.cancels; }

private:
    // The mutex is not recursive, so a method that holds this lock must not call another that
    // takes it.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(s_.mutex); }
    QuarlScript& s_;
};

// Answers Yes/No questions with `yes`, records the rest.
class QuarlUi final : public win32::UiService {
public:
    struct Box {
        std::wstring text, caption;
        uint32_t flags;
    };
    QuarlUi() { win32::SetUiService(this); }
    ~QuarlUi() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        std::lock_guard<std::mutex> g(m_);
        boxes_.push_back({text, caption, flags});
        // The low four bits hold the button set; masking off the rest lets a Yes/No box with an
        // icon match too. Other boxes get IDOK.
        if ((flags & 0xF) == win32::MB_YESNO) return yes ? win32::IDYES : win32::IDNO;
        return win32::IDOK;
    }
    bool openFile(const win32::OpenFileRequest& request, std::filesystem::path& chosen) override {
        std::lock_guard<std::mutex> g(m_);
        lastRequest = request;
        if (file.empty()) return false;
        chosen = file;
        return true;
    }
    bool playSound(const std::wstring& f) override {
        std::lock_guard<std::mutex> g(m_);
        sounds_.push_back(f);
        return true;
    }
    std::vector<Box> boxes() {
        std::lock_guard<std::mutex> g(m_);
        return boxes_;
    }
    std::vector<std::wstring> sounds() {
        std::lock_guard<std::mutex> g(m_);
        return sounds_;
    }
    bool saw(const std::wstring& text) {
        // boxes() returns a copy made under the mutex, so the comparison runs without holding it.
        // The text must match in full, and the caption is not looked at.
        for (const Box& b : boxes())
            if (b.text == text) return true;
        return false;
    }
    bool yes = true;
    std::filesystem::path file;
    win32::OpenFileRequest lastRequest;

private:
    std::mutex m_;
    std::vector<Box> boxes_;
    std::vector<std::wstring> sounds_;
};

}  // namespace quarltest
