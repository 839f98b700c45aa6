#pragma once
// The stylus offset calibration dialog: a plain SMR measured first gives the reference point;
// then N presses of the probe button with the stylus tip held on it each post the offset
// calibration task, whose estimate joins the point list. The mean of the estimates becomes the
// new offset when every axis's population standard deviation (calStdev) lies strictly below
// the error tolerance and, for probes other than QL3 and NX2, the task manager finds the tip
// stable. IDOK when a new offset was set, IDCANCEL otherwise.
//
// Every wait is a timer tick: the point wait tests the task event on each tick of timer 17 and
// gives up after kPointWaitMs, so the UI never freezes.
#include <memory>
#include <string>
#include <vector>

#include "dialogs/KelvaneServices.h"
#include "mfc/DataExchange.h"
#include "mfc/Dialog.h"
#include "mfc/Kits.h"

namespace TVNSVII {

class CKelvaneDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7007;
    static constexpr int kTable = 2038, kMeasureSmr = 2005, kDeleteSelected = 2043, kCalibrate = 2010,
                         kUndo = 2012, kPointsEdit = 2009, kPointsUpDown = 2011, kAdvanceSettings = 7023,
                         kHome = 7060, kProbeAttitude = 7031, kTipName = 7058, kCaptionX = 2040,
                         kCaptionY = 2042, kCaptionZ = 2041, kValueX = 2022, kValueY = 2023, kValueZ = 2027,
                         kStatus = 2072;
    static constexpr int kPointTimer = 17, kProbeWatchTimer = 18, kReferenceTimer = 19;
    static constexpr int kPointPeriodMs = 250, kProbeWatchMs = 50, kProbeWatchAfterPointMs = 100,
                         kReferencePeriodMs = 10;
    static constexpr uint32_t kPointWaitMs = 10000, kSettleMs = 2000;
    static constexpr uint32_t kFewestPoints = 4, kMostPoints = 32;
    static constexpr uint32_t kSigmaSamples = 2000;
    static constexpr int kSigmaKind = 3;
    static constexpr mfc::COLORREF kBlue = 0xFF0000;

    CKelvaneDlg(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* taskManager,
                ProbePrmReader* reader, win32::EventHandle taskEvent, mfc::CWnd* parent);
    // The same dialog on other services (tests).
    CKelvaneDlg(std::unique_ptr<KelvaneServices> services, mfc::CWnd* parent);
    ~CKelvaneDlg() override;

    // The status line: the string-table text of `id`, sized by the status rule, flashing.
    void ShowStatus(int id, mfc::COLORREF colour);
    int lastStatusId() const { return m_lastStatusId; }

    // State the tests read.
    uint32_t m_pointsRequired = kFewestPoints;
    uint32_t m_pointsTaken = 0;
    bool m_probeMode = false;
    bool m_referenceAvailable = false;
    int m_selectedRow = -1;
    D_VECTOR3 m_reference{};
    D_VECTOR3 m_computedOffset{};
    D_VECTOR3 m_startingOffset{};
    std::vector<D_VECTOR3> m_points;
    float m_shakingTolerance = 0.1f, m_errorTolerance = 0.1f;
    bool m_criteriaOverridden = false;
    CTipOffset m_tip;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(mfc::CDataExchange& dx) override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnClose() override;
    bool PreTranslateKey(int virtualKey) override;
    int DefaultButton() const override { return 0; }

private:
    void layout();
    void styleValueLabels();
    void showOffset(const D_VECTOR3& offset);
    void setStatusText(const std::string& text);
    void showPointsLeft();
    mfc::LabelMetrics statusMetrics();
    static bool isTracking(const REALTIME_INFO& record);
    void realTimeFailureBox();

    // The table.
    void setupTable();
    void addRow(int number, const D_VECTOR3& value);
    void paintRows();
    void scrollTo(int row);

    // Reference mode and the buttons.
    void OnMeasureSmr();
    void OnReferenceTick();
    void OnSelectRow(const mfc::ListEvent& event);
    void OnDeleteSelected();
    void OnUndo();
    void OnCalibrate();
    void OnPointsDelta(int delta);
    void OnAdvanceSettings();
    void OnHome();
    void OnProbeAttitude();

    // Point taking and the result.
    void chooseCriteria();
    void OnProbeWatch();
    void OnPointWait();
    void endPoint();
    void finish();
    void endCalibration(int code);

    std::unique_ptr<KelvaneServices> s_;
    bool ready_ = false;
    int m_lastStatusId = 0;
    uint32_t pointPostedAt_ = 0;
    bool pressSeenByReferencePoll_ = false;  // a press that timer 19's read took from the latch
    bool finished_ = false;
};

}  // namespace TVNSVII
