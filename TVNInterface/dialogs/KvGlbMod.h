#pragma once
// The probe global compensation dialog. The operator averages a plain SMR's position over one
// second (more than 3 m out, close to the tracker's y axis), then brings the probe to nine
// reference attitudes and presses its button at each: every press runs the task manager's
// global-compensation task for that attitude. After the ninth the task manager fits the eight
// parameters and checks them; Apply hands them to the probe, its parameter file and the task
// manager.
#include <array>
#include <cstdint>
#include <memory>

#include "KVInterface/TvnKV.h"
#include "dialogs/GlobalCompServices.h"
#include "mfc/Dialog.h"

class CKvGlbMod : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 2075;
    static constexpr int kFirstName = 2059, kFirstValue = 2054, kSecondName = 2042, kSecondValue = 2055,
                         kThirdName = 2060, kThirdValue = 2056, kStepNumber = 2057, kStatus = 2073, kReadiness = 2065,
                         kResidualList = 2070, kMeasureSmr = 2063, kNext = 2064, kAbort = 2015, kCancelResult = 2069,
                         kApply = 2071;
    static constexpr int kStepTimer = 1, kStepPeriodMs = 100;
    static constexpr int kSmrTimer = 2, kSmrPeriodMs = 50;
    static constexpr int kLiveTimer = 5, kLivePeriodMs = 500;
    static constexpr uint32_t kSmrAveragingMs = 1000;
    // A global-compensation task that has not ended by then is aborted and its attitude offered again.
    static constexpr uint32_t kTaskLimitMs = 60000;
    static constexpr int kAttitudes = 9;
    static constexpr int kGreenBitmap = 7000, kRedBitmap = 7002, kTemplateBitmap = 7004;
    static constexpr mfc::COLORREF kDarkBlue = 0xC00000, kDarkRed = 0xC0, kBlue = 0xFF0000, kRed = 0xFF,
                                   kTeal = 0x80C000;
    // Pitch, yaw, roll (degrees) of the reference attitudes; the task manager holds the same.
    static const double kReferenceAttitudes[kAttitudes][3];
    // Where the eight fitted parameters go in the twenty-value system record: beside the pose
    // model's own, which the fit does not give.
    static constexpr int kFirstReplaced = CTvnKV::kFirstGlobalCompParameter;

    CKvGlbMod(TVNSVII::CDataSampler* sampler, CTvnKV* probe, TVNSVII::CTaskManager* taskManager, CKelvanePRM* prm,
              win32::EventHandle taskEvent, mfc::CWnd* parent);
    explicit CKvGlbMod(std::unique_ptr<TVNSVII::GlobalCompServices> services, mfc::CWnd* parent = nullptr);
    ~CKvGlbMod() override;

    // The live position limits: |az| <= 5, |el| <= 10 degrees, |y| > 3000 mm, no distance error.
    static bool IsAcceptable(const TVNSVII::REALTIME_INFO& record);
    int stepIndex() const { return step_; }
    bool isBusy() const { return busy_; }  // mouse captured, wait cursor
    const double* smrPosition() const { return smr_; }
    const std::array<double, 8>& parameters() const { return parameters_; }

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnMessage(mfc::UINT message, mfc::WPARAM wParam, mfc::LPARAM lParam) override;
    int DefaultButton() const override { return 0; }  // the template's OK is hidden and disabled

private:
    void layOut();
    void label(int id, const char* text, mfc::COLORREF colour, int points);
    void paintValue(int id, double value, mfc::COLORREF colour);
    void picture(bool green);
    void errorBox(const std::wstring& text, uint32_t flags);
    void onLiveTick(const TVNSVII::REALTIME_INFO& record);
    void onMeasureSmr();
    void onSmrTick(const TVNSVII::REALTIME_INFO& record);
    void onNext();
    void onStepTick(const TVNSVII::REALTIME_INFO& record);
    void onResult();
    void onApply();
    void onCancelResult();
    void stopAll();

    std::unique_ptr<TVNSVII::GlobalCompServices> services_;
    double target_[3] = {};
    uint32_t smrStart_ = 0;
    int32_t smrCount_ = 0;
    double smr_[3] = {};
    int currentPicture_ = kRedBitmap;
    std::array<double, 27> residuals_{};
    std::array<double, 8> parameters_{};
    int32_t step_ = 0;
    bool busy_ = false;
    bool taskPending_ = false;
    uint32_t taskStart_ = 0;
};
