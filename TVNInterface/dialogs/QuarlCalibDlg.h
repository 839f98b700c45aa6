#pragma once
// The scanner calibration dialog. The user measures an SMR on a flat calibration surface, scans
// that surface with the line scanner from five directions in both orientations of the probe
// head, may scan a calibration sphere at a measured SMR position to set the translation, lets
// the solver compute the scanner-to-probe matrix and writes it into "<id>-Quarl.txt". The
// dialog is the model the view draws; its data side (line worker, files, solve, sphere check)
// is QuarlCalibModel.
#include <memory>
#include <string>

#include "dialogs/QuarlCalibModel.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CTVNSVIIDevice;

class CQuarlCalibDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 101;
    static constexpr int kMeasureSmr = 7068, kStartScan = 7013, kProcessData = 7023, kStopScan = 7067,
                         kImportFile = 7050, kUpdatePrm = mfc::IDOK, kCancel = mfc::IDCANCEL, kMeasureSphere = 7069,
                         kPicture = 7061, kTopLabel = 7038, kBottomLabel = 7064, kSphereCheck = 7031, kProgress = 7060;
    static constexpr int kSmrTimer = 257, kSmrPeriodMs = 1;
    static constexpr int kProcessTimer = 258, kProcessPeriodMs = 50;
    static constexpr int kPromptTimer = 259, kPromptPeriodMs = 3000;
    static constexpr int kSmrPicture = 7135, kDataPicture = 7121;
    static constexpr int kDirectionPictures[5] = {7126, 7127, 7123, 7184, 7185};
    static constexpr int kIconTop = 455, kIconWidth = 96, kIconHeight = 70;
    static constexpr int kIconLeft[5] = {5, 105, 205, 305, 405};
    static constexpr int kIconComplete[5] = {7213, 7214, 7215, 7216, 7217};
    static constexpr int kIconInProgress[5] = {7218, 7219, 7220, 7221, 7222};
    static constexpr int kIconNotStarted[5] = {7141, 7142, 7210, 7211, 7212};
    static constexpr int kPlanePointTarget = 199;
    static constexpr int kApproachPoints = 10;
    static constexpr mfc::COLORREF kGreen = 0x00FF00, kBlue = 0xFF0000;
    // The worker's line count reaches the dialog as this message (wParam: the count).
    static constexpr mfc::UINT kLinesMessage = mfc::WM_USER + 1;

    explicit CQuarlCalibDlg(CTVNSVIIDevice* device, mfc::CWnd* parent = nullptr);
    CQuarlCalibDlg(std::unique_ptr<QuarlCalibServices> services, mfc::CWnd* parent = nullptr);
    ~CQuarlCalibDlg() override;

    void SetPrmFolder(const wchar_t* folder);
    QuarlCalibModel& model() { return model_; }
    bool processing() const { return processing_; }
    bool planePhase() const { return planePhase_; }
    int promptStep() const { return promptStep_; }

    // Paints the five direction icons for `n` (0: all "not started"); advances the prompt.
    bool DrawDirectionIcons(int n);
    // The "Measure Sphere" handler: false when the check ended before its scan.
    bool MeasureSphereSmr();

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnDestroy() override;
    void OnMessage(mfc::UINT message, mfc::WPARAM wParam, mfc::LPARAM lParam) override;
    void OnCancel() override;

private:
    void layOut();
    void label(int id, const std::string& text, mfc::COLORREF highlight, int points);
    void setPromptTexts(const std::string& top, const std::string& bottom);
    void picture(int id);
    void enable(std::initializer_list<int> on, std::initializer_list<int> off);
    void resetMatrix();
    void onMeasureSmr();
    void onSmrTick();
    void startPlaneSmrCapture();
    void planeCaptureComplete();
    void onImportFile();
    void onStartScan();
    void onPromptTick();
    void onStopScan();
    void StartScanWorker();
    void StopScanWorker();
    void onProcessData();
    void onProcessTick();
    void showResult();
    // True when the dialog has been ended.
    bool updatePrm();

    QuarlCalibModel model_;
    bool planePhase_ = false;
    bool processing_ = false;
    bool blink_ = false;
    int promptStep_ = 0;
    uint32_t lastPointTime_ = 0;
    uint32_t lastRefresh_ = 0;
};

}  // namespace TVNSVII
