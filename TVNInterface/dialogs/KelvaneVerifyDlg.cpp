/*
 * Checks a stylus offset against a reference point: the dialog measures an SMR, then compares
 * probe tip positions with it. Timers drive both phases; onSmrTick collects SMR results into the
 * services' lists until onProbeVerify switches the list to deltas, after which onPointTick adds a
 * row for a new tip position. highlighted_ picks the reference and showReference copies it to
 * reference_, from which the deltas are taken. The switch is one-way while the dialog is open, and
 * the vectors of deltas, lengths, distances and attitudes grow together with the rows. Save/Finish
 * writes them out as a text report.
 */
#include "dialogs/KelvaneVerifyDlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "device/ErrorMessages.h"
#include "mfc/Kits.h"
#include "win32/files.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr const wchar_t* kCaption = L"Accessory Stylus Offset Verification";
constexpr uint32_t kReadErrorFlags = win32::MB_ICONERROR | win32::MB_SETFOREGROUND | win32::MB_TOPMOST;
constexpr uint32_t kTracking = 2;
constexpr int kColumns = 5;
constexpr int kToleranceCaption = 0xFFF0;  // the template's static without an id
constexpr mfc::Rect kTemplate{0, 0, 423, 315};
constexpr mfc::COLORREF kGreen = mfc::kStatusGreen, kStatusRed = mfc::kStatusRed;

// The template, in dialog units.
const mfc::TemplateControl kControls[] = {
    {CKelvaneVerifyDlg::kStatus, mfc::ControlKind::Static, "", 7, 7, 409, 32, 0},
    {7042, mfc::ControlKind::Static, "SMR Reference Data - X, Y, Z", 7, 50, 117, 8, 0},
    {CKelvaneVerifyDlg::kReferenceX, mfc::ControlKind::Static, "", 7, 63, 119, 23, 0},
    {CKelvaneVerifyDlg::kReferenceY, mfc::ControlKind::Static, "", 127, 63, 117, 23, 0},
    {CKelvaneVerifyDlg::kReferenceZ, mfc::ControlKind::Static, "", 302, 63, 114, 23, 0},
    {7041, mfc::ControlKind::Static, "Tip Name:", 7, 98, 55, 13, 0},
    {CKelvaneVerifyDlg::kTipName, mfc::ControlKind::Static, "", 46, 98, 104, 19, 0},
    {kToleranceCaption, mfc::ControlKind::Static, "Tolerance(um):", 153, 98, 50, 8, 0},
    {CKelvaneVerifyDlg::kTolerance, mfc::ControlKind::Edit, "", 209, 96, 55, 15, 0},
    {CKelvaneVerifyDlg::kAttitude, mfc::ControlKind::CheckBox, "Probe Attitute", 353, 93, 63, 20, 0},
    {7072, mfc::ControlKind::Static, "Measurement Avg. Time (ms)", 7, 114, 111, 8, 0},
    {CKelvaneVerifyDlg::kAveraging, mfc::ControlKind::Edit, "", 135, 111, 40, 14, 0},
    {CKelvaneVerifyDlg::kList, mfc::ControlKind::List, "", 7, 126, 409, 135, 0},
    {CKelvaneVerifyDlg::kHome, mfc::ControlKind::Button, "Home", 7, 280, 50, 25, 7112},
    {CKelvaneVerifyDlg::kMeasureSmr, mfc::ControlKind::Button, "Measure SMR", 57, 280, 76, 25, 7109},
    {CKelvaneVerifyDlg::kDeleteSelected, mfc::ControlKind::Button, "Delete Selected", 133, 280, 79, 25, 7111},
    {CKelvaneVerifyDlg::kProbeVerify, mfc::ControlKind::Button, "Probe Verify", 213, 280, 75, 25, 7110},
    {CKelvaneVerifyDlg::kSaveFinish, mfc::ControlKind::Button, "Save/Finish", 348, 280, 68, 25, 7113},
};

std::string Format(const char* format, double value) {
    char text[64];
    // snprintf cuts the text to 63 characters and the terminator, so a huge value is shortened
    // instead of overrunning the buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}
std::string Number(int value) { return std::to_string(value); }
double Length(const D_VECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
double Length(const F_VECTOR3& v) {
    return std::sqrt(double(v.v[0]) * v.v[0] + double(v.v[1]) * v.v[1] + double(v.v[2]) * v.v[2]);
}

void EraseRow(mfc::CWnd& window, int id, int row) {
    mfc::UiGuard guard(mfc::UiLock());
    auto& rows = window.Control(id).list.rows;
    if (row < 0 || row >= int(rows.size())) return;
    rows.erase(rows.begin() + row);
    window.Invalidate();
}

void CantReadBox() {
    win32::MessageBoxW(nullptr, L"Can't read the real time data", L"TVN Error Message", kReadErrorFlags);
}

}  // namespace

CKelvaneVerifyDlg::CKelvaneVerifyDlg(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe,
                                     CTaskManager* taskManager, ProbePrmReader* reader,
                                     win32::EventHandle measurementEvent, mfc::CWnd* parent)
    : CKelvaneVerifyDlg(DeviceVerifyServices(device, sampler, probe, taskManager, reader, std::move(measurementEvent)),
                        parent) {}

CKelvaneVerifyDlg::CKelvaneVerifyDlg(std::unique_ptr<VerifyServices> services, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), services_(std::move(services)) {
    caption_ = "Accessory Stylus Offset Verification";
    layOut();
    OnCommand(kMeasureSmr, mfc::BN_CLICKED, [this] { onMeasureSmr(); });
    OnCommand(kDeleteSelected, mfc::BN_CLICKED, [this] { onDeleteSelected(); });
    OnCommand(kSaveFinish, mfc::BN_CLICKED, [this] { onSaveFinish(); });
    OnCommand(kProbeVerify, mfc::BN_CLICKED, [this] { onProbeVerify(); });
    OnCommand(kAttitude, mfc::BN_CLICKED, [this] { onProbeAttitude(); });
    OnCommand(kHome, mfc::BN_CLICKED, [this] { onHome(); });
    OnCommand(kTolerance, mfc::EN_CHANGE, [this] { onChangeTolerance(); });
    OnNotify(kList, mfc::NM_CLICK, [this](const mfc::ListEvent& event) { onClickList(event); });
}

CKelvaneVerifyDlg::~CKelvaneVerifyDlg() {
    if (services_) services_->AbortTask();  // before the UI lock: the device takes its own
    mfc::UiGuard guard(mfc::UiLock());
    if (services_) {
        // Asked again: the device may have closed the window since it was fetched.
        if (attitudeWindow_ && (attitudeWindow_ = services_->attitudeWindow())) {
            // The attitude window is the device's, so it is put back to a fixed 500 by 370 size
            // and hidden, not destroyed.
            attitudeWindow_->SetWindowPos(0, 0, 500, 370, false);
            attitudeWindow_->ShowWindow(mfc::SW_HIDE);
        }
    }
    DestroyWindow();
}

void CKelvaneVerifyDlg::layOut() {
    rect_ = mfc::DluToPixels(kTemplate);
    mfc::PlaceControls(*this, kControls);
    Control(kSaveFinish).enabled = false;  // disabled in the template
}

void CKelvaneVerifyDlg::DoDataExchange(mfc::CDataExchange& dx) {
    // The limits span the whole int32 range, so the exchange rejects text that is not an integer
    // but puts no narrower bound on the averaging time.
    mfc::DDX_Text(dx, kAveraging, m_averaging, INT32_MIN, INT32_MAX);
}

void CKelvaneVerifyDlg::showStatus(int textId, mfc::COLORREF colour) {
    const mfc::BaseUnits units = mfc::DialogBaseUnits();
    const mfc::LabelMetrics metrics{Control(kStatus).rect.width(), units.x, units.y};
    mfc::SetStatus(*this, kStatus, win32::ToUtf8(StringTableText(textId)), colour, metrics);
}

// Stricter than the mode alone: a record in tracking mode with a laser path or distance error does
// not count as tracking.
bool CKelvaneVerifyDlg::tracking(const REALTIME_INFO& record) const {
    return record.operationMode == kTracking && !record.laserPathError && !record.laserDistanceError;
}

// Builds the page in an order that matters: the columns and stored rows come first, because they
// set highlighted_, and showReference reads it afterwards. Later status texts replace earlier
// ones, so a missing virtual level hides the prompt to measure, and a failed measurement start
// hides both.
bool CKelvaneVerifyDlg::OnInitDialog() {
    SetIcon(mfc::kIconId);
    if (!services_) return false;
    services_->clearScanFlags();
    services_->setButtonLevelMode(false);
    mfc::CDialog::OnInitDialog();
    for (const int id : {kReferenceX, kReferenceY, kReferenceZ}) {
        mfc::LabelStyle& s = Control(id).label;
        s = mfc::LabelStyle{};
        s.relief = mfc::LabelStyle::Relief::Raised;
        s.highlight = 0xFF0A0A;
        s.face = "Courier";
        s.points = 20;
        s.weight = 700;
        SetDlgItemText(id, Format("%6.3f", 0.0));
    }
    {
        mfc::LabelStyle& s = Control(kStatus).label;
        s.relief = mfc::LabelStyle::Relief::Sunken;
        s.highlight = 0x808080;
        s.points = 18;
    }
    initListColumns();
    for (const int id : {kMeasureSmr, kDeleteSelected, kProbeVerify}) ShowControl(id, true);
    // Points may already exist when the dialog opens, since the list is kept by the services;
    // verification can then start without a new SMR measurement.
    if (services_->smrLists().points.empty()) {
        for (const int id : {kDeleteSelected, kProbeVerify, kSaveFinish}) EnableControl(id, false);
        showStatus(TVN_MSG_PRESS_MEASURE_SMR, kGreen);
    } else {
        showStatus(TVN_MSG_PRESS_PROBE_VERIFY, kGreen);
        services_->resetMeasurement();
        EnableControl(kDeleteSelected, true);
    }
    if (services_->isVirtualLevelApplied() && !services_->isVirtualLevelDone())
        showStatus(TVN_ERR_VIRTUAL_LEVEL_NOT_DONE, kStatusRed);
    services_->clearAccMeasureFlag();
    services_->stopKVScan();
    services_->clearButtonLatch();

    qlnx_ = services_->isQL3OrNX2();
    {
        const CTipOffset tip = services_->activeStylus();
        tipName_ = win32::ToUtf8(win32::FromUtf16Field(tip.name, CTipOffset::kNameLength));
    }
    {
        mfc::LabelStyle& s = Control(kTipName).label;
        s.relief = mfc::LabelStyle::Relief::Raised;
        s.highlight = 0xFF0000;
        s.face = "Courier";
        s.points = 18;
        s.weight = 700;
        SetDlgItemText(kTipName, tipName_);
    }
    verifying_ = false;
    showReference();
    Control(kTolerance).label.face = "Arial";
    Control(kTolerance).label.points = 15;  // a 20-pixel font
    SetDlgItemText(kTolerance, qlnx_ ? "75" : "125");
    // Called by hand to turn the default text into tolerance_: 75 becomes 0.075 and 125 becomes
    // 0.125.
    onChangeTolerance();
    // The sigma measurement is started once here; Measure SMR later just sends the trigger, and
    // the timer set below collects the result in onSmrTick.
    if (services_->startSigmaMeasure(kSmrSamples, kSmrMeasureKind) != TVN_OK) {
        showStatus(TVN_ERR_BEAM_NOT_ON_SMR, kStatusRed);
    } else {
        SetTimer(kSmrTimer, kSmrPeriodMs);
    }
    EnableControl(kAveraging, true);
    return true;
}

void CKelvaneVerifyDlg::initListColumns() {
    const int w = Control(kList).rect.width() - 2;
    // The widths share 67 parts: 7 for the index and 15 for the others. The last column takes what
    // is left after integer division, less 2 pixels: a w of 670 gives 70, three times 150, and
    // 148.
    const int narrow = 7 * w / 67, wide = 15 * w / 67;
    const char* const headings[kColumns] = {"Index", "X", "Y", "Z", "D"};
    for (int column = 0; column < kColumns; ++column) {
        const int width = column == 0 ? narrow : column < 4 ? wide : w - narrow - 3 * wide - 2;
        mfc::InsertColumn(*this, kList, column, headings[column], width, true);
    }
    const auto& points = services_->smrLists().points;
    for (std::size_t i = 0; i < points.size(); ++i) addSmrRow(int(i), points[i]);
    if (!points.empty()) {
        highlighted_ = int(points.size()) - 1;
        paintRows(highlighted_);
    }
}

void CKelvaneVerifyDlg::addSmrRow(int row, const F_VECTOR3& point) {
    mfc::InsertItem(*this, kList, row, Number(row));
    for (int axis = 0; axis < 3; ++axis) mfc::SetItemText(*this, kList, row, axis + 1, Format("%15.3f", point.v[axis]));
    mfc::SetItemText(*this, kList, row, 4, Format("%15.3f", Length(point)));
    for (int column = 0; column < kColumns; ++column) mfc::SetCellColours(*this, kList, row, column, kBlack, kWhite);
}

void CKelvaneVerifyDlg::paintRows(int highlighted) {
    const int rows = int(Control(kList).list.rows.size());
    for (int row = 0; row < rows; ++row) {
        const bool lit = row == highlighted;
        for (int column = 0; column < kColumns; ++column)
            mfc::SetCellColours(*this, kList, row, column, lit ? kWhite : kBlack, lit ? kTeal : kWhite);
    }
}

void CKelvaneVerifyDlg::showReference() {
    const auto& points = services_->smrLists().points;
    // With no valid row the fields show zeros while reference_ keeps its last value.
    if (highlighted_ >= 0 && highlighted_ < int(points.size())) {
        const F_VECTOR3& p = points[std::size_t(highlighted_)];
        reference_ = {p.v[0], p.v[1], p.v[2]};
        SetDlgItemText(kReferenceX, Format("%6.3f", reference_.x));
        SetDlgItemText(kReferenceY, Format("%6.3f", reference_.y));
        SetDlgItemText(kReferenceZ, Format("%6.3f", reference_.z));
    } else {
        for (const int id : {kReferenceX, kReferenceY, kReferenceZ}) SetDlgItemText(id, Format("%6.3f", 0.0));
    }
}

void CKelvaneVerifyDlg::onClickList(const mfc::ListEvent& event) {
    // While verifying, the rows hold deltas and their numbers no longer match the reference list,
    // so a click there must not change the reference.
    if (verifying_ || event.row < 0) return;
    paintRows(event.row);
    highlighted_ = event.row;
    showReference();
}

// Sends the trigger and returns; the position arrives later through onSmrTick. A beam locked on
// the probe is refused, because the reference has to come from the SMR itself.
void CKelvaneVerifyDlg::onMeasureSmr() {
    REALTIME_INFO record;
    if (services_->getRTData(record) != TVN_OK) {
        CantReadBox();
        return;
    }
    if (!tracking(record)) showStatus(TVN_MSG_NOT_TRACKING, kStatusRed);
    services_->setDialogMeasureMode(false);
    if (record.operationMode == kTracking && !record.laserDistanceError) {
        if (services_->isProbeTracked(record)) {
            showStatus(TVN_ERR_BEAM_NOT_ON_SMR, kStatusRed);
        } else {
            services_->TrackerCommandTrigger();
            showStatus(TVN_MSG_MEASURING_SMR, kGreen);
        }
    }
}

void CKelvaneVerifyDlg::onSmrTick() {
    REALTIME_INFO record;
    if (services_->getRTDataAndClearLatch(record) != TVN_OK) return;
    if (!tracking(record)) {
        showStatus(TVN_MSG_NOT_TRACKING, kStatusRed);
        return;
    }
    D_VECTOR3 position;
    // Having no finished result yet is not treated as an error: the tick ends silently and the
    // next one asks again.
    if (services_->getSigmaMeasurement(position) != TVN_OK) return;
    reference_ = position;
    measuredSmr_.push_back(position);
    VerifySmrLists& lists = services_->smrLists();
    // The angles go in beside the point, azimuth in x and elevation in y; reportData reads them
    // back by the same index.
    lists.append(F_VECTOR3{{float(position.x), float(position.y), float(position.z)}},
                 D_VECTOR3{double(record.trackerAz), double(record.trackerEl), 0.0});
    const int row = int(lists.points.size()) - 1;
    addSmrRow(row, lists.points.back());
    highlighted_ = row;
    // Reads the new row back from the list, so reference_ ends up with the position rounded to
    // float, the same value a later click on the row would give.
    showReference();
    const int perPage = mfc::RowsPerPage(*this, kList);
    if (perPage > 0 && row >= perPage) mfc::ScrollRows(*this, kList, (row / perPage) * perPage);
    paintRows(row);
    EnableControl(kProbeVerify, true);
    EnableControl(kMeasureSmr, true);
    EnableControl(kDeleteSelected, !lists.points.empty());
    showStatus(TVN_MSG_PRESS_PROBE_VERIFY, kGreen);
    win32::PlayTvnSound(L"MeasureDone");
}

// Three outcomes: an empty list closes off verification until a new SMR is measured; deleting the
// last row moves the highlight up; deleting an earlier row leaves the highlight on the same
// number, now the following point. Of five rows, deleting row 4 selects 3, while deleting row 1
// renumbers rows 1 to 3 and keeps 1 selected.
void CKelvaneVerifyDlg::onDeleteSelected() {
    if (highlighted_ < 0) return;
    const int row = highlighted_;
    VerifySmrLists& lists = services_->smrLists();
    EraseRow(*this, kList, row);
    lists.erase(std::size_t(row));
    const int count = int(lists.points.size());
    if (count == 0) {
        highlighted_ = -1;
        for (const int id : {kProbeVerify, kDeleteSelected, kSaveFinish}) EnableControl(id, false);
        showStatus(TVN_MSG_PRESS_MEASURE_SMR, kGreen);
    } else if (row == count) {
        const int perPage = mfc::RowsPerPage(*this, kList);
        if (perPage > 0) mfc::ScrollRows(*this, kList, -(row / perPage) * perPage);
        highlighted_ = row - 1;
        paintRows(highlighted_);
    } else {
        for (int r = row; r < count; ++r) mfc::SetItemText(*this, kList, r, 0, Number(r));
        paintRows(row);
    }
    showReference();
}

// Switches from the SMR phase to verification. The headings change before the measurement is
// started and are put back if it fails, so a refused start leaves the SMR rows, their timer and
// the buttons as they were.
void CKelvaneVerifyDlg::onProbeVerify() {
    UpdateData(true);  // a count that is not an integer is reported; the previous one is used
    REALTIME_INFO record;
    if (services_->getRTData(record) != TVN_OK) {
        CantReadBox();
        return;
    }
    services_->setDialogMeasureMode(true);
    services_->stopMeasure();
    auto& columns = Control(kList).list.columns;
    const char* const deltas[] = {"Delta X", "Delta Y", "Delta Z", "Delta Mag"};
    const char* const smr[] = {"X", "Y", "Z", "D"};
    const auto title = [&](const char* const* headings) {
        for (std::size_t i = 1; i < columns.size() && i <= 4; ++i) columns[i].heading = headings[i - 1];
        Invalidate();
    };
    title(deltas);
    // Clears a measurement left from before, so that onPointTick does not take it as the first
    // probe point.
    services_->resetMeasurement();
    if (const int code = services_->AccMeasure(m_averaging, false)) {
        services_->setDialogMeasureMode(false);
        title(smr);  // the SMR rows stay under their own headings
        services_->DisplayTVNErrorMessage(code);
        return;
    }
    KillTimer(kSmrTimer);
    KillTimer(kPointTimer);
    SetTimer(kPointTimer, kPointPeriodMs);
    mfc::DeleteAllItems(*this, kList);
    verifying_ = true;
    // Frozen together with reference_: clicks are ignored from here on, so the report finds the
    // angles that belong to the point used for the deltas.
    referenceIndex_ = highlighted_;
    for (const int id : {kHome, kMeasureSmr, kDeleteSelected, kProbeVerify, kAveraging}) EnableControl(id, false);
    if (services_->isProbeTracked(record)) showStatus(TVN_MSG_PRESS_RELEASE_TO_VERIFY, kGreen);
    else showStatus(TVN_MSG_LOCK_BEAM_FIRST, kStatusRed);
}

// Refreshes the prompt from the present lock state, then waits up to kPointWaitMs for a finished
// measurement. The record is read before that wait, so the attitude stored with a point is the one
// seen at the start of the tick.
void CKelvaneVerifyDlg::onPointTick() {
    REALTIME_INFO record;
    if (services_->getRTDataAndClearLatch(record) != TVN_OK) return;
    if (services_->isProbeTracked(record)) showStatus(TVN_MSG_PRESS_RELEASE_TO_VERIFY, kGreen);
    else showStatus(TVN_MSG_LOCK_BEAM_FIRST, kStatusRed);
    if (!services_->waitMeasurement(kPointWaitMs)) return;
    D_VECTOR3 tip;
    bool fresh = false;
    if (services_->getAveragedTipPos(tip, fresh) == TVN_OK) {
        if (!fresh) {
            win32::PlayTvnSound(L"Alarmshort");
            mfc::SetStatus(*this, kStatus, "The probe measurement gave no new tip position.", kStatusRed,
                           mfc::LabelMetricsOf(*this, kStatus));
        } else {
            // Reference minus tip: a reference X of 1000.000 and a tip X of 999.950 give a Delta X
            // of 0.050.
            const D_VECTOR3 d{reference_.x - tip.x, reference_.y - tip.y, reference_.z - tip.z};
            const double distance = Length(tip);
            // The four vectors are filled in the same pass, so one index means the same point in
            // them, in the report and in the list rows; colourRows relies on that.
            deltas_.push_back(d);
            EnableControl(kSaveFinish, true);
            deltaLengths_.push_back(Length(d));
            tipDistances_.push_back(distance);
            D_VECTOR8 attitude;
            attitude.v[0] = record.finalPitch;
            attitude.v[1] = record.finalYaw;
            attitude.v[2] = record.finalRoll;
            attitude.v[3] = record.encoderYaw;
            attitude.v[4] = record.encoderRoll;
            attitudes_.push_back(attitude);
            tipDistanceSum_ += distance;
            const int row = rowCounter_;
            mfc::InsertItem(*this, kList, row, Number(row));
            mfc::SetItemText(*this, kList, row, 1, Format("%15.3f", d.x));
            mfc::SetItemText(*this, kList, row, 2, Format("%15.3f", d.y));
            mfc::SetItemText(*this, kList, row, 3, Format("%15.3f", d.z));
            mfc::SetItemText(*this, kList, row, 4, Format("%15.3f", Length(d)));
            ++rowCounter_;
            mfc::ScrollRows(*this, kList, rowCounter_);  // clamped: the last row in view
            colourRows();
        }
    }
    // Reached after a failed or stale reading too, so the measurement state is cleared before the
    // next press.
    services_->resetMeasurement();
}

// Accepts digits alone, so a sign or a decimal point brings the previous text back. The value is
// entered in micrometres and divided by 1000: 125 becomes 0.125, and an empty field becomes 0,
// which marks a delta of non-zero length as outside.
void CKelvaneVerifyDlg::onChangeTolerance() {
    const std::string text = GetDlgItemText(kTolerance);
    for (const char c : text) {
        if (c < '0' || c > '9') {
            SetDlgItemText(kTolerance, lastTolerance_);
            // Goes one level deep, because lastTolerance_ receives text that has passed the digit
            // check.
            onChangeTolerance();  // the notification the restored text raises
            return;
        }
    }
    lastTolerance_ = text;
    tolerance_ = (text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr)) / 1000.0;
    // Before the first delta the list still shows SMR rows, whose colours belong to paintRows.
    if (!deltas_.empty()) colourRows();
}

// Rows beyond the tolerance are red on white; the newest row is inverted, white on dark red or
// teal. The test is a strict greater-than: at a tolerance of 0.125, a length of 0.125 passes and
// 0.130 does not.
void CKelvaneVerifyDlg::colourRows() {
    const int rows = std::min(int(Control(kList).list.rows.size()), int(deltaLengths_.size()));
    for (int row = 0; row < rows; ++row) {
        const bool outside = deltaLengths_[std::size_t(row)] > tolerance_;
        for (int column = 0; column < kColumns; ++column)
            mfc::SetCellColours(*this, kList, row, column, outside ? kRed : kBlack, kWhite);
    }
    if (rows == 0) return;
    const bool outside = deltaLengths_[std::size_t(rows - 1)] > tolerance_;
    for (int column = 0; column < kColumns; ++column)
        mfc::SetCellColours(*this, kList, rows - 1, column, kWhite, outside ? kDarkRed : kTeal);
}

void CKelvaneVerifyDlg::onProbeAttitude() {
    const mfc::Rect screen = mfc::ScreenRect();
    const int w = rect_.width(), h = rect_.height();
    // Checked, the attitude window takes the left of the screen and the dialog the right edge: on
    // a screen 1920 wide with a 700 wide dialog, the window is 1218 wide and the dialog starts at
    // 1220. Unchecked, the window is hidden and the dialog centred.
    if (IsDlgButtonChecked(kAttitude)) {
        attitudeWindow_ = services_->attitudeWindow();
        if (attitudeWindow_) {
            attitudeWindow_->ShowWindow(mfc::SW_SHOW);
        } else {
            if (const int code = services_->displayAttitudes()) {
                services_->DisplayTVNErrorMessage(code);
                return;
            }
            attitudeWindow_ = services_->attitudeWindow();
            if (!attitudeWindow_) return;
        }
        attitudeWindow_->SetWindowPos(0, 0, screen.width() - 2 - w, qlnx_ ? screen.height() / 2 : screen.height() - 5,
                                      true);
        attitudeWindow_->ShowWindow(mfc::SW_SHOW);
        SetWindowPos(screen.width() - w, 0, w, h, false);
        ShowWindow(mfc::SW_SHOW);
    } else {
        attitudeWindow_ = services_->attitudeWindow();
        if (!attitudeWindow_) return;
        attitudeWindow_->ShowWindow(mfc::SW_HIDE);
        SetWindowPos((screen.width() - w) / 2, (screen.height() - h) / 2, w, h, false);
    }
}

// The controls wait while the tracker homes; the watch ends when the task does, or at the limit.
void CKelvaneVerifyDlg::onHome() {
    const int32_t position = 0;
    services_->SetTask(TASK_HOME, &position);
    // The states are noted before the controls are disabled, so a button that was already off,
    // such as Save/Finish before the first point, stays off afterwards.
    enabledBeforeHome_.clear();
    for (const int id : {kHome, kMeasureSmr, kDeleteSelected, kProbeVerify, kSaveFinish, kAveraging, kTolerance}) {
        enabledBeforeHome_.emplace_back(id, Control(id).enabled);
        EnableControl(id, false);
    }
    homeStart_ = win32::GetTickCount();
    SetTimer(kHomeTimer, kHomePeriodMs);
    // Checked at once, so a task that has already ended, or did not start, frees the controls
    // without waiting for a tick.
    onHomeTick();
}

// Waits while the home task is current and within kHomeLimitMs. A task that is still running at
// the limit is aborted and reported; in either ending the controls return to their noted states.
void CKelvaneVerifyDlg::onHomeTick() {
    const bool homing = services_->getCurrentTask() == TASK_HOME;
    const bool late = win32::TickDiff(win32::GetTickCount(), homeStart_) >= kHomeLimitMs;
    if (homing && !late) return;
    KillTimer(kHomeTimer);
    if (homing) {
        services_->abortTaskManager();
        services_->DisplayTVNErrorMessage(TVN_ERR_TIMED_OUT);
    }
    for (const auto& [id, enabled] : enabledBeforeHome_) EnableControl(id, enabled);
    enabledBeforeHome_.clear();
}

void CKelvaneVerifyDlg::OnTimer(int id) {
    if (!services_) return;
    if (id == kSmrTimer) onSmrTick();
    else if (id == kPointTimer) onPointTick();
    else if (id == kHomeTimer) onHomeTick();
}

VerifyReportData CKelvaneVerifyDlg::reportData() const {
    VerifyReportData data;
    data.tipName = tipName_;
    data.smrPositions = measuredSmr_;
    data.reference = reference_;
    if (services_) {
        const auto& angles = services_->smrLists().angles;
        if (referenceIndex_ >= 0 && referenceIndex_ < int(angles.size())) {
            data.azimuth = angles[std::size_t(referenceIndex_)].x;
            data.elevation = angles[std::size_t(referenceIndex_)].y;
        }
    }
    data.deltas = deltas_;
    data.deltaLengths = deltaLengths_;
    data.attitudes = attitudes_;
    data.tipDistances = tipDistances_;
    return data;
}

// Returns false both for a cancelled file choice and for a failed write, and onSaveFinish treats
// the two alike: the dialog stays open.
bool CKelvaneVerifyDlg::saveReport() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    win32::SaveFileRequest request;
    request.filter = L"Text Files (*.txt)|*.txt||";
    request.defaultExtension = L".txt";
    request.defaultName = win32::FromUtf8(VerifyReportName(local));
    request.initialFolder = win32::ExecutableFolder();
    request.overwritePrompt = true;
    std::filesystem::path chosen;
    if (!win32::GetSaveFileName(request, chosen)) return false;
    const std::string text = VerifyReportText(reportData());
    std::ofstream out(chosen, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), std::streamsize(text.size()));
    // Closing flushes the buffered text, so a write that fails at this stage, on a full disk for
    // instance, is still caught by the test that follows.
    if (out) out.close();
    if (!out) {
        // Nothing measured is lost: the dialog stays open for another choice.
        const std::wstring message = L"Can't write the verification file " + chosen.wstring() + L".";
        win32::MessageBoxW(nullptr, message.c_str(), L"TVN Error Message", kReadErrorFlags);
        return false;
    }
    return true;
}

void CKelvaneVerifyDlg::postToOwner() {
    // Posted, not sent, so the parent handles it after the present handler has gone on to end the
    // dialog.
    if (parent_) parent_->PostMessage(mfc::WM_CHILD_CLOSED, 0, 0);
}

void CKelvaneVerifyDlg::onSaveFinish() {
    services_->setDialogMeasureMode(false);
    // The rows are cleared and the task aborted after the file is written; a cancelled save
    // therefore keeps the collected points.
    if (!saveReport()) return;
    mfc::DeleteAllItems(*this, kList);
    services_->AbortTask();
    postToOwner();
    EndDialog(mfc::IDOK);
}

void CKelvaneVerifyDlg::OnClose() {
    if (!services_) {
        EndDialog(mfc::IDCANCEL);
        return;
    }
    const int answer =
        win32::MessageBoxW(nullptr, L"Do you want to save the verification file?", kCaption, win32::MB_YESNO);
    // Yes takes the Save/Finish path, and if the save is cancelled the dialog remains open. No
    // drops the points and aborts the task manager's work.
    if (answer == win32::IDYES) {
        onSaveFinish();
        services_->setDialogMeasureMode(false);
        return;
    }
    services_->abortTaskManager();
    services_->setDialogMeasureMode(false);
    postToOwner();
    EndDialog(mfc::IDCANCEL);
}

bool CKelvaneVerifyDlg::PreTranslateKey(int virtualKey) {
    // Return is consumed here so it cannot press a default button and close the dialog; in the
    // tolerance field it just takes the focus away.
    if (virtualKey == mfc::VK_RETURN) {
        if (GetFocusId() == kTolerance) SetFocus(0);
        return true;
    }
    return mfc::CDialog::PreTranslateKey(virtualKey);
}

}  // namespace TVNSVII
