// The stylus offset calibration dialog: start-up, the reference measurement, the table, the
// buttons and the ways it closes. The point taking and the result are in KelvanePoints.cpp.
#include "dialogs/KelvaneDlg.h"

#include <algorithm>
#include <cstdio>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "device/ErrorMessages.h"
#include "dialogs/AttAngle.h"
#include "dialogs/AttitudeWindowPlacement.h"
#include "dialogs/TipOffsetCalibCriteria.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kTrackingMode = 2;
constexpr uint32_t kErrorBoxStyle = win32::MB_ICONERROR | win32::MB_SETFOREGROUND | win32::MB_TOPMOST;
constexpr mfc::COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF;

// The designed layout (pixels): the table on the left, the current offset and the buttons on
// the right, the status line along the bottom.
constexpr mfc::PixelControl kLayout[] = {
    {CKelvaneDlg::kTable, mfc::ControlKind::List, "", {10, 10, 390, 300}},
    {0xFFF0, mfc::ControlKind::Group, "Current Offset", {400, 6, 640, 130}},
    {CKelvaneDlg::kCaptionX, mfc::ControlKind::Static, "X:", {410, 26, 450, 56}},
    {CKelvaneDlg::kCaptionY, mfc::ControlKind::Static, "Y:", {410, 60, 450, 90}},
    {CKelvaneDlg::kCaptionZ, mfc::ControlKind::Static, "Z:", {410, 94, 450, 124}},
    {CKelvaneDlg::kValueX, mfc::ControlKind::Static, "", {455, 26, 635, 56}},
    {CKelvaneDlg::kValueY, mfc::ControlKind::Static, "", {455, 60, 635, 90}},
    {CKelvaneDlg::kValueZ, mfc::ControlKind::Static, "", {455, 94, 635, 124}},
    {0xFFF1, mfc::ControlKind::Static, "Tip Name:", {400, 140, 470, 164}},
    {CKelvaneDlg::kTipName, mfc::ControlKind::Static, "", {472, 136, 640, 166}},
    {CKelvaneDlg::kMeasureSmr, mfc::ControlKind::Button, "Measure SMR  ", {400, 176, 515, 206}},
    {CKelvaneDlg::kDeleteSelected, mfc::ControlKind::Button, "Delete Selected", {525, 176, 640, 206}},
    {CKelvaneDlg::kCalibrate, mfc::ControlKind::Button, "Calibrate Offset", {400, 214, 515, 244}},
    {CKelvaneDlg::kUndo, mfc::ControlKind::Button, "Undo Calibration", {525, 214, 640, 244}},
    {0xFFF2, mfc::ControlKind::Static, "Calibration Station Number:", {400, 254, 575, 276}},
    {CKelvaneDlg::kPointsEdit, mfc::ControlKind::Edit, "", {578, 252, 620, 276}},
    {CKelvaneDlg::kPointsUpDown, mfc::ControlKind::UpDown, "", {620, 252, 640, 276}},
    {CKelvaneDlg::kAdvanceSettings, mfc::ControlKind::Button, "Advance Settings", {400, 284, 515, 310}},
    {CKelvaneDlg::kHome, mfc::ControlKind::Button, "Home", {525, 284, 640, 310}},
    {CKelvaneDlg::kProbeAttitude, mfc::ControlKind::CheckBox, "Probe Attitude", {10, 306, 200, 326}},
    {CKelvaneDlg::kStatus, mfc::ControlKind::Static, "", {10, 330, 640, 380}},
};
constexpr mfc::Rect kDialogRect{0, 0, 650, 390};

// Pads to 15 characters with three decimals: 1.5 becomes ten spaces and 1.500, so the decimal
// points line up in a fixed-width font.
std::string Format3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%15.3f", value);
    return text;
}

}  // namespace

CKelvaneDlg::CKelvaneDlg(CTVNSVIIDevice* device, CDataSampler* sampler, CTvnKV* probe, CTaskManager* taskManager,
                         ProbePrmReader* reader, win32::EventHandle taskEvent, mfc::CWnd* parent)
    : CKelvaneDlg(DeviceKelvaneServices(device, sampler, probe, taskManager, reader, std::move(taskEvent)), parent) {}

// The handlers are registered before it is known whether the services are usable. They rely on
// ready_, which OnInitDialog sets after checking s_; until then each handler that would use a
// service returns at once.
CKelvaneDlg::CKelvaneDlg(std::unique_ptr<KelvaneServices> services, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), s_(std::move(services)) {
    caption_ = "Accessory Stylus Offset Calibration";
    layout();
    OnCommand(kMeasureSmr, mfc::BN_CLICKED, [this] { OnMeasureSmr(); });
    OnCommand(kCalibrate, mfc::BN_CLICKED, [this] { OnCalibrate(); });
    OnCommand(kDeleteSelected, mfc::BN_CLICKED, [this] { OnDeleteSelected(); });
    OnCommand(kUndo, mfc::BN_CLICKED, [this] { OnUndo(); });
    OnCommand(kAdvanceSettings, mfc::BN_CLICKED, [this] { OnAdvanceSettings(); });
    OnCommand(kHome, mfc::BN_CLICKED, [this] { OnHome(); });
    OnCommand(kProbeAttitude, mfc::BN_CLICKED, [this] { OnProbeAttitude(); });
    OnNotify(kTable, mfc::NM_CLICK, [this](const mfc::ListEvent& e) { OnSelectRow(e); });
    // A double click and a click on a column heading do nothing. The rows are never sorted, so a
    // row number can serve directly as the index into the reference list or into m_points.
    OnNotify(kTable, mfc::NM_DBLCLK, [](const mfc::ListEvent&) {});
    OnNotify(kTable, mfc::LVN_COLUMNCLICK, [](const mfc::ListEvent&) {});
    OnUpDown(kPointsUpDown, [this](int delta) { OnPointsDelta(delta); });
}

CKelvaneDlg::~CKelvaneDlg() { DestroyWindow(); }

// The point count can be changed through the up-down control alone, as its edit field is disabled
// and read-only. Calibrate starts disabled because it needs a reference; OnReferenceTick enables
// it once one is measured.
void CKelvaneDlg::layout() {
    rect_ = kDialogRect;
    mfc::PlaceControls(*this, kLayout);
    Control(kPointsEdit).enabled = false;
    Control(kPointsEdit).readOnly = true;
    Control(kCalibrate).enabled = false;
    Control(kUndo).enabled = false;
    const struct {
        int id, icon;
    } icons[] = {{kMeasureSmr, 7009}, {kDeleteSelected, 7008}, {kCalibrate, 7010}, {kUndo, 7069}};
    for (const auto& i : icons) Control(i.id).button.iconId = i.icon;
    mfc::SetUpDownRange(*this, kPointsUpDown, int(kFewestPoints), int(kMostPoints), int(kFewestPoints));
}

void CKelvaneDlg::DoDataExchange(mfc::CDataExchange& dx) {
    mfc::DDX_Text(dx, kPointsEdit, m_pointsRequired, kFewestPoints, kMostPoints);
}

// Tracking needs the right operation mode and neither a path nor a distance error; one of the
// errors is enough to make a record unusable as a reference.
bool CKelvaneDlg::isTracking(const REALTIME_INFO& record) {
    return record.operationMode == kTrackingMode && !record.laserPathError && !record.laserDistanceError;
}

void CKelvaneDlg::realTimeFailureBox() {
    win32::MessageBoxW(this, L"Can't read the real time data", kErrorBoxCaption, kErrorBoxStyle);
}

// Without complete services it returns false before any of them is called, and ready_ is not set.
// Otherwise it shows the current offset, fills the table from the stored references, restores the
// point count and starts the reference measurement.
bool CKelvaneDlg::OnInitDialog() {
    SetIcon(mfc::kIconId);
    if (!s_ || !s_->complete()) return false;
    ready_ = true;
    s_->clearScanFlags();
    s_->setButtonLevelMode(false);
    mfc::CDialog::OnInitDialog();

    styleValueLabels();
    for (const int id : {kCaptionX, kCaptionY, kCaptionZ}) {
        mfc::LabelStyle& l = Control(id).label;
        l.relief = mfc::LabelStyle::Relief::Raised;
        l.highlight = kBlue;
        l.face = "Courier";
        l.points = 24;
        l.weight = 700;
    }
    {
        mfc::LabelStyle& l = Control(kTipName).label;
        l.relief = mfc::LabelStyle::Relief::Raised;
        l.highlight = kBlue;
        l.face = "Courier";
        l.points = 18;
        l.weight = 700;
    }
    s_->activeStylus(m_tip);
    showOffset(s_->getProbeTipOffset());
    std::string name = win32::ToUtf8(win32::FromUtf16Field(m_tip.name, CTipOffset::kNameLength));
    if (name.size() > 15) name.resize(15);
    SetDlgItemText(kTipName, name);

    chooseCriteria();
    setupTable();
    for (const int id : {kMeasureSmr, kDeleteSelected, kCalibrate}) ShowControl(id, true);
    EnableControl(kHome, true);
    if (s_->referenceCount() == 0) {
        EnableControl(kDeleteSelected, false);
        EnableControl(kCalibrate, false);
    } else {
        // An event left over from an earlier task is cleared before the probe watch starts, so
        // that the watch does not take it for a new one.
        s_->resetTaskEvent();
        SetTimer(kProbeWatchTimer, kProbeWatchMs);
        m_referenceAvailable = true;
    }
    m_pointsTaken = 0;
    m_computedOffset = {};
    if (s_->isVirtualLevelApplied() && !s_->isVirtualLevelDone()) ShowStatus(TVN_ERR_VIRTUAL_LEVEL_NOT_DONE, mfc::kStatusRed);
    s_->clearAccMeasureFlag();
    s_->stopKVScan();
    // Drops a button press made before the dialog was ready, which could otherwise be read as the
    // first press of a calibration.
    s_->clearButtonLatch();
    SetTimer(kProbeWatchTimer, kProbeWatchMs);
    EnableControl(kAdvanceSettings, true);
    m_startingOffset = s_->getProbeTipOffset();
    // Clamped: a value outside 4..32 would be stored and then refused by the OK check.
    m_pointsRequired = uint32_t(std::clamp<int32_t>(s_->readPointCount(int32_t(kFewestPoints)), int32_t(kFewestPoints),
                                                    int32_t(kMostPoints)));
    UpdateData(false);
    mfc::SetUpDownRange(*this, kPointsUpDown, int(kFewestPoints), int(kMostPoints), int(m_pointsRequired));
    // The reference timer runs only if the measurement could be started. If not, the dialog stays
    // open with a red status, and Measure SMR tries the start again.
    if (s_->startSigmaMeasure(kSigmaSamples, kSigmaKind) == TVN_OK)
        SetTimer(kReferenceTimer, kReferencePeriodMs);
    else
        ShowStatus(TVN_ERR_BEAM_NOT_ON_SMR, mfc::kStatusRed);
    return true;
}

void CKelvaneDlg::styleValueLabels() {
    for (const int id : {kValueX, kValueY, kValueZ}) {
        mfc::LabelStyle& l = Control(id).label;
        l.relief = mfc::LabelStyle::Relief::Raised;
        l.transparent = true;
        l.highlight = kBlue;
        l.face = "Courier";
        l.points = 24;
        l.weight = 700;
    }
}

void CKelvaneDlg::showOffset(const D_VECTOR3& offset) {
    const double values[] = {offset.x, offset.y, offset.z};
    const int ids[] = {kValueX, kValueY, kValueZ};
    for (int i = 0; i < 3; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%6.3f", values[i]);
        SetDlgItemText(ids[i], text);
    }
}

mfc::LabelMetrics CKelvaneDlg::statusMetrics() { return mfc::LabelMetricsOf(*this, kStatus); }

void CKelvaneDlg::ShowStatus(int id, mfc::COLORREF colour) {
    // The number is stored before the text is looked up, so it is right even for an unknown
    // message. OnReferenceTick compares it to decide whether the warning about lost tracking is
    // still showing and must be replaced.
    m_lastStatusId = id;
    const wchar_t* text = StringTableText(id);
    if (!text || !*text) {
        // Without a text the size rule has nothing to divide by: the size stays.
        mfc::UiGuard guard(mfc::UiLock());
        mfc::ControlState& c = Control(kStatus);
        c.text = "Error " + std::to_string(id);
        c.label.colour = colour;
        c.label.flashing = true;
        Invalidate();
        return;
    }
    mfc::SetStatus(*this, kStatus, win32::ToUtf8(text), colour, statusMetrics());
}

// Writes the text alone and leaves m_lastStatusId at the last numbered message, so a later
// comparison with that number does not notice this text.
void CKelvaneDlg::setStatusText(const std::string& text) { SetDlgItemText(kStatus, text); }

void CKelvaneDlg::showPointsLeft() {
    char text[64];
    // Both counts are converted to int before the subtraction, so more points taken than required
    // would give a negative number, not a huge one. With 8 required and 3 taken the line reads "5
    // points left."
    std::snprintf(text, sizeof text, "%d points left.", int(m_pointsRequired) - int(m_pointsTaken));
    setStatusText(text);
}

// --- the table

void CKelvaneDlg::setupTable() {
    // With the table 380 pixels wide, width is 378: the index column gets 41, X and Y 112 each,
    // and Z the remaining 111 after 2 more are held back. Z takes what the integer divisions round
    // away.
    const int width = Control(kTable).rect.width() - 2;
    mfc::InsertColumn(*this, kTable, 0, "Index", width * 7 / 64, true);
    mfc::InsertColumn(*this, kTable, 1, "X", width * 19 / 64, true);
    mfc::InsertColumn(*this, kTable, 2, "Y", width * 19 / 64, true);
    mfc::InsertColumn(*this, kTable, 3, "Z", width - 2 * (width * 19 / 64) - width * 7 / 64 - 2, true);
    const int count = s_->referenceCount();
    for (int i = 0; i < count; ++i) {
        F_VECTOR3 p{};
        s_->referencePoint(i, p);
        addRow(i, D_VECTOR3{p.v[0], p.v[1], p.v[2]});
    }
    // The last stored reference becomes the selected one and the one in use. An empty list gives
    // -1, which the other methods treat as no selection.
    m_selectedRow = count - 1;
    if (count > 0) {
        F_VECTOR3 p{};
        s_->referencePoint(m_selectedRow, p);
        m_reference = D_VECTOR3{p.v[0], p.v[1], p.v[2]};
    }
    paintRows();
    // The table now lists references. OnCalibrate sets the flag to true, and from then on the same
    // rows stand for measured points in m_points.
    m_probeMode = false;
}

// Appends at the end, selects the new row and scrolls to it. The colours are not touched, so a
// caller has to run paintRows after its last row.
void CKelvaneDlg::addRow(int number, const D_VECTOR3& value) {
    const int row = int(Control(kTable).list.rows.size());
    mfc::InsertItem(*this, kTable, row, std::to_string(number));
    mfc::SetItemText(*this, kTable, row, 1, Format3(value.x));
    mfc::SetItemText(*this, kTable, row, 2, Format3(value.y));
    mfc::SetItemText(*this, kTable, row, 3, Format3(value.z));
    m_selectedRow = row;
    scrollTo(row);
}

// Colours the cells of all rows, not just the selected one, so the row selected before returns to
// black on white. A selection of -1 matches no row and leaves the whole table plain.
void CKelvaneDlg::paintRows() {
    const int rows = int(Control(kTable).list.rows.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4; ++c)
            mfc::SetCellColours(*this, kTable, r, c, r == m_selectedRow ? kWhite : kBlack,
                                r == m_selectedRow ? mfc::kSelectedRow : kWhite);
    mfc::SelectRow(*this, kTable, m_selectedRow);
}

void CKelvaneDlg::scrollTo(int row) {
    const int perPage = mfc::RowsPerPage(*this, kTable);
    if (perPage <= 0) return;
    const int top = Control(kTable).list.topRow;
    if (row >= top && row < top + perPage) return;
    // Scrolls by whole pages, and the argument is a distance from the present top. With 10 rows a
    // page, top at 0 and row 12 wanted, it scrolls by 10, and row 12 appears as the third line. A
    // page size of 0 was turned away above, before this division.
    mfc::ScrollRows(*this, kTable, (row / perPage) * perPage - top);
}

// --- reference mode

void CKelvaneDlg::OnMeasureSmr() {
    if (!ready_) return;
    REALTIME_INFO record{};
    if (s_->getRTData(record) != TVN_OK) {
        realTimeFailureBox();
        return;
    }
    if (!isTracking(record)) ShowStatus(TVN_MSG_NOT_TRACKING, mfc::kStatusRed);
    s_->setDialogMeasureMode(false);
    if (record.operationMode != kTrackingMode || record.laserDistanceError) return;
    // A reference is measured on the reflector, so a beam that is tracking the probe is refused
    // before the collection is triggered.
    if (s_->isProbeTracked(record)) {
        ShowStatus(TVN_ERR_BEAM_NOT_ON_SMR, mfc::kStatusRed);
        return;
    }
    // Starts the measurement and its timer again when it is not running, for instance because the
    // start in OnInitDialog failed. It has to precede the trigger below, whose result the timer's
    // tick picks up.
    if (!s_->isSigmaMode()) {
        if (s_->startSigmaMeasure(kSigmaSamples, kSigmaKind) == TVN_OK)
            SetTimer(kReferenceTimer, kReferencePeriodMs);
        else
            ShowStatus(TVN_ERR_BEAM_NOT_ON_SMR, mfc::kStatusRed);
    }
    s_->triggerCollection();
    ShowStatus(TVN_MSG_MEASURING_SMR, mfc::kStatusGreen);
}

void CKelvaneDlg::OnReferenceTick() {
    REALTIME_INFO record{};
    // A failed read is dropped without a message, since the timer comes back and reads again.
    if (s_->getRTDataAndClearLatch(record) != TVN_OK) return;
    // Its read clears the button latch too: the press goes on to the probe watch.
    if (record.probeButtonPress) pressSeenByReferencePoll_ = true;
    if (!isTracking(record)) {
        ShowStatus(TVN_MSG_NOT_TRACKING, mfc::kStatusRed);
        return;
    }
    // Replaces the warning once tracking is back. Other messages are left alone, because this
    // branch runs on each good tick and would keep overwriting them.
    if (m_lastStatusId == TVN_MSG_NOT_TRACKING) ShowStatus(TVN_MSG_PRESS_CALIBRATE_OFFSET, mfc::kStatusGreen);
    D_VECTOR3 position{};
    // The tick ends here while there is no result to fetch or while the record reports a lock on
    // the probe, so such a tick adds no reference and no row.
    if (s_->getSigmaMeasurement(position) != TVN_OK || record.laserLockOnKV) return;
    m_reference = position;
    s_->addReferencePoint(F_VECTOR3{{float(position.x), float(position.y), float(position.z)}});
    // The new entry is the last in the list, so its number is the count after adding, less one:
    // the first reference is number 0.
    addRow(s_->referenceCount() - 1, position);
    paintRows();
    for (const int id : {kCalibrate, kMeasureSmr, kDeleteSelected}) EnableControl(id, true);
    m_referenceAvailable = true;
    // With points already taken the status shows how many are left. Once the required number is
    // reached, neither branch applies and the message in place stays.
    if (m_pointsTaken == 0)
        ShowStatus(TVN_MSG_PRESS_CALIBRATE_OFFSET, mfc::kStatusGreen);
    else if (m_pointsTaken < m_pointsRequired)
        showPointsLeft();
}

// What a click means depends on the table's content: on a reference it makes that entry the one in
// use, on a measured point it just shows that point's offset. A negative row or column, a click
// outside the cells, is ignored.
void CKelvaneDlg::OnSelectRow(const mfc::ListEvent& event) {
    if (!ready_ || event.row < 0 || event.column < 0) return;
    m_selectedRow = event.row;
    paintRows();
    if (!m_probeMode) {
        F_VECTOR3 p{};
        if (event.row < s_->referenceCount() && s_->referencePoint(event.row, p)) {
            m_reference = D_VECTOR3{p.v[0], p.v[1], p.v[2]};
            m_referenceAvailable = true;
        }
    } else if (std::size_t(event.row) < m_points.size()) {
        showOffset(m_points[std::size_t(event.row)]);
    }
}

void CKelvaneDlg::OnDeleteSelected() {
    if (!ready_) return;
    if (m_probeMode) {
        if (m_selectedRow < 0 || m_points.empty() || std::size_t(m_selectedRow) >= m_points.size()) return;
        m_points.erase(m_points.begin() + m_selectedRow);
        // The table is rebuilt so that the numbers run from 0 without a gap. Each addRow moves the
        // selection, so deleting point 1 of four leaves rows 0 to 2 with row 2 selected.
        mfc::DeleteAllItems(*this, kTable);
        for (std::size_t i = 0; i < m_points.size(); ++i) addRow(int(i), m_points[i]);
        // With no points left addRow was not called, and the selection would still name the
        // deleted row.
        if (m_points.empty()) m_selectedRow = -1;
        paintRows();
        if (m_pointsTaken > 0) --m_pointsTaken;
        if (m_pointsTaken < m_pointsRequired) showPointsLeft();
        return;
    }
    if (m_selectedRow < 0) return;
    auto& rows = Control(kTable).list.rows;
    if (std::size_t(m_selectedRow) >= rows.size()) return;
    // Kept in a local because the selection changes below, while the table row and the list entry
    // must be removed at the same index to stay aligned.
    const int deleted = m_selectedRow;
    {
        mfc::UiGuard guard(mfc::UiLock());
        rows.erase(rows.begin() + deleted);
        Invalidate();
    }
    // The reference in use goes with its entry: no point is taken against it any more.
    F_VECTOR3 p{};
    if (s_->referencePoint(deleted, p) && double(p.v[0]) == m_reference.x && double(p.v[1]) == m_reference.y &&
        double(p.v[2]) == m_reference.z)
        m_referenceAvailable = false;
    s_->removeReferencePoint(deleted);
    const int remaining = s_->referenceCount();
    // OnCalibrate needs a stored reference, so it is disabled with the last one, and Delete
    // Selected has nothing left to act on.
    if (remaining == 0) {
        m_selectedRow = -1;
        m_referenceAvailable = false;
        EnableControl(kCalibrate, false);
        EnableControl(kDeleteSelected, false);
        paintRows();
        return;
    }
    if (deleted < remaining) {
        // The entries behind the deleted one have moved up, so their numbers are written again.
        // Deleting row 1 of four renumbers the last two rows as 1 and 2, and the selection stays
        // on row 1, now the following entry.
        for (int r = deleted; r < remaining; ++r) mfc::SetItemText(*this, kTable, r, 0, std::to_string(r));
        paintRows();
        return;
    }
    const int perPage = mfc::RowsPerPage(*this, kTable);
    if (perPage > 0) mfc::ScrollRows(*this, kTable, -(deleted / perPage) * perPage);
    // The deleted row was the last, so the selection steps back to its predecessor: after row 3 of
    // four it is row 2.
    --m_selectedRow;
    paintRows();
}

void CKelvaneDlg::OnUndo() {
    if (!ready_) return;
    if (!m_points.empty()) {
        m_points.pop_back();
        if (m_pointsTaken > 0) --m_pointsTaken;
        auto& rows = Control(kTable).list.rows;
        // After the decrement m_pointsTaken is the index of the row to remove: with three points
        // it is 2, the last row. The test for probe mode keeps a reference row from being deleted
        // in its place.
        if (m_probeMode && m_pointsTaken < rows.size()) {
            mfc::UiGuard guard(mfc::UiLock());
            rows.erase(rows.begin() + m_pointsTaken);
            // Moves a selection that pointed at the removed row to the new last row, or to -1 when
            // the table is now empty.
            if (m_selectedRow >= int(rows.size())) m_selectedRow = int(rows.size()) - 1;
            Invalidate();
        }
        paintRows();
        if (m_pointsTaken < m_pointsRequired) showPointsLeft();
    }
    EnableControl(kUndo, m_pointsTaken > 0);
}

// Switches the dialog from measuring references to taking points with the probe. The selected
// reference is fetched again from the list and becomes the fixed position for the points; with
// none selected the switch is refused and Calibrate disabled.
void CKelvaneDlg::OnCalibrate() {
    if (!ready_) return;
    REALTIME_INFO record{};
    if (s_->getRTData(record) != TVN_OK) {
        realTimeFailureBox();
        return;
    }
    s_->resetCollection();
    // Stopped before the table changes its meaning, since a later tick would add a reference row
    // among the measured points.
    KillTimer(kReferenceTimer);
    F_VECTOR3 p{};
    if (m_selectedRow < 0 || !s_->referencePoint(m_selectedRow, p)) {
        ShowStatus(TVN_ERR_NO_REFERENCE_POINT, mfc::kStatusRed);
        EnableControl(kCalibrate, false);
        return;
    }
    // Both flags stay on while points are taken. OnCancel and OnClose switch both off again.
    s_->setOffsetCalibActive(true);
    s_->setOffsetCalibrationActive(true);
    m_reference = D_VECTOR3{p.v[0], p.v[1], p.v[2]};
    m_referenceAvailable = true;
    m_pointsTaken = 0;
    m_probeMode = true;
    m_computedOffset = {};
    s_->resetTaskEvent();
    s_->setOpticalSwitchMode(0);
    SetTimer(kProbeWatchTimer, kProbeWatchMs);
    // Locks the controls that would alter the calibration under way: the number of points, the
    // tolerances, the reference and the tracker's position.
    for (const int id : {kPointsUpDown, kAdvanceSettings, kMeasureSmr, kHome, kCalibrate}) EnableControl(id, false);
    mfc::DeleteAllItems(*this, kTable);
    ShowStatus(TVN_MSG_PRESS_RELEASE_TO_CALIBRATE, mfc::kStatusGreen);
}

void CKelvaneDlg::OnPointsDelta(int delta) {
    if (!ready_) return;
    // A positive step lowers the count and a negative one raises it, by one whatever its size: at
    // 6, a delta of -1 gives 7. The limits hold at both ends, so a positive delta at 4 leaves 4.
    if (delta >= 0)
        m_pointsRequired = std::max(kFewestPoints, m_pointsRequired - 1);
    else
        m_pointsRequired = std::min(kMostPoints, m_pointsRequired + 1);
    UpdateData(false);
    Control(kPointsUpDown).upDownPosition = int(m_pointsRequired);
    // Stored at each step, not on closing, and read back by OnInitDialog the next time the dialog
    // opens.
    s_->writePointCount(int32_t(m_pointsRequired));
}

void CKelvaneDlg::OnAdvanceSettings() {
    if (!ready_) return;
    // The band in force is fetched first, so the settings dialog opens with the values now in use.
    // They are sent back, marked as overridden, only when it is closed with OK.
    s_->getErrorBand(m_shakingTolerance, m_errorTolerance);
    CTipOffsetCalibCriteria criteria(m_shakingTolerance, m_errorTolerance, 0, nullptr);
    if (mfc::RunChild(criteria) != mfc::IDOK) return;
    m_shakingTolerance = criteria.m_shakingTolerance;
    m_errorTolerance = criteria.m_errorTolerance;
    m_criteriaOverridden = true;
    s_->setCalibCriteria(m_shakingTolerance, m_errorTolerance, m_tip.length, int(m_tip.kind), true);
}

void CKelvaneDlg::OnHome() {
    if (!ready_) return;
    REALTIME_INFO record{};
    // The record itself is not used; the read tests that real-time data can be had before the
    // tracker is told to move.
    if (s_->getRTData(record) != TVN_OK) {
        realTimeFailureBox();
        return;
    }
    const double zero[3] = {};
    if (s_->SetTask(TASK_HOME, zero) != TVN_OK) setStatusText("Cannot Home the tracker!");
}

void CKelvaneDlg::OnProbeAttitude() {
    if (!ready_) return;
    PlaceAttitudeWindow(*this, *s_, IsDlgButtonChecked(kProbeAttitude), s_->isQL3OrNX2());
}

bool CKelvaneDlg::PreTranslateKey(int virtualKey) {
    if (virtualKey == mfc::VK_F7) {
        OnMeasureSmr();
        return true;
    }
    return mfc::CDialog::PreTranslateKey(virtualKey);
}

void CKelvaneDlg::OnTimer(int id) {
    // A tick that arrives before the services have been accepted is dropped here, so the tick
    // methods need no test of their own.
    if (!ready_) return;
    switch (id) {
    case kReferenceTimer: OnReferenceTick(); break;
    case kProbeWatchTimer: OnProbeWatch(); break;
    case kPointTimer: OnPointWait(); break;
    default: break;
    }
}

// Also works for a dialog whose start-up failed: the service calls are skipped, but the parent is
// still told and the dialog ended. The message is posted, not sent, so the parent need not have
// dealt with it before EndDialog runs.
void CKelvaneDlg::OnCancel() {
    KillTimer(kPointTimer);
    if (ready_) {
        s_->setOffsetCalibrationActive(false);
        s_->setOffsetCalibActive(false);
    }
    if (parent_) parent_->PostMessage(mfc::WM_CHILD_CLOSED, 0, 0);
    if (ready_) s_->setOpticalSwitchMode(0);
    EndDialog(mfc::IDCANCEL);
}

// Close does its own clean-up, then Cancel, which alone tells the parent.
void CKelvaneDlg::OnClose() {
    m_points.clear();
    // The timers are stopped before the collection is reset and the task aborted, so that no
    // further tick is asked for while the services are being shut down.
    KillTimer(kReferenceTimer);
    KillTimer(kPointTimer);
    if (ready_) {
        s_->resetCollection();
        s_->setOffsetCalibrationActive(false);
        s_->setOffsetCalibActive(false);
        // OnInitDialog turned this mode off for the time the dialog is open; closing turns it on
        // again.
        s_->setButtonLevelMode(true);
        s_->AbortTask();
    }
    OnCancel();
}

}  // namespace TVNSVII
