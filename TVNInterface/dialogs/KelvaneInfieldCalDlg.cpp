// The in-field calibration dialog: start-up, the reference measurement, the work folder, the
// status line, the attitude window, the automatic advance and the end of the dialog. The
// exercises are in InfieldExercises.cpp, the file buttons in InfieldFileButtons.cpp, Process
// Data in InfieldProcessing.cpp.
#include "dialogs/KelvaneInfieldCalDlg.h"

#include <bit>
#include <fstream>

#include "TVNSVII/TVNErrorCodes.h"
#include "device/ErrorMessages.h"
#include "dialogs/AttAngle.h"
#include "dialogs/AttitudeWindowPlacement.h"
#include "dialogs/InfieldStageFiles.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

// The operation mode a real-time record must report before the reference measurement may start;
// OnMeasureSmr answers any other mode with status 1003.
constexpr uint32_t kTrackingMode = 2;
constexpr uint32_t kReadFailureFlags = 0x50030;
// Width and height given to the attitude window when this dialog is destroyed. The window outlives
// the dialog, so it is hidden and resized, not destroyed.
constexpr int kAttitudeRestWidth = 500, kAttitudeRestHeight = 370;
// In pixels; OnInitDialog converts it to points with integer arithmetic.
constexpr int kFontHeight = 18;
constexpr const char* kPathBrowserTitle = "Please select a folder for storing data collection files :";

using D = CKelvaneInfieldCalDlg;
// No command handler is registered for this id. It exists so that layout() can find the group box
// again through Control(p.id) and colour its label.
constexpr int kGroupId = 0xFFF0;
// The designed layout (pixels): the stage boxes with their delete buttons on the left, the
// picture and the reference and folder buttons on the right, the folder, file buttons,
// progress bar and status line along the bottom.
constexpr mfc::PixelControl kLayout[] = {
    {kGroupId, mfc::ControlKind::Group, "Exercise and the file selection", {10, 6, 380, 300}},
    {7050, mfc::ControlKind::CheckBox, "SMR Measure (Begin)", {20, 26, 330, 54}},
    {7031, mfc::ControlKind::CheckBox, "Yaw with vertical probe", {20, 60, 330, 88}},
    {7032, mfc::ControlKind::CheckBox, "Pitch with vertical probe", {20, 94, 330, 122}},
    {7033, mfc::ControlKind::CheckBox, "Pitch with horizontal probe (FS)", {20, 128, 330, 156}},
    {7034, mfc::ControlKind::CheckBox, "Pitch with horizontal probe (BS)", {20, 162, 330, 190}},
    {7035, mfc::ControlKind::CheckBox, "4-quadrant with vertical probe", {20, 196, 330, 224}},
    {7036, mfc::ControlKind::CheckBox, "4-quadrant with horizontal probe", {20, 230, 330, 258}},
    {7051, mfc::ControlKind::CheckBox, "SMR Measure (End)", {20, 264, 330, 292}},
    {7065, mfc::ControlKind::Button, "Del", {338, 28, 368, 52}, 7107},
    {7066, mfc::ControlKind::Button, "Del", {338, 62, 368, 86}, 7107},
    {7067, mfc::ControlKind::Button, "Del", {338, 96, 368, 120}, 7107},
    {7068, mfc::ControlKind::Button, "Del", {338, 130, 368, 154}, 7107},
    {7069, mfc::ControlKind::Button, "Del", {338, 164, 368, 188}, 7107},
    {7070, mfc::ControlKind::Button, "Del", {338, 198, 368, 222}, 7107},
    {7071, mfc::ControlKind::Button, "Del", {338, 232, 368, 256}, 7107},
    {7072, mfc::ControlKind::Button, "Del", {338, 266, 368, 290}, 7107},
    {D::kPicture, mfc::ControlKind::Picture, "", {390, 10, 690, 230}},
    {D::kMeasureSmr, mfc::ControlKind::Button, "Measure SMR", {390, 240, 535, 270}, 7109},
    {D::kPath, mfc::ControlKind::Button, "Path", {545, 240, 690, 270}, 7101},
    {D::kDefaultPath, mfc::ControlKind::CheckBox, "Using the default path to save files", {10, 308, 380, 332}},
    {D::kShowAttitude, mfc::ControlKind::CheckBox, "Show Attitude Dialog", {390, 308, 690, 332}},
    {D::kFolderEdit, mfc::ControlKind::Edit, "", {10, 340, 690, 364}},
    {D::kImport, mfc::ControlKind::Button, "Import File", {10, 374, 230, 404}, 7108},
    {D::kProcessData, mfc::ControlKind::Button, "Process Data", {240, 374, 460, 404}, 7098},
    {D::kDeleteAll, mfc::ControlKind::Button, "Delete All", {470, 374, 690, 404}, 7099},
    {D::kProgress, mfc::ControlKind::Progress, "", {10, 414, 690, 432}},
    {D::kStatus, mfc::ControlKind::Static, "", {10, 440, 690, 500}},
    {D::kAvgTimeLabel, mfc::ControlKind::Static, "Measurement Avg. Time (ms)", {0, 0, 0, 0}},
    {D::kAvgTimeEdit, mfc::ControlKind::Edit, "", {0, 0, 0, 0}},
};
// Leaves 10 pixels beyond the outermost controls of kLayout, whose rectangles reach x = 690 and y
// = 500. Moving a control past those edges means enlarging this as well.
constexpr mfc::Rect kDialogRect{0, 0, 700, 510};

// Capture words carry the bit pattern of a float, so they are reinterpreted, not converted:
// 0x3F800000 becomes 1.0f, where a plain cast would give 1065353216.0f.
float AsFloat(GDATCAP_TYPE word) {
    return std::bit_cast<float>(word);
}

}  // namespace

CKelvaneInfieldCalDlg::CKelvaneInfieldCalDlg(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                             CTaskManager* taskManager, CDataCollection* collection,
                                             ProbePrmReader* reader, win32::EventHandle taskEvent, mfc::CWnd* parent)
    : CKelvaneInfieldCalDlg(DeviceInfieldServices(device, sampler, probe, taskManager, collection, reader), parent) {
    (void)taskEvent;  // kept by the source, never waited on
}

// Order matters here: the mode comes from the services and selects the file names, and the default
// folder must be known before a handler can run. NX2 is tested before Nexil, so it wins if both
// queries answer true.
CKelvaneInfieldCalDlg::CKelvaneInfieldCalDlg(std::unique_ptr<InfieldServices> services, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), s_(std::move(services)) {
    caption_ = "Infield Calibration - Data Collection";
    mode_ = s_->isNX2() ? InfieldMode::NX2 : s_->isNexil() ? InfieldMode::Nexil : InfieldMode::KV3;
    m_fileNames = InfieldFileNames(mode_);
    m_defaultFolder = s_->defaultWorkFolder();
    layout();
    OnCommand(kMeasureSmr, mfc::BN_CLICKED, [this] { OnMeasureSmr(); });
    OnCommand(kPath, mfc::BN_CLICKED, [this] { OnPath(); });
    OnCommand(kDefaultPath, mfc::BN_CLICKED, [this] { OnDefaultPath(); });
    OnCommand(kShowAttitude, mfc::BN_CLICKED, [this] { OnShowAttitude(); });
    OnCommand(kImport, mfc::BN_CLICKED, [this] { OnImport(); });
    OnCommand(kDeleteAll, mfc::BN_CLICKED, [this] { OnDeleteAll(); });
    OnCommand(kProcessData, mfc::BN_CLICKED, [this] { OnProcessData(); });
    OnCommand(kAvgTimeLabel, mfc::BN_CLICKED, [] {});
    // `stage` is captured by value, because the handlers run long after the loop variable is gone.
    for (int stage = 0; stage < kStageCount; ++stage) {
        OnCommand(kStageBoxes[stage], mfc::BN_CLICKED, [this, stage] { OnStageBox(stage); });
        OnCommand(kDeleteButtons[stage], mfc::BN_CLICKED, [this, stage] { OnDeleteStage(stage); });
    }
}

// The shared state is reset while s_ is still alive: members are destroyed only after this body
// ends. The angle target, the in-field mode and the attitude window all exist outside the dialog
// and would otherwise keep the settings of its last stage.
CKelvaneInfieldCalDlg::~CKelvaneInfieldCalDlg() {
    clearTarget();
    s_->setInFieldCalibMode(false);
    s_->abortTask();  // ends a running probe scan
    if (CAttAngle* window = s_->attitudeWindow()) {
        window->ShowWindow(mfc::SW_HIDE);
        window->SetWindowPos(0, 0, kAttitudeRestWidth, kAttitudeRestHeight, false);
    }
    DestroyWindow();
}

// Controls must be placed before their state is changed. The average time pair has an empty
// rectangle and is hidden, yet it has to exist because DoDataExchange binds m_averageTimeMs to the
// edit.
void CKelvaneInfieldCalDlg::layout() {
    rect_ = kDialogRect;
    mfc::PlaceControls(*this, kLayout);
    for (const mfc::PixelControl& p : kLayout) Control(p.id).label.colour = kText;
    for (const int id : kDeleteButtons) Control(id).enabled = false;
    Control(kAvgTimeLabel).visible = false;
    Control(kAvgTimeEdit).visible = false;
    Control(kFolderEdit).readOnly = true;
}

void CKelvaneInfieldCalDlg::DoDataExchange(mfc::CDataExchange& dx) {
    // The limits span the whole 32-bit range, so the range check turns down no int value.
    mfc::DDX_Text(dx, kAvgTimeEdit, m_averageTimeMs, INT32_MIN, INT32_MAX);
}

bool CKelvaneInfieldCalDlg::OnInitDialog() {
    SetIcon(mfc::kIconId);
    s_->clearScanFlags();
    mfc::CDialog::OnInitDialog();

    for (const int id : {kPath, kMeasureSmr, kProcessData, kDeleteAll}) EnableControl(id, false);
    // The box is checked before the handler is called, because OnDefaultPath reads it. Unchecked,
    // it would open the folder browser during start-up.
    CheckDlgButton(kDefaultPath, 1);
    OnDefaultPath();

    if (mode_ == InfieldMode::Nexil) {
        SetDlgItemText(kStageBoxes[1], "Nexil Exercise");
    } else if (mode_ == InfieldMode::NX2) {
        // The labels cover stages 0 to 4 in index order; stage 7 is renamed separately because
        // boxes 5 and 6, which lie between, are disabled in this mode.
        const char* labels[] = {"SMR Measurement (Vertical Begin)", "Nexil Vertical Tip Exercises",
                                "SMR Measurement (Vertical End)", "SMR Measurement (Horizontal Begin)",
                                "Nexil Horizontal Tip Exercises"};
        for (int stage = 0; stage < 5; ++stage) SetDlgItemText(kStageBoxes[stage], labels[stage]);
        SetDlgItemText(kStageBoxes[7], "SMR Measurement (Horizontal End)");
        EnableControl(kStageBoxes[5], false);
        EnableControl(kStageBoxes[6], false);
    }

    RefreshFilePresence();
    UpdateDataQuietly();

    // For probes other than NX2 and QL3, in-field mode is switched on only after the start-up scan
    // returns 0. A failing scan shows its error and leaves the mode off, but the dialog still
    // opens.
    if (!s_->isNX2() && !s_->isQL3()) {
        if (const int code = s_->accScan(kStartupScanMs, false)) {
            s_->showDeviceError(code);
        } else {
            s_->setInFieldCalibMode(true);
        }
    }

    std::vector<int> styled(std::begin(kStageBoxes), std::end(kStageBoxes));
    styled.insert(styled.end(),
                  {kDefaultPath, kShowAttitude, kFolderEdit, kPath, kMeasureSmr, kDeleteAll, kProcessData, kImport});
    for (const int id : styled) {
        mfc::LabelStyle& l = Control(id).label;
        l.face = "Arial";
        // Pixels to points at 96 dpi: 18 * 72 / 96 is 13.5, which integer division cuts to 13.
        l.points = kFontHeight * 72 / 96;
        l.weight = 400;
    }

    ShowStatus(1011, kGreen);
    mfc::SetProgress(*this, kProgress, 0, 100, 0, kDarkGreen);
    // Done after RefreshFilePresence, so these boxes and delete buttons are disabled when start-up
    // ends, whatever the file scan set before. Stages 0, 1 and 7 are left as they were.
    if (mode_ == InfieldMode::Nexil) {
        for (int stage = 2; stage <= 6; ++stage) {
            EnableControl(kStageBoxes[stage], false);
            EnableControl(kDeleteButtons[stage], false);
        }
    }
    showPicture(defaultPicture());
    return true;
}

// ---- helpers

int CKelvaneInfieldCalDlg::stageOf(int boxId) const {
    // Linear search by control id; an id that belongs to no stage box gives kNoStage.
    for (int stage = 0; stage < kStageCount; ++stage)
        if (kStageBoxes[stage] == boxId) return stage;
    return kNoStage;
}

bool CKelvaneInfieldCalDlg::stageUsed(int stage) const {
    return InfieldStageUsed(mode_, stage);
}

void CKelvaneInfieldCalDlg::showPicture(int bitmapId) {
    // The guard is held until the function returns, so the picture id and the repaint request are
    // covered by one hold of the UI lock.
    mfc::UiGuard guard(mfc::UiLock());
    Control(kPicture).pictureId = bitmapId;
    Invalidate();
}

int CKelvaneInfieldCalDlg::defaultPicture() const {
    switch (mode_) {
        case InfieldMode::KV3:
            return 7179;
        case InfieldMode::Nexil:
            return 7147;
        case InfieldMode::NX2:
            return 7249;
    }
    // Reached only if mode_ holds a value outside the three cases; it falls back to the KV3
    // picture.
    return 7179;
}

int CKelvaneInfieldCalDlg::referencePicture() const {
    return mode_ == InfieldMode::KV3 ? 7180 : 7246;
}

void CKelvaneInfieldCalDlg::clearTarget() {
    AngleControlTarget target;
    // Read, change, write back: the fields not reset below pass through with their current values.
    ReadAngleControlTarget(target);
    target.active = false;
    target.label.clear();
    target.pitchTarget = target.yawTarget = target.tolerance = 0;
    WriteAngleControlTarget(target);  // the level targets stay
}

void CKelvaneInfieldCalDlg::enablePathControls() {
    EnableControl(kDefaultPath, true);
    // The Path button is usable only while the default folder is switched off, the same rule
    // OnDefaultPath applies.
    EnableControl(kPath, !IsDlgButtonChecked(kDefaultPath));
}

std::filesystem::path CKelvaneInfieldCalDlg::workFolder() const {
    const mfc::ControlState* box = FindControl(kDefaultPath);
    // A missing check box counts as unchecked. If m_chosenFolder is empty, joining a file name to
    // it gives the bare name, which resolves against the current directory.
    return box && box->check ? m_defaultFolder : m_chosenFolder;
}

void CKelvaneInfieldCalDlg::UpdateStagePath() {
    // The index is clamped to 0..kNoStage inclusive, so m_fileNames needs an entry at kNoStage
    // too. An index of -1, for example, selects entry 0.
    m_currentFileName = m_fileNames[std::size_t(std::clamp(m_stageIndex, 0, int(kNoStage)))];
    // The edit box, the services and WriteReferenceFile all work from this one path, so this must
    // run after a change of stage or folder and before a measurement is stored.
    m_currentFilePath = workFolder() / m_currentFileName;
    SetDlgItemText(kFolderEdit, m_currentFilePath.string());
    s_->setInFieldCalibFile(m_currentFilePath);
}

void CKelvaneInfieldCalDlg::KillAllTimers() {
    // These are the same eight ids that OnTimer dispatches. A new timer has to be added in both
    // places, or its ticks would go on after a stop.
    for (const int id : {kReferenceTimer, kYawTimer, kPitchTimer, kHorizontalTimer, kQuadrantVerticalTimer,
                         kQuadrantHorizontalTimer, kNexilTimer, kNX2Timer})
        KillTimer(id);
}

std::wstring CKelvaneInfieldCalDlg::withName(const wchar_t* format, const std::string& name) {
    std::wstring text = format;
    // Only the first %s is replaced, as plain text and not through a formatter, so a percent sign
    // in the file name is kept as it is. A format without %s comes back unchanged.
    const std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos) text.replace(at, 2, win32::FromUtf8(name));
    return text;
}

void CKelvaneInfieldCalDlg::cannotDeleteBox(const std::string& name) {
    win32::MessageBoxW(this, withName(L"Cannot delete file %s, check access privileges!\n", name).c_str(),
                       L"TVN Error Message", 0x50010);
}

mfc::LabelMetrics CKelvaneInfieldCalDlg::statusMetrics() { return mfc::LabelMetricsOf(*this, kStatus); }

void CKelvaneInfieldCalDlg::ShowStatus(int id, mfc::COLORREF colour) {
    // The id is recorded even when the string table has no text for it; the line then reads, for
    // example, "Error 1003".
    lastStatusId_ = id;
    const wchar_t* text = StringTableText(id);
    mfc::SetStatus(*this, kStatus, text ? win32::ToUtf8(text) : "Error " + std::to_string(id), colour, statusMetrics());
}

void CKelvaneInfieldCalDlg::OnTimer(int id) {
    switch (id) {
        case kReferenceTimer:
            OnReferenceTick();
            break;
        // The six step exercises share one handler, which gets the id to tell them apart.
        case kYawTimer:
        case kPitchTimer:
        case kHorizontalTimer:
        case kQuadrantVerticalTimer:
        case kQuadrantHorizontalTimer:
        case kNexilTimer:
            OnStepTick(id);
            break;
        case kNX2Timer:
            OnNX2Tick();
            break;
        default:
            break;
    }
}

void CKelvaneInfieldCalDlg::OnClose() {
    // The sender rides along so that a parent with several children knows which one closed.
    if (parent_) parent_->PostMessage(mfc::WM_CHILD_CLOSED, 0, mfc::LPARAM(this));
    mfc::CDialog::OnClose();
}

// ---- the reference measurement

void CKelvaneInfieldCalDlg::OnMeasureSmr() {
    // The checks run from cheap refusals to the hardware start, and nothing is changed until all
    // of them pass. The result is not waited for here: OnReferenceTick collects it.
    REALTIME_INFO record{};
    if (s_->getRTData(record) != TVN_OK) {
        win32::MessageBoxW(this, L"Can't read the real time data", kErrorBoxCaption, kReadFailureFlags);
        return;
    }
    // In NX2 mode these are the four SMR boxes: vertical begin 0 and end 2, horizontal begin 3 and
    // end 7. For any other stage the click is ignored without a message.
    if (m_stageIndex != 0 && m_stageIndex != 7 && m_stageIndex != 2 && m_stageIndex != 3) return;
    if (record.operationMode != kTrackingMode || record.laserDistanceError) {
        ShowStatus(1003, kRed);
        return;
    }
    // A tracked probe means the beam is on the probe and not on the SMR, so the reading would not
    // be the reference point.
    if (s_->isProbeTracked(record)) {
        ShowStatus(TVN_ERR_BEAM_NOT_ON_SMR, kRed);
        return;
    }
    SetTimer(kReferenceTimer, kReferencePeriodMs);
    // startCapture receives a raw pointer into this buffer, so it must not be resized or cleared
    // while the capture runs. It holds kReferenceValues words for each sample.
    captureBuffer_.assign(kReferenceSamples * kReferenceValues, 0);
    TCKDATAMASK mask;
    // The mask selects the values of a sample, and OnReferenceTick reads them by fixed position.
    // Changing the mask means changing the indices there.
    mask.mask1 = kReferenceMask;
    mask.mask2 = 0;
    int code = s_->startCapture(TCK_CAPTURE_AVERAGED_PERIOD, captureBuffer_.data(), mask, kReferenceSamples,
                                kReferencePeriodS);
    // The trigger is sent only once the capture is set up; `code` keeps the first failure of the
    // two calls.
    if (code == TVN_OK) code = s_->trackerCommandTrigger();
    if (code != TVN_OK) {
        // No capture runs: nothing for the poll to wait for.
        KillTimer(kReferenceTimer);
        captureBuffer_.clear();
        s_->showDeviceError(code);
        return;
    }
    ShowStatus(1001, kGreen);
}

void CKelvaneInfieldCalDlg::OnReferenceTick() {
    // An empty buffer means no capture is pending, so a tick that arrives after
    // endReferenceCapture does nothing.
    if (captureBuffer_.empty()) return;
    REALTIME_INFO record{};
    // Each early return here and on the count check leaves the timer running, so the next tick
    // simply tries again.
    if (s_->getRTDataAndClearLatch(record) != TVN_OK || record.opticalReference) return;
    FIFO_INFO info;
    // Fewer samples than requested means the averaged capture is not complete and the buffer must
    // not be read yet.
    if (s_->fifoInformation(info) != TVN_OK || info.collected != kReferenceSamples) return;

    ReferenceSample sample;
    // The time stamp is an integer word and is cast by value; the words from 1 to 6 are floats and
    // go through AsFloat.
    sample.timeStamp = int32_t(captureBuffer_[0]);
    // The mode is not among the captured words; it comes from the record read on this tick.
    sample.operationMode = int32_t(record.operationMode);
    sample.elevation = AsFloat(captureBuffer_[1]);
    sample.azimuth = AsFloat(captureBuffer_[2]);
    const float x = AsFloat(captureBuffer_[3]), y = AsFloat(captureBuffer_[4]), z = AsFloat(captureBuffer_[5]);
    sample.x = x;
    sample.y = y;
    sample.z = z;
    sample.admDistance = AsFloat(captureBuffer_[6]);
    WriteReferenceFile(m_currentFilePath, sample);  // a file that cannot be written shows as missing

    // The capture is stopped before endReferenceCapture empties the buffer it was given.
    s_->stopMeasure();
    m_referencePoint[0] = x;
    m_referencePoint[1] = y;
    m_referencePoint[2] = z;
    endReferenceCapture();
    EnableControl(kMeasureSmr, false);
    showPicture(defaultPicture());
    enablePathControls();
    ShowStatus(1002, kGreen);
    // Comes after the file is written, because the advance looks for the first missing file. If
    // the write failed, this stage still counts as missing and can be selected again.
    AdvanceToNextStage();
    RefreshFilePresence();
}

void CKelvaneInfieldCalDlg::endReferenceCapture() {
    // Both steps matter: the empty buffer disarms OnReferenceTick, and killing the timer ends the
    // polling.
    captureBuffer_.clear();
    KillTimer(kReferenceTimer);
}

// ---- the work folder and the attitude window

void CKelvaneInfieldCalDlg::OnDefaultPath() {
    if (IsDlgButtonChecked(kDefaultPath)) {
        SetDlgItemText(kFolderEdit, m_defaultFolder.string());
        EnableControl(kPath, false);
    } else {
        SetDlgItemText(kFolderEdit, m_chosenFolder.string());
        EnableControl(kPath, true);
        // Unchecking the box asks for a folder at once, instead of waiting for a click on Path.
        OnPath();
        return;  // the browser's handler scans the folder
    }
    RefreshFilePresence();
}

void CKelvaneInfieldCalDlg::OnPath() {
    std::filesystem::path chosen;
    // A cancelled browser or an empty result keeps the earlier folder. The files are scanned again
    // in either case, since OnDefaultPath relies on this call for its refresh.
    if (win32::BrowseForFolder(win32::FromUtf8(kPathBrowserTitle), chosen) && !chosen.empty()) {
        m_chosenFolder = chosen;
        SetDlgItemText(kFolderEdit, m_chosenFolder.string());
    }
    RefreshFilePresence();
}

void CKelvaneInfieldCalDlg::OnShowAttitude() {
    PlaceAttitudeWindow(*this, *s_, IsDlgButtonChecked(kShowAttitude), s_->isNX2() || s_->isQL3());
}

// ---- the automatic advance

void CKelvaneInfieldCalDlg::AdvanceToNextStage() {
    // Walks the stages in index order and opens the first used one whose file is missing. When all
    // the files are there, nothing is selected.
    const std::filesystem::path folder = workFolder();
    for (int stage = 0; stage < kStageCount; ++stage) {
        if (!stageUsed(stage)) continue;
        // Presence is tested by opening the file for reading, so a file that exists but cannot be
        // opened counts as missing. The temporary stream closes at once.
        if (std::ifstream(folder / m_fileNames[std::size_t(stage)])) continue;
        CheckDlgButton(kStageBoxes[stage], 1);
        const bool horizontalOnly = mode_ == InfieldMode::NX2 && (stage == 4 || stage == 7);
        // The box stays checked, but the stage is not opened until the horizontal part has begun.
        // With NX2, files 0 to 3 present and m_horizontalPart false, stages 4 and 7 are both
        // passed over and the loop ends without opening one. Stage 3 is not held back.
        if (horizontalOnly && !m_horizontalPart) continue;
        OnStageBox(stage);
        return;
    }
}

}  // namespace TVNSVII
