/*
 * Guides the operator through a global compensation of the probe as a chain of timer-driven
 * phases: a live position display, a timed average of the SMR position, nine attitude measurements
 * run as tasks, and a fit that is applied or discarded. OnTimer reads one record per tick and
 * hands it to the handler of the running phase; each phase stops its own timer before the next
 * starts. The averaged position in smr_ feeds the fit, which fills parameters_, and the accuracy
 * check, which fills residuals_. Nothing is stored until onApply merges the fitted values into the
 * parameter record. OnCancel and OnDestroy both go through stopAll and then put the sampler's
 * modes back.
 */
#include "dialogs/KvGlbMod.h"

#include <cmath>
#include <cstdio>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "device/ErrorMessages.h"
#include "mfc/Kits.h"
#include "win32/clock.h"
#include "win32/text.h"
#include "win32/ui.h"

using TVNSVII::REALTIME_INFO;

namespace {

constexpr const wchar_t* kBoxCaption = L"TVN accessory error message";
constexpr uint32_t kTopErrorFlags = win32::MB_ICONERROR | win32::MB_TOPMOST;  // 0x40010
constexpr uint32_t kTracking = 2;
constexpr float kSignalFloor = 1e-20f;
constexpr float kProbeCameraIntensity = 400.0f;
constexpr mfc::Rect kTemplate{0, 0, 339, 295};  // the size is not given: the extent of the controls

// Several controls share the same place: the residual list covers the three name and value rows,
// and Cancel lies over Abort. Visibility decides which set is seen, so OnInitDialog shows the
// measuring set and onResult swaps it for the result set. A control added to one set must be
// hidden in the other.
const mfc::TemplateControl kControls[] = {
    {CKvGlbMod::kFirstName, mfc::ControlKind::Static, "", 15, 50, 45, 44},
    {CKvGlbMod::kFirstValue, mfc::ControlKind::Static, "", 82, 49, 207, 45},
    {CKvGlbMod::kSecondName, mfc::ControlKind::Static, "", 13, 102, 45, 45},
    {CKvGlbMod::kSecondValue, mfc::ControlKind::Static, "", 82, 102, 206, 47},
    {CKvGlbMod::kThirdName, mfc::ControlKind::Static, "", 14, 154, 45, 45},
    {CKvGlbMod::kThirdValue, mfc::ControlKind::Static, "", 79, 153, 208, 45},
    {CKvGlbMod::kStepNumber, mfc::ControlKind::Static, "", 19, 204, 35, 30},
    {CKvGlbMod::kStatus, mfc::ControlKind::Static, "", 64, 210, 181, 25},
    {CKvGlbMod::kReadiness, mfc::ControlKind::Picture, "", 302, 61, 32, 138},
    {CKvGlbMod::kResidualList, mfc::ControlKind::List, "", 14, 42, 277, 160},
    {CKvGlbMod::kMeasureSmr, mfc::ControlKind::Button, "Measure SMR", 250, 215, 65, 20},
    {CKvGlbMod::kNext, mfc::ControlKind::Button, "Next", 40, 245, 65, 15},
    {CKvGlbMod::kAbort, mfc::ControlKind::Button, "Abort", 245, 247, 65, 15},
    {CKvGlbMod::kCancelResult, mfc::ControlKind::Button, "Cancel", 245, 245, 65, 17},
    {CKvGlbMod::kApply, mfc::ControlKind::Button, "Apply", 140, 245, 70, 15},
    {0xFFF0, mfc::ControlKind::Picture, "", 5, 0, 329, 36},   // the banner
    {0xFFF1, mfc::ControlKind::Group, "", 0, 240, 339, 1},    // the horizontal line
    {2074, mfc::ControlKind::Static, "", 11, 274, 320, 15},
    {mfc::IDOK, mfc::ControlKind::Button, "OK", 0, 0, 0, 0},  // hidden: Enter ends nothing
};
// Rows from top to bottom. In the attitude steps the index is also the column of
// kReferenceAttitudes: pitch, yaw, roll.
const int kValueIds[] = {CKvGlbMod::kFirstValue, CKvGlbMod::kSecondValue, CKvGlbMod::kThirdValue};
const int kNameIds[] = {CKvGlbMod::kFirstName, CKvGlbMod::kSecondName, CKvGlbMod::kThirdName};

// The format must take exactly one double. "%7.3f" turns 12.3456 into " 12.346", padded to seven
// characters; text beyond 63 characters is cut off.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The angle limits are inclusive and the distance limit is not: azimuth 5.0, elevation -10.0 and y
// -3000.5 pass, while y 3000.0 fails. The sign of y does not matter, and a NaN in any of the three
// fails its comparison and so the test.
bool WithinAngles(const REALTIME_INFO& r) {
    return std::fabs(r.trackerAz) <= 5.0f && std::fabs(r.trackerEl) <= 10.0f && std::fabs(r.y) > 3000.0f;
}

// All five conditions must hold together. onSmrTick uses this to refuse a record taken on the
// probe while an SMR is to be measured.
bool BeamOnProbe(const REALTIME_INFO& r) {
    return r.accessoryRaw[1] > kSignalFloor && r.accessoryRaw[3] > kSignalFloor && r.operationMode == kTracking &&
           r.cameraIntensity > kProbeCameraIntensity && !r.laserDistanceError;
}

}  // namespace

// Each row is pitch, yaw, roll: the zero attitude, then four pitches, two yaws and two rolls. The
// row number is also handed to isAtReferencePoint and to the measuring task, so the order here has
// to agree with theirs.
const double CKvGlbMod::kReferenceAttitudes[kAttitudes][3] = {
    {0, 0, 0}, {-20, 0, 0}, {-10, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, -20, 0}, {0, 20, 0}, {0, 0, -20}, {0, 0, 20}};

CKvGlbMod::CKvGlbMod(TVNSVII::CDataSampler* sampler, CTvnKV* probe, TVNSVII::CTaskManager* taskManager,
                     CKelvanePRM* prm, win32::EventHandle taskEvent, mfc::CWnd* parent)
    : CKvGlbMod(TVNSVII::DeviceGlobalCompServices(sampler, probe, taskManager, prm, std::move(taskEvent)), parent) {}

// Null services are accepted here; OnInitDialog then returns false before it sets any timer. Abort
// goes straight to OnCancel, while the result page's Cancel and Apply post WM_CLOSE.
CKvGlbMod::CKvGlbMod(std::unique_ptr<TVNSVII::GlobalCompServices> services, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), services_(std::move(services)) {
    caption_ = "Global Compensation";
    layOut();
    OnCommand(kMeasureSmr, mfc::BN_CLICKED, [this] { onMeasureSmr(); });
    OnCommand(kNext, mfc::BN_CLICKED, [this] { onNext(); });
    OnCommand(kAbort, mfc::BN_CLICKED, [this] { OnCancel(); });
    OnCommand(kCancelResult, mfc::BN_CLICKED, [this] { onCancelResult(); });
    OnCommand(kApply, mfc::BN_CLICKED, [this] { onApply(); });
}

// Destroying the window here rather than in the base destructor keeps services_ and this class's
// overrides alive for whatever runs during the destruction.
CKvGlbMod::~CKvGlbMod() { DestroyWindow(); }

void CKvGlbMod::layOut() {
    rect_ = mfc::DluToPixels(kTemplate);
    mfc::PlaceControls(*this, kControls);
    Control(kReadiness).pictureId = kTemplateBitmap;
    Control(0xFFF0).pictureId = kRedBitmap;
    Control(mfc::IDOK).visible = false;
    Control(mfc::IDOK).enabled = false;
}

// Decides on each live tick whether Measure SMR may be pressed: the position must be in range and
// the distance free of error.
bool CKvGlbMod::IsAcceptable(const REALTIME_INFO& record) { return WithinAngles(record) && !record.laserDistanceError; }

// Relief, highlight and visibility are left as they were, so callers set those themselves.
void CKvGlbMod::label(int id, const char* text, mfc::COLORREF colour, int points) {
    mfc::ControlState& c = Control(id);
    c.kind = mfc::ControlKind::Static;  // a label again after a painted value
    c.label.colour = colour;
    c.label.transparent = true;
    c.label.points = points;
    c.label.weight = 400;
    c.text = text;
    Invalidate();
}

// Drawn off-screen in the large font, right-aligned on the button face, and copied in one block.
void CKvGlbMod::paintValue(int id, double value, mfc::COLORREF colour) {
    mfc::ControlState& c = Control(id);
    c.kind = mfc::ControlKind::Panel;
    mfc::PanelPaint paint;
    paint.background = mfc::kButtonFace;
    paint.count = 1;
    mfc::TextRun& run = paint.runs[0];
    run.text = Format("%7.3f", value);
    run.colour = colour;
    run.face = "Times New Roman";
    // A control 60 pixels high gets a 45 pixel font; from 120 pixels upwards the limit of 90
    // applies.
    run.height = std::min(90, c.rect.height() * 3 / 4);  // height 90, as far as the control holds it
    run.weight = 500;
    run.align = mfc::TextRun::Align::Right;
    run.top = 0;
    run.bottom = c.rect.height();
    // The number continues from the paint about to be replaced, so it must be read before the
    // assignment below. Two paints in a row differ in it even when their text is the same.
    paint.serial = c.paint.serial + 1;
    c.paint = paint;
    Invalidate();
}

void CKvGlbMod::picture(bool green) {
    currentPicture_ = green ? kGreenBitmap : kRedBitmap;
    Control(kReadiness).pictureId = currentPicture_;
    Invalidate();
}

void CKvGlbMod::errorBox(const std::wstring& text, uint32_t flags) {
    win32::MessageBoxW(nullptr, text.c_str(), kBoxCaption, flags);
}

bool CKvGlbMod::OnInitDialog() {
    SetIcon(mfc::kIconId);
    if (!services_) return false;
    // Without a probe the sampler's modes are not touched. The close is posted rather than done
    // here, so initialisation returns first.
    if (!services_->hasProbe()) {
        errorBox(TVNSVII::StringTableText(TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED), kTopErrorFlags);
        PostMessage(mfc::WM_CLOSE);
        return true;
    }
    services_->setGlobalCompActive(true);
    services_->clearScanFlags();
    // Button level mode stays off while the dialog runs, since the probe button starts the
    // measurements here; OnCancel and OnDestroy turn it on again.
    services_->setButtonLevelMode(false);
    mfc::CDialog::OnInitDialog();
    for (double& t : target_) t = 0.0;
    for (const int id : kValueIds) label(id, Format("%7.1f", 0.0).c_str(), kDarkBlue, 36);
    const char* const names[] = {"Dis", "EL", "AZ"};
    for (int i = 0; i < 3; ++i) label(kNameIds[i], names[i], kDarkBlue, 24);
    label(kStepNumber, "0", 0, 32);
    Control(kStepNumber).label.relief = mfc::LabelStyle::Relief::Sunken;
    Control(kStepNumber).label.highlight = kTeal;
    EnableControl(kStepNumber, false);
    ShowControl(kStepNumber, false);
    for (const int id : {kFirstName, kFirstValue, kSecondName, kSecondValue, kThirdName, kThirdValue, kReadiness,
                         kAbort, kMeasureSmr, kNext})
        ShowControl(id, true);
    for (const int id : {kResidualList, kCancelResult, kApply}) ShowControl(id, false);
    EnableControl(kMeasureSmr, true);
    EnableControl(kNext, false);
    if (!services_->isVirtualLevelDone()) {
        EnableControl(kStatus, true);
        ShowControl(kStatus, true);
        label(kStatus, "Virtual level not done!", kDarkRed, 10);
    } else {
        ShowControl(kStatus, false);
    }
    picture(false);
    services_->ResetCalibParam();
    // The last column takes what integer division leaves over, less 2 pixels. With w = 640 the
    // widths are 70, 190, 190 and 188.
    const int w = Control(kResidualList).rect.width() - 2;
    const int widths[] = {7 * w / 64, 19 * w / 64, 19 * w / 64};
    const char* const headings[] = {"Index", "X", "Y", "Z"};
    for (int column = 0; column < 4; ++column) {
        const int width = column < 3 ? widths[column] : w - widths[0] - widths[1] - widths[2] - 2;
        mfc::InsertColumn(*this, kResidualList, column, headings[column], width, true);
    }
    residuals_.fill(0.0);
    parameters_.fill(0.0);
    // Flags and the button latch are cleared before the live timer starts, so a press made before
    // the dialog opened is not carried into it.
    services_->clearAccMeasureFlag();
    services_->stopKVScan();
    services_->clearButtonLatch();
    services_->setCompensationActive(true);
    SetTimer(kLiveTimer, kLivePeriodMs);
    return true;
}

void CKvGlbMod::OnTimer(int id) {
    if (!services_) return;
    REALTIME_INFO record;
    // A failed read drops the whole tick, so neither the averaging time nor the task limit is
    // tested until a read succeeds.
    if (services_->getRTDataAndClearLatch(record) != TVNSVII::TVN_OK) return;
    if (id == kLiveTimer) onLiveTick(record);
    else if (id == kSmrTimer) onSmrTick(record);
    else if (id == kStepTimer) onStepTick(record);
}

// All three values share one colour, so a single value out of range turns them all red. The button
// follows every tick and is disabled again as soon as the position drifts out.
void CKvGlbMod::onLiveTick(const REALTIME_INFO& record) {
    const bool good = IsAcceptable(record);
    const mfc::COLORREF colour = good ? kBlue : kRed;
    paintValue(kFirstValue, record.y, colour);
    paintValue(kSecondValue, record.trackerEl, colour);
    paintValue(kThirdValue, record.trackerAz, colour);
    picture(good);
    EnableControl(kMeasureSmr, good);
}

void CKvGlbMod::onMeasureSmr() {
    if (!services_->hasProbe()) {
        errorBox(TVNSVII::StringTableText(TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED), kTopErrorFlags);
        return;
    }
    // The live timer would otherwise paint over the averaged values and switch the Measure SMR
    // button again. Sums and count restart from zero, so a repeated attempt keeps nothing of a
    // failed one.
    KillTimer(kLiveTimer);
    smrCount_ = 0;
    for (double& s : smr_) s = 0.0;
    smrStart_ = win32::GetTickCount();
    SetTimer(kSmrTimer, kSmrPeriodMs);
    busy_ = true;
}

void CKvGlbMod::onSmrTick(const REALTIME_INFO& record) {
    // Both checks run on every tick, so a single bad record gives up the whole average. The beam
    // test comes before any sum, which keeps probe positions out of the SMR average. Measure SMR
    // stays enabled for another try.
    if (BeamOnProbe(record)) {
        // The timer is stopped before the box opens: a message box runs its own message loop, and
        // further ticks could open more boxes behind it.
        KillTimer(kSmrTimer);
        errorBox(TVNSVII::StringTableText(TVNSVII::TVN_ERR_BEAM_NOT_ON_SMR), kTopErrorFlags);
        smrCount_ = 0;
        picture(false);
        EnableControl(kNext, false);
        busy_ = false;
        return;
    }
    if (!WithinAngles(record)) {
        KillTimer(kSmrTimer);
        wchar_t text[400];
        std::swprintf(text, sizeof text / sizeof text[0],
                      L"Please check the SMR location! \nThe distance should be larger than 3 meters. \nAZ should be "
                      L"within +/- 5 degree. \t\t\t\t\nEL should be within +/- 10 degree. \n Current position "
                      L"(Distance, AZ, EL) is (%10.3f, %10.3f, %10.3f).",
                      double(record.laserDistance), double(record.trackerAz), double(record.trackerEl));
        errorBox(text, kTopErrorFlags);
        busy_ = false;
        return;
    }
    const bool averaging = win32::TickDiff(win32::GetTickCount(), smrStart_) < kSmrAveragingMs;
    // A first tick that comes only after the second has passed still gives its sample.
    if (averaging || smrCount_ == 0) {
        ++smrCount_;
        smr_[0] += record.x;
        smr_[1] += record.y;
        smr_[2] += record.z;
        if (averaging) return;
    }
    // The count is at least 1 here, so the division is defined. The tick that ends the averaging
    // adds no sample unless it is the first: x values 10 and 20 followed by the ending tick give
    // 30 / 2 = 15.
    for (double& s : smr_) s /= smrCount_;
    KillTimer(kSmrTimer);
    label(kFirstName, "X", kDarkBlue, 24);
    label(kSecondName, "Z", kDarkBlue, 24);
    label(kThirdName, "Y", kDarkBlue, 24);
    // The rows read X, Z, Y, so the second row takes smr_[2] and the third smr_[1].
    paintValue(kFirstValue, smr_[0], 0);
    paintValue(kSecondValue, smr_[2], 0);
    paintValue(kThirdValue, smr_[1], 0);
    picture(true);
    EnableControl(kNext, true);
    EnableControl(kMeasureSmr, false);
    busy_ = false;
}

void CKvGlbMod::onNext() {
    ShowControl(kNext, false);
    EnableControl(kNext, false);
    ShowControl(kStepNumber, true);
    EnableControl(kStepNumber, true);
    ShowControl(kMeasureSmr, false);
    EnableControl(kMeasureSmr, false);
    label(kFirstName, "Pitch", kDarkBlue, 24);
    label(kSecondName, "Yaw", kDarkBlue, 24);
    label(kThirdName, "Roll", kDarkBlue, 24);
    for (int i = 0; i < 3; ++i) label(kValueIds[i], Format("%7.1f", kReferenceAttitudes[0][i]).c_str(), kDarkBlue, 36);
    picture(false);
    step_ = 0;
    taskPending_ = false;
    // A signal left over from an earlier task would otherwise be taken as the end of the first
    // one.
    services_->resetTaskEvent();
    services_->resetGlobalCompPointIndex();
    SetTimer(kStepTimer, kStepPeriodMs);
}

// One tick: a running task is tested without waiting, so the dialog keeps handling messages
// while the task collects its samples.
void CKvGlbMod::onStepTick(const REALTIME_INFO& record) {
    if (taskPending_) {
        if (services_->isTaskEventSet()) {
            taskPending_ = false;
            int result = 0;
            bool aborted = false;
            // Only a successful task that was not aborted moves on; otherwise the same attitude is
            // shown again and waits for another press.
            if (services_->IsTaskSuccessful(result, aborted) && !aborted) ++step_;
            services_->resetTaskEvent();
        } else if (win32::TickDiff(win32::GetTickCount(), taskStart_) >= kTaskLimitMs) {
            taskPending_ = false;
            services_->AbortTask();
            services_->resetTaskEvent();
        } else {
            // While a task runs, the display stays as it is and a further press cannot start a
            // second task.
            return;
        }
    }
    // A tick that has just finished a task continues here and shows the next attitude at once.
    // Steps count from 0 inside and from 1 on the screen.
    if (step_ < kAttitudes) {
        const bool at = services_->isAtReferencePoint(record, step_);
        picture(services_->isProbeTracked(record) && at);
        for (int i = 0; i < 3; ++i) target_[i] = kReferenceAttitudes[step_][i];
        label(kStepNumber, std::to_string(step_ + 1).c_str(), 0, 24);
        Control(kStepNumber).label.relief = mfc::LabelStyle::Relief::Sunken;
        Control(kStepNumber).label.highlight = kTeal;
        const char* const names[] = {"Pitch", "Yaw", "Roll"};
        for (int i = 0; i < 3; ++i) label(kNameIds[i], names[i], kDarkBlue, 24);
        for (int i = 0; i < 3; ++i) label(kValueIds[i], Format("%7.1f", target_[i]).c_str(), kDarkBlue, 36);
        if (at && record.probeButtonPress && !services_->isTrackLedSequencePending()) {
            // The latch is cleared before the task starts, so one press does not also trigger the
            // following attitude. If SetTask refuses, taskPending_ stays false and a new press
            // tries again.
            services_->clearButtonLatch();
            const int32_t index = step_;
            if (services_->SetTask(TVNSVII::TASK_ACC_GLOBAL_COMP, &index) == TVNSVII::TVN_OK) {
                taskPending_ = true;
                taskStart_ = win32::GetTickCount();
            }
        }
    }
    // Tested separately from the block above because the ninth success raises step_ from 8 to 9
    // within this same tick. The timer is stopped first, so the result message is posted once, and
    // the fit runs after this handler has returned.
    if (step_ >= kAttitudes) {
        KillTimer(kStepTimer);
        busy_ = true;
        PostMessage(mfc::WM_USER + 100);
    }
}

void CKvGlbMod::OnMessage(mfc::UINT message, mfc::WPARAM, mfc::LPARAM) {
    if (message == mfc::WM_USER + 100) onResult();
}

void CKvGlbMod::onResult() {
    // The fit needs the averaged SMR position and the nine finished measurements. If it fails, the
    // measuring page stays up with Abort as the way out.
    if (services_->RuledOptimization(smr_[0], smr_[1], smr_[2], parameters_.data()) != TVNSVII::TVN_OK) {
        errorBox(L"Global compensation failed!Raw data invalid!", win32::MB_ICONERROR);
        busy_ = false;
        return;
    }
    for (const int id : {kFirstName, kFirstValue, kSecondName, kSecondValue, kThirdName, kThirdValue, kReadiness,
                         kStepNumber, kAbort})
        ShowControl(id, false);
    ShowControl(kCancelResult, true);
    ShowControl(kApply, true);
    EnableControl(kStatus, true);
    ShowControl(kStatus, true);
    // The outcome only chooses the status text; Apply is offered in both cases, leaving the
    // decision to the operator.
    if (services_->CheckAccuracy(smr_[0], smr_[1], smr_[2], residuals_.data(), parameters_.data()) == TVNSVII::TVN_OK)
        label(kStatus, "Global compensation is within range!", kDarkBlue, 10);
    else
        label(kStatus, "Global compensation is out of range!", kDarkRed, 10);
    busy_ = false;
    ShowControl(kResidualList, true);
    mfc::DeleteAllItems(*this, kResidualList);
    // residuals_ is flat with three values per attitude: row 2, axis 1 is element 7 and goes into
    // column 2, headed Y. Row numbers start at 0, one less than the step number shown while
    // measuring.
    for (int row = 0; row < kAttitudes; ++row) {
        mfc::InsertItem(*this, kResidualList, row, std::to_string(row));
        for (int axis = 0; axis < 3; ++axis)
            mfc::SetItemText(*this, kResidualList, row, axis + 1, Format("%15.3f", residuals_[std::size_t(row * 3 + axis)]));
        for (int column = 0; column < 4; ++column)
            mfc::SetCellColours(*this, kResidualList, row, column, 0, 0xFFFFFF);
    }
}

// The eight fitted values replace their place in the probe's twenty-value record; the other
// twelve stay as the parameter file holds them. A failed step keeps the dialog open.
void CKvGlbMod::onApply() {
    double record[TVNSVII::GlobalCompServices::kSystemParameters];
    // The full record is read first so that the values outside the fitted range go back unchanged.
    services_->getSysParam(record);
    for (std::size_t i = 0; i < parameters_.size(); ++i) record[kFirstReplaced + i] = parameters_[i];
    services_->setSysParam(record);
    services_->updateGlbParam(record);
    int code = services_->setKVSysParam(record);
    services_->GlbLogInfo(services_->prmFilePath());
    // The calibration file is updated only once setKVSysParam has accepted the record; the first
    // failing code is the one shown.
    if (code == TVNSVII::TVN_OK) code = services_->UpdateCalibrateFile();
    if (code != TVNSVII::TVN_OK) {
        errorBox(TVNSVII::StringTableText(code), kTopErrorFlags);
        return;
    }
    mfc::DeleteAllItems(*this, kResidualList);
    services_->setCompensationActive(false);
    PostMessage(mfc::WM_CLOSE);
}

// The fitted values are dropped simply by closing, since only onApply passes them on.
void CKvGlbMod::onCancelResult() {
    mfc::DeleteAllItems(*this, kResidualList);
    PostMessage(mfc::WM_CLOSE);
}

// Can be called repeatedly: taskPending_ is cleared after the first call, so a running task is
// aborted only once.
void CKvGlbMod::stopAll() {
    for (const int id : {kStepTimer, kSmrTimer, kLiveTimer}) KillTimer(id);
    if (taskPending_ && services_) services_->AbortTask();  // no collection outlives the dialog
    taskPending_ = false;
    busy_ = false;
}

void CKvGlbMod::OnCancel() {
    // Timers and task stop before the modes are restored, so no tick works on a sampler already
    // handed back. services_ is tested because the dialog can exist without it.
    stopAll();
    if (services_) {
        services_->setCompensationActive(false);
        services_->setButtonLevelMode(true);
    }
    EndDialog(mfc::IDCANCEL);
}

// Also a dialog ended by the runtime (nobody answering it headless) leaves the sampler as the
// ways out do.
void CKvGlbMod::OnDestroy() {
    // This may follow OnCancel; the second pass finds no pending task and sets the same modes
    // again.
    stopAll();
    if (services_) {
        services_->setCompensationActive(false);
        services_->setButtonLevelMode(true);
    }
}
