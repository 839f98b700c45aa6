#pragma once
// The stylus offset verification dialog. The operator measures SMR positions with the tracker
// (the SMR phase), picks one as the reference, then touches it with the probe's tip and presses
// the probe button once per verification point (the verification phase): each averaged tip is
// shown as its difference from the reference, coloured against a tolerance in micrometres.
// Save/Finish writes a plain-text report and ends the dialog with IDOK.
#include <memory>
#include <string>
#include <vector>

#include "dialogs/VerifyReport.h"
#include "dialogs/VerifyServices.h"
#include "mfc/DataExchange.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CKelvaneVerifyDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7075;
    static constexpr int kStatus = 2072, kReferenceX = 7036, kReferenceY = 7037, kReferenceZ = 7038, kTipName = 7044,
                         kTolerance = 7057, kAttitude = 7031, kAveraging = 7052, kList = 2038, kHome = 7023,
                         kMeasureSmr = 2005, kDeleteSelected = 2043, kProbeVerify = 7013, kSaveFinish = 7035;
    static constexpr int kSmrTimer = 2457, kSmrPeriodMs = 10;
    static constexpr int kPointTimer = 1911, kPointPeriodMs = 1;
    // Home is watched on a timer, so that the dialog stays alive while the tracker moves.
    static constexpr int kHomeTimer = 3, kHomePeriodMs = 100;
    static constexpr uint32_t kHomeLimitMs = 120000;
    static constexpr uint32_t kSmrSamples = 2000;
    static constexpr int kSmrMeasureKind = 3;
    // The measurement's end is tested without waiting on each tick of the point timer: a 10 ms
    // wait per 1 ms tick would keep the UI thread busy all the time.
    static constexpr uint32_t kPointWaitMs = 0;
    static constexpr mfc::COLORREF kTeal = 0x808000, kDarkRed = 0xE6, kRed = 0xFF, kWhite = 0xFFFFFF, kBlack = 0;

    // The seven arguments of the library: what the dialog drives (none owned).
    CKelvaneVerifyDlg(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* taskManager,
                      ProbePrmReader* reader, win32::EventHandle measurementEvent, mfc::CWnd* parent);
    // `services` null: the dialog opens empty (a missing sampler, probe or task manager).
    CKelvaneVerifyDlg(std::unique_ptr<VerifyServices> services, mfc::CWnd* parent);
    ~CKelvaneVerifyDlg() override;

    int m_averaging = 750;  // edit 7052, the sample count of the probe measurement
    double tolerance() const { return tolerance_; }
    bool inVerification() const { return verifying_; }
    const D_VECTOR3& reference() const { return reference_; }
    int highlightedRow() const { return highlighted_; }
    // What Save/Finish writes.
    VerifyReportData reportData() const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(mfc::CDataExchange& dx) override;
    void OnTimer(int id) override;
    void OnClose() override;
    bool PreTranslateKey(int virtualKey) override;
    int DefaultButton() const override { return 0; }  // Enter never closes the dialog

private:
    void layOut();
    void showStatus(int textId, mfc::COLORREF colour);
    void initListColumns();
    void addSmrRow(int row, const F_VECTOR3& point);
    void paintRows(int highlighted);
    void showReference();
    bool tracking(const REALTIME_INFO& record) const;
    void onMeasureSmr();
    void onSmrTick();
    void onDeleteSelected();
    void onProbeVerify();
    void onPointTick();
    void onChangeTolerance();
    void colourRows();
    void onProbeAttitude();
    void onHome();
    void onHomeTick();
    void onClickList(const mfc::ListEvent& event);
    // True when the report was written or the user cancelled the file dialog (false: written
    // nowhere, or cancelled).
    bool saveReport();
    void onSaveFinish();
    void postToOwner();

    std::unique_ptr<VerifyServices> services_;
    mfc::CWnd* attitudeWindow_ = nullptr;
    D_VECTOR3 reference_;
    int highlighted_ = -1;
    std::vector<D_VECTOR3> measuredSmr_;
    std::vector<D_VECTOR3> deltas_;
    std::vector<double> deltaLengths_, tipDistances_;
    std::vector<D_VECTOR8> attitudes_;
    int rowCounter_ = 0;
    double tipDistanceSum_ = 0.0;
    int referenceIndex_ = 0;
    double tolerance_ = 0.0;
    std::string lastTolerance_;
    std::string tipName_;
    bool verifying_ = false;
    bool qlnx_ = false;
    uint32_t homeStart_ = 0;
    std::vector<std::pair<int, bool>> enabledBeforeHome_;
};

}  // namespace TVNSVII
