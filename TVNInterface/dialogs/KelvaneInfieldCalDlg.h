#pragma once
// The in-field calibration dialog (modeless): a reference measurement of a plain SMR, a fixed
// set of probe exercises, a second reference measurement, each stage one file in a work folder;
// Process Data checks the files, moves them into a dated folder and starts the analysis program
// (KV3, Nexil) or updates the NX2 probe's parameter file itself.
//
// The stylus selection dialog constructs it, creates it as its child and shows it:
//   auto* dlg = new CKelvaneInfieldCalDlg(device, sampler, probe, taskManager, collection, reader, taskEvent, nullptr);
//   dlg->Create(CKelvaneInfieldCalDlg::kTemplateId, parent);
//   dlg->ShowWindow(mfc::SW_SHOW);
// Closing it posts WM_USER+100 to the parent and hides it; the parent deletes it.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/AngleControlTarget.h"
#include "dialogs/InfieldServices.h"
#include "mfc/DataExchange.h"
#include "mfc/Dialog.h"
#include "mfc/Kits.h"

namespace TVNSVII {

class CKelvaneInfieldCalDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7074;
    static constexpr int kStageCount = 8, kNoStage = 8;
    // Controls.
    static constexpr int kStatus = 7047, kPicture = 7048, kMeasureSmr = 7023, kPath = 7025, kDefaultPath = 7052,
                         kShowAttitude = 7053, kFolderEdit = 7055, kImport = 7056, kProcessData = 7013,
                         kDeleteAll = 7064, kProgress = 7060, kAvgTimeLabel = 7074, kAvgTimeEdit = 7057;
    static constexpr int kStageBoxes[kStageCount] = {7050, 7031, 7032, 7033, 7034, 7035, 7036, 7051};
    static constexpr int kDeleteButtons[kStageCount] = {7065, 7066, 7067, 7068, 7069, 7070, 7071, 7072};
    // Timers.
    static constexpr int kReferenceTimer = 1025, kYawTimer = 1028, kPitchTimer = 1029, kHorizontalTimer = 1030,
                         kQuadrantVerticalTimer = 1031, kQuadrantHorizontalTimer = 1032, kNexilTimer = 1033,
                         kNX2Timer = 1040;
    static constexpr int kReferencePeriodMs = 100, kStepPeriodMs = 1000, kNX2PeriodMs = 100;
    // Colours (0x00BBGGRR).
    static constexpr mfc::COLORREF kGreen = 0x00FF00, kRed = 0x0000FF, kDarkGreen = 0x20AA20, kText = 0x161616;
    // The reference capture: time stamp, elevation, azimuth, X, Y, Z and ADM distance.
    static constexpr uint32_t kReferenceMask = 0x40E00D, kReferenceValues = 7, kReferenceSamples = 1;
    static constexpr uint32_t kReferencePeriodS = 2;
    static constexpr int kStartupScanMs = 750;
    static constexpr float kNearDegrees = 3.0f;
    static constexpr int kVerticalPositions = 17, kHorizontalPositions = 5;

    CKelvaneInfieldCalDlg(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* taskManager,
                          CDataCollection* collection, ProbePrmReader* reader, win32::EventHandle taskEvent,
                          mfc::CWnd* parent);
    // The same dialog on other services (tests).
    CKelvaneInfieldCalDlg(std::unique_ptr<InfieldServices> services, mfc::CWnd* parent);
    ~CKelvaneInfieldCalDlg() override;

    InfieldMode mode() const { return mode_; }
    void ShowStatus(int id, mfc::COLORREF colour);
    int lastStatusId() const { return lastStatusId_; }

    // Stages and files.
    std::filesystem::path workFolder() const;
    void UpdateStagePath();
    void AdvanceToNextStage();
    void RefreshFilePresence();
    void WriteLevelLog(int stage);
    void DeleteStageFile(const std::string& name);
    void ResetStage();
    void KillAllTimers();

    // NX2 exercises.
    void StartNX2Exercise(bool horizontal);
    bool IsAtTargetAttitude(const AngleControlTarget& position);
    bool EvaluatePositionRecords(int part);

    // State the tests read.
    std::array<std::string, kNoStage + 1> m_fileNames;
    std::array<bool, kStageCount> m_filePresent{};
    std::filesystem::path m_chosenFolder, m_defaultFolder;
    std::string m_currentFileName;
    std::filesystem::path m_currentFilePath;
    int m_stageIndex = kNoStage;
    float m_referencePoint[3] = {};
    bool m_horizontalFS = false, m_horizontalBS = false;
    int m_stepCounterA = 1, m_stepCounterB = 1;
    int m_averageTimeMs = 750;
    // NX2 collection.
    std::vector<AngleControlTarget> m_positions;
    int m_positionIndex = 0;
    bool m_triggerPending = false;
    int m_collectedCount = 0;
    int m_exerciseFileIndex = 1;
    int m_horizontalPart = 0;
    std::vector<TriggeredRecord> m_verticalResults, m_horizontalResults;
    std::vector<std::array<float, 3>> m_tipWindow;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(mfc::CDataExchange& dx) override;
    void OnTimer(int id) override;
    void OnClose() override;

private:
    void layout();
    int stageOf(int boxId) const;
    bool stageUsed(int stage) const;
    void showPicture(int bitmapId);
    int defaultPicture() const;
    int referencePicture() const;
    void clearTarget();
    void enablePathControls();
    mfc::LabelMetrics statusMetrics();
    // A message box text with the file name put in place of its "%s".
    static std::wstring withName(const wchar_t* format, const std::string& name);
    void cannotDeleteBox(const std::string& name);

    // Reference measurement and folders.
    void OnMeasureSmr();
    void OnReferenceTick();
    void endReferenceCapture();
    void OnPath();
    void OnDefaultPath();
    void OnShowAttitude();

    // Stage boxes and exercise timers.
    void OnStageBox(int stage);
    void startExercise(int stage);
    void OnStepTick(int timerId);
    void OnNX2Tick();

    // Files.
    void OnDeleteStage(int stage);
    void OnDeleteAll();
    void OnImport();

    // Processing.
    void OnProcessData();
    bool checkStageFiles();
    bool moveStageFiles(const std::filesystem::path& dated);
    bool updateParameterFile();

    std::unique_ptr<InfieldServices> s_;
    InfieldMode mode_ = InfieldMode::KV3;
    int lastStatusId_ = 0;
    std::vector<GDATCAP_TYPE> captureBuffer_;
};

}  // namespace TVNSVII
