// The stylus selection dialog: start-up, the list, the buttons and the ways it closes.
#include "dialogs/ManageStylusDlg.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>

#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/ErrorMessages.h"
#include "dialogs/StylusDlg.h"
#include "mfc/Kits.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

using Dlg = CManageStylusDlg;
// Positions and sizes are in dialog units and the optional last number is a bitmap id. The
// calibrate button has none here because layout() gives it a picture together with a transparent
// colour.
constexpr mfc::TemplateControl kControls[] = {
    {Dlg::kList, mfc::ControlKind::List, "", 7, 7, 326, 223},
    {mfc::IDOK, mfc::ControlKind::Button, "Select Stylus", 337, 7, 66, 23, 7057},
    {Dlg::kAdd, mfc::ControlKind::Button, "Add Stylus", 337, 32, 66, 23, 7055},
    {Dlg::kDelete, mfc::ControlKind::Button, "Delete Stylus", 337, 56, 66, 23, 7008},
    {Dlg::kSetDefault, mfc::ControlKind::Button, "Set Default Stylus", 337, 80, 66, 23, 7056},
    {Dlg::kCalibrate, mfc::ControlKind::Button, "Calibrate Stylus", 337, 105, 66, 23},
    {Dlg::kVerify, mfc::ControlKind::Button, "Verify Tip Offset", 337, 129, 66, 23, 7103},
    {Dlg::kInfield, mfc::ControlKind::Button, "InfieldCal", 337, 153, 66, 23, 7102},
    {Dlg::kQuarlex, mfc::ControlKind::Button, "Quarlex Calibration", 337, 178, 66, 26, 7136},
    {Dlg::kOk, mfc::ControlKind::Button, "OK", 337, 207, 66, 23, 7009},
};
// The template's size is not given: the controls' extent and the same margin.
constexpr mfc::Rect kDialogDlu{0, 0, 410, 237};
constexpr int kCalibrateBitmap = 7058;
constexpr mfc::COLORREF kCalibrateTransparent = 0x00FF00;
constexpr int kPictureRowHeight = 40;  // the stylus pictures are 40 x 40

// Column widths in sixty-fourths of the list's width; the last takes the rest.
constexpr struct {
    const char* heading;
    int sixtyFourths;
    // An image of -1 means a heading without a picture.
    int image;
} kColumns[] = {{"Index", 6, -1}, {"Pos", 9, Dlg::kHeaderUp}, {"Length", 9, Dlg::kHeaderDown}, {"X", 10, -1},
                {"Y", 10, -1},    {"Z", 10, -1},              {"ID", 0, -1}};
constexpr int kColumnCount = int(std::size(kColumns));
// These two must match the order of kColumns, since OnColumnClick uses them to tell which heading
// sorts. fillList writes its cells by plain column number and depends on the same order.
constexpr int kPosColumn = 1, kLengthColumn = 2;

// Values of CTipOffset::kind. A kind of 0 also occurs and is shown as horizontal.
constexpr uint32_t kPositionVerticalBottom = 1, kPositionVertical = 2, kPositionHorizontal = 3;

constexpr uint32_t kWarning = win32::MB_ICONWARNING;
constexpr wchar_t kMessageCaption[] = L"TVN Message";
constexpr wchar_t kVirtualLevelText[] = L"Virtual level is not done!";

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Offsets of exactly 1, 1, 1 are what OnAdd gives a new stylus, so the exact float comparison
// holds. All three components must match: 1, 1, 0 counts as calibrated.
bool Uncalibrated(const CTipOffset& tip) {
    return (tip.x == 1.0f && tip.y == 1.0f && tip.z == 1.0f) || (tip.x == 0.0f && tip.y == 0.0f && tip.z == 0.0f);
}

// The four-iterator form of std::equal also compares lengths, so a name that merely begins with
// the other one does not match.
bool SameNameIgnoringCase(const CTipOffset& a, const CTipOffset& b) {
    const std::wstring x = win32::FromUtf16Field(a.name, CTipOffset::kNameLength);
    const std::wstring y = win32::FromUtf16Field(b.name, CTipOffset::kNameLength);
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](wchar_t p, wchar_t q) { return std::towlower(wint_t(p)) == std::towlower(wint_t(q)); });
}

// Compares every field used here exactly, name case included, so that the stylus in use can be
// found again after a sort even among styli of equal position and length.
bool SameStylus(const CTipOffset& a, const CTipOffset& b) {
    return a.kind == b.kind && a.length == b.length && a.x == b.x && a.y == b.y && a.z == b.z && a.id == b.id &&
           a.getName() == b.getName();
}

}  // namespace

CManageStylusDlg::CManageStylusDlg(CTVNSVIIDevice* device, CTvnKV* probe, CTaskManager* taskManager,
                                   ProbePrmReader* reader, CDataSampler* sampler, CDataCollection* collection,
                                   win32::EventHandle taskEvent, mfc::CWnd* parent)
    : CManageStylusDlg(
          DeviceManageStylusServices(device, probe, taskManager, reader, sampler, collection, std::move(taskEvent)),
          parent) {}

// The handlers are bound before the test for null services, so a dialog without services still
// receives clicks. That is why each handler that needs the services or the store tests for them
// itself.
CManageStylusDlg::CManageStylusDlg(std::unique_ptr<ManageStylusServices> services, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), s_(std::move(services)) {
    caption_ = "Select Accessory Stylus";
    layout();
    OnCommand(mfc::IDOK, mfc::BN_CLICKED, [this] { OnSelect(); });
    OnCommand(kAdd, mfc::BN_CLICKED, [this] { OnAdd(); });
    OnCommand(kCalibrate, mfc::BN_CLICKED, [this] { OnCalibrate(); });
    OnCommand(kSetDefault, mfc::BN_CLICKED, [this] { OnSetDefault(); });
    OnCommand(kDelete, mfc::BN_CLICKED, [this] { OnDelete(); });
    OnCommand(kVerify, mfc::BN_CLICKED, [this] { OnVerify(); });
    OnCommand(kInfield, mfc::BN_CLICKED, [this] { OnInfield(); });
    OnCommand(kOk, mfc::BN_CLICKED, [this] { EndDialog(kOkResult); });
    OnCommand(kQuarlex, mfc::BN_CLICKED, [this] { OnQuarlex(); });
    OnNotify(kList, mfc::NM_CLICK, [this](const mfc::ListEvent& e) { OnRowClick(e, false); });
    OnNotify(kList, mfc::NM_DBLCLK, [this](const mfc::ListEvent& e) { OnRowClick(e, true); });
    OnNotify(kList, mfc::LVN_COLUMNCLICK, [this](const mfc::ListEvent& e) { OnColumnClick(e); });
    if (!s_) return;
    const int32_t stylus = s_->readStylusSetting(0);
    // A negative setting becomes row 0. When a store exists, OnInitDialog replaces this index with
    // the store's own, so the setting reaches the list through the reader's store, which is given
    // it on the next line.
    m_currentIndex = uint32_t(std::max(stylus, 0));
    if (StylusStore* store = s_->store(); store && store->isReader()) store->setCurrentIndex(stylus);
}

// Any child still held goes with the dialog: the in-field one first.
CManageStylusDlg::~CManageStylusDlg() {
    // The children go before DestroyWindow, while the window that is the in-field dialog's parent
    // still exists.
    for (const int slot : {1, 0, 2}) children_[std::size_t(slot)].reset();
    DestroyWindow();
}

mfc::CDialog* CManageStylusDlg::child(int slot) const {
    // A slot outside 0..2 gives null instead of reading past the array.
    return slot >= 0 && slot < int(children_.size()) ? children_[std::size_t(slot)].get() : nullptr;
}

void CManageStylusDlg::layout() {
    rect_ = mfc::DluToPixels(kDialogDlu);
    mfc::PlaceControls(*this, kControls);
    mfc::BitmapButton& calibrate = Control(kCalibrate).button;
    calibrate.bitmapId = kCalibrateBitmap;
    calibrate.transparent = kCalibrateTransparent;
    Control(kList).list.rowHeight = kPictureRowHeight;
}

bool CManageStylusDlg::OnInitDialog() {
    mfc::CDialog::OnInitDialog();
    SetIcon(mfc::kIconId);
    if (!s_ || !s_->store()) return true;  // opens empty
    const bool nexil = s_->isNexil();
    // fillList passes a stylus's kind as the picture number, so the order of these ids is the
    // order of the kinds, starting at 0.
    m_stylusPictures = nexil || s_->isNX2() ? std::vector<int>{7049, 7050, 7144, 7143} : std::vector<int>{7049, 7050, 7139};
    // The columns and pictures must be in place before fillList writes cells into them.
    setupList();
    EnableControl(mfc::IDOK, !nexil);
    m_closing = false;
    StylusStore& store = *s_->store();
    m_currentIndex = uint32_t(std::max(store.currentIndex(), 0));
    // For the library's store, the position of the stylus current at opening is kept. OnCalibrate
    // compares the selected stylus with it, and activating another stylus in this dialog does not
    // change it.
    if (!store.isReader()) {
        CTipOffset active;
        if (store.read(m_currentIndex, active)) m_activePosition = active.kind;
    }
    fillList();
    return true;
}

void CManageStylusDlg::setupList() {
    const int width = Control(kList).rect.width() - 2;
    int taken = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        const bool last = column == kColumnCount - 1;
        // With a width of 640 the columns get 60, 90, 90 and three times 100, together 540, and
        // the last gets 640 - 540 - 2 = 98. Giving it the remainder also absorbs what the integer
        // divisions cut off.
        const int w = last ? width - taken - 2 : width * kColumns[column].sixtyFourths / 64;
        taken += w;
        mfc::InsertColumn(*this, kList, column, kColumns[column].heading, w, true);
        mfc::SetColumnImage(*this, kList, column, kColumns[column].image);
    }
    mfc::SetListPictures(*this, kList, m_stylusPictures);
}

// A stylus is the default of its position when offset and name agree; length and id do not count.
// A changed offset therefore ends the match until the default is set again.
bool CManageStylusDlg::isDefault(StylusStore& store, const CTipOffset& tip) {
    const CTipOffset d = store.defaultOf(tip.kind);
    return tip.x == d.x && tip.y == d.y && tip.z == d.z && SameNameIgnoringCase(tip, d);
}

// Rebuilds the whole list from the store, so it has to run after each change to the store or to
// m_currentIndex that should be seen. Without a store the list is left empty.
void CManageStylusDlg::fillList() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    mfc::DeleteAllItems(*this, kList);
    if (!store) return;
    const bool nexil = s_->isNexil();
    const uint32_t count = store->count();
    for (uint32_t i = 0; i < count; ++i) {
        CTipOffset tip;
        // The first stylus that cannot be read ends the list, which keeps row numbers equal to
        // store indices. The handlers rely on that when they use a row as an index.
        if (!store->read(i, tip)) break;
        const int row = mfc::InsertItem(*this, kList, int(i), std::to_string(i));
        std::string position;
        if (tip.kind == kPositionVerticalBottom) position = "VB";
        else if (tip.kind == kPositionVertical) position = nexil ? "V" : "VT";
        else if (tip.kind == 0 || tip.kind == kPositionHorizontal) position = "H";
        // A kind outside 0 to 3 has no label and so gets no default mark either.
        if (!position.empty() && isDefault(*store, tip)) position += "(Def)";
        mfc::SetCellImage(*this, kList, row, kPosColumn, int(tip.kind));
        mfc::SetItemText(*this, kList, row, 1, position);
        mfc::SetItemText(*this, kList, row, 2, Format("%5.4f", double(tip.length)));
        mfc::SetItemText(*this, kList, row, 3, Format("%5.4f", double(tip.x)));
        mfc::SetItemText(*this, kList, row, 4, Format("%5.4f", double(tip.y)));
        mfc::SetItemText(*this, kList, row, 5, Format("%5.4f", double(tip.z)));
        mfc::SetItemText(*this, kList, row, 6, win32::ToUtf8(win32::FromUtf16Field(tip.name, CTipOffset::kNameLength)));
        for (int column = 0; column < kColumnCount; ++column) mfc::SetCellColours(*this, kList, row, column, kBlue, kWhite);
    }
    // A current row below the first page scrolls the list by whole pages.
    const int page = mfc::RowsPerPage(*this, kList);
    // With 5 rows to a page and current row 12, the list scrolls by 12 / 5 * 5 = 10 rows. The test
    // for a positive page also guards the division.
    if (page > 0 && m_currentIndex > uint32_t(page)) mfc::ScrollRows(*this, kList, int(m_currentIndex / uint32_t(page)) * page);
    // An index past the end, as after the last stylus has been deleted, selects no row.
    mfc::SelectRow(*this, kList, m_currentIndex < count ? int(m_currentIndex) : -1);
}

// True means that the operator has been told and the caller must stop. A probe to which the
// virtual level does not apply passes without a message.
bool CManageStylusDlg::virtualLevelMissing(const wchar_t* text) {
    if (!s_->isVirtualLevelApplied() || s_->isVirtualLevelDone()) return false;
    win32::MessageBoxW(this, text, kErrorBoxCaption, kWarning);
    return true;
}

// Returns -1 both for no selection and for a row the store no longer has, so callers need a single
// test.
int CManageStylusDlg::selectedRow(StylusStore& store) {
    const int row = Control(kList).list.selected;
    return row >= 0 && uint32_t(row) < store.count() ? row : -1;
}

// Steps shared by selecting, setting a default and calibrating: the stylus at `index` becomes
// the probe's tip and the stores' current stylus.
bool CManageStylusDlg::activate(StylusStore& store, uint32_t index) {
    CTipOffset tip;
    if (!store.read(index, tip)) return false;
    // The message does not stop the activation: OnCalibrate has to make a new stylus active before
    // it can be calibrated, and it comes through here too.
    if (Uncalibrated(tip))
        win32::MessageBoxW(this, L"The selected stylus is not calibrated. Please calibrate stylus first.",
                           L"Select Probe Stylus", win32::MB_OK);
    // The flag is written on each activation, so choosing a stylus of another position also
    // switches it off.
    s_->setHeadTipInUse(tip.kind == kPositionVertical && !s_->isNexil());
    m_selected = tip;
    // The same offset goes to the probe in double and to the task manager in float; both must be
    // told, or they would work with different tips.
    s_->setProbeTipOffset(D_VECTOR3{double(tip.x), double(tip.y), double(tip.z)});
    s_->setTipOffset(tip.x, tip.y, tip.z);
    store.setCurrentIndex(int(index));
    s_->writeStylusSetting(int32_t(index));
    // The reader's store is neither saved here nor followed by a change of tip LED; both steps
    // belong to the library's store, after its current index has been set.
    if (!store.isReader()) {
        store.save();
        s_->selectTipLed(tip.kind);
    }
    return true;
}

// Takes the row from the list's selection, not from m_currentIndex, which it overwrites. The list
// is refilled even when the activation fails, and without a selection nothing changes.
bool CManageStylusDlg::makeSelectedActive(StylusStore& store) {
    const int row = Control(kList).list.selected;
    if (row < 0) return false;
    m_currentIndex = uint32_t(row);
    const bool made = activate(store, m_currentIndex);
    fillList();
    return made;
}

void CManageStylusDlg::OnSelect() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store) return;
    // Once OnClose has set the flag, one select command is swallowed and the flag cleared, so that
    // closing does not also change the active stylus.
    if (m_closing) {
        m_closing = false;
        return;
    }
    if (virtualLevelMissing(StringTableText(TVN_ERR_VIRTUAL_LEVEL_NOT_DONE))) return;
    makeSelectedActive(*store);
}

void CManageStylusDlg::OnSetDefault() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store) return;
    const int row = selectedRow(*store);
    CTipOffset tip;
    // A stylus that is already the default needs no work, so a repeated double click ends here
    // without activating it.
    if (row < 0 || !store->read(uint32_t(row), tip) || isDefault(*store, tip)) return;
    store->setDefault(tip, uint32_t(row));
    // For the library's store the new default also becomes the active stylus. For the reader's
    // store the default alone is changed.
    if (!store->isReader()) {
        m_currentIndex = uint32_t(row);
        activate(*store, m_currentIndex);
    }
    fillList();
}

void CManageStylusDlg::OnAdd() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store) return;
    CheckDlgButton(kAdd, 1);
    CStylusDlg add(nullptr, 0, 100.0, "OEM", 0.0f, false, false);
    add.setFamily(s_->isNexil() || s_->isNX2());
    if (mfc::RunChild(add) != mfc::IDOK) return;
    CTipOffset tip;
    tip.length = float(add.m_length);
    // The placeholder offset that Uncalibrated() recognises, so choosing this stylus before
    // calibration brings up the warning.
    tip.x = tip.y = tip.z = 1.0f;
    char suffix[32];
    // An id of A and a diameter of 1.5 give the name A_1.500mm.
    std::snprintf(suffix, sizeof suffix, "_%5.3fmm", double(add.m_diameter));
    tip.setName(win32::ToUtf16(win32::FromUtf8(add.m_tipId + suffix)));
    tip.id = 0;
    tip.kind = add.m_position;
    // The library's store gets 3 for horizontal where the reader's keeps 0; fillList shows both as
    // H.
    if (!store->isReader() && tip.kind == 0) tip.kind = kPositionHorizontal;
    store->append(tip);
    fillList();
    win32::MessageBoxW(this,
                       L"Default tip offset values for the new stylus is set to 1.0mm. Please remember to calibrate "
                       L"the stylus before using!",
                       L"Add Stylus", win32::MB_OK);
}

void CManageStylusDlg::OnDelete() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store) return;
    if (win32::MessageBoxW(this, L"Are you sure you want to delete the selected stylus?", L"Delete Stylus",
                           kWarning | win32::MB_YESNO) != win32::IDYES)
        return;
    CTipOffset tip;
    // Deletion goes by m_currentIndex, not by the list's selection. The index is checked again
    // because the list may be empty, and the stylus is read first because its id is still needed
    // after the erase.
    if (m_currentIndex >= store->count() || !store->read(m_currentIndex, tip)) {
        fillList();
        return;
    }
    if (store->isReader()) {
        const uint32_t detected = store->detectedStylusId();
        // A detected id of 0 means that no stylus was detected, so styli whose own id is 0 can
        // still be deleted.
        if (detected != 0 && detected == tip.id) {
            win32::MessageBoxW(this, L"Cannot delete current stylus detected by RFID", kMessageCaption, kWarning);
            fillList();
            return;
        }
        store->erase(m_currentIndex);
        s_->removeTipOffset(tip.id);
        store->save();
    } else {
        store->erase(m_currentIndex);  // written by the next calibration file update
    }
    // The row above becomes current; the first row stays current.
    if (m_currentIndex > 0) --m_currentIndex;
    fillList();
}

void CManageStylusDlg::OnCalibrate() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store || virtualLevelMissing(kVirtualLevelText)) return;
    const int row = selectedRow(*store);
    CTipOffset tip;
    if (row < 0 || !store->read(uint32_t(row), tip)) return;
    // Asked before the calibration, because isDefault compares offsets: once the calibration has
    // changed them, the row would no longer match the stored default.
    const bool wasDefault = isDefault(*store, tip);
    if (store->isReader()) {
        // The reader's current stylus is the row last clicked.
        std::unique_ptr<mfc::CDialog> calibration = s_->calibrationDialog();
        if (!calibration || mfc::RunChild(*calibration) != mfc::IDOK) return;
        fillList();
        if (wasDefault) OnSetDefault();
        return;
    }
    // The library's stylus can be calibrated only in the position that was active when the dialog
    // opened; a selection of another kind ends here before anything is changed.
    if (tip.kind != m_activePosition) {
        win32::MessageBoxW(this,
                           L"Default tip in use and the selection made for calibration do not match. Close probe "
                           L"selection dialog, activate the tip to calibrate from Nexil!",
                           kErrorBoxCaption, kWarning);
        return;
    }
    // The stylus must be active before the calibration dialog is made, since the result is later
    // read back from the probe and stored at m_currentIndex, which this call sets.
    makeSelectedActive(*store);
    std::unique_ptr<mfc::CDialog> calibration = s_->calibrationDialog();
    if (!calibration || mfc::RunChild(*calibration) != mfc::IDOK) return;
    CTipOffset calibrated;
    // The stored entry is read again so that just its offset is replaced and its name, length, id
    // and kind stay.
    if (!store->read(m_currentIndex, calibrated)) return;
    const D_VECTOR3 offset = s_->getProbeTipOffset();
    calibrated.x = float(offset.x);
    calibrated.y = float(offset.y);
    calibrated.z = float(offset.z);
    store->assign(m_currentIndex, calibrated);
    // The parameter object receives the offset in double, while the list entry above holds it
    // rounded to float.
    s_->updateTipOffset(offset);
    s_->setOffsetCalibActive(false);
    // This selects row m_currentIndex again, and OnSetDefault takes its row from that selection.
    fillList();
    if (wasDefault) OnSetDefault();
}

void CManageStylusDlg::OnVerify() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store || virtualLevelMissing(kVirtualLevelText)) return;
    makeSelectedActive(*store);
    std::unique_ptr<mfc::CDialog> verification = s_->verificationDialog();
    // A verification that is cancelled or cannot be made ends the offset calibration state here.
    if (!verification || mfc::RunChild(*verification) != mfc::IDOK) s_->setOffsetCalibActive(false);
}

void CManageStylusDlg::OnInfield() {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store) return;
    if (s_->model() == TVN_PROBE_QL3) {
        win32::MessageBoxW(this, L"Probe in-field calibration not required!", kMessageCaption,
                           win32::MB_ICONINFORMATION);
        return;
    }
    if (virtualLevelMissing(kVirtualLevelText)) return;
    makeSelectedActive(*store);
    // An in-field dialog still held from an earlier click is deleted before a new one is
    // requested, so there is at most one.
    children_[kInfieldSlot].reset();
    std::unique_ptr<mfc::CDialog> infield;
    if (const int code = s_->infieldDialog(infield); code != TVN_OK || !infield) {
        // Success without a dialog is reported as not supported, so the operator gets a message
        // either way.
        s_->showDeviceError(code != TVN_OK ? code : TVN_ERR_NOT_SUPPORTED);
        return;
    }
    infield->Create(kInfieldTemplateId, this);
    infield->ShowWindow(mfc::SW_SHOW);
    // The dialog is modeless and this handler returns at once, so the slot must take ownership;
    // otherwise the dialog would be destroyed with the local pointer. OnMessage empties the slot
    // after it closes.
    children_[kInfieldSlot] = std::move(infield);
}

void CManageStylusDlg::OnQuarlex() {
    if (!s_ || !s_->store() || virtualLevelMissing(kVirtualLevelText)) return;
    // Zero means success and shows nothing; any other value is the error code to display.
    if (const int code = s_->openQLCalibDlg()) s_->showDeviceError(code);
}

void CManageStylusDlg::OnRowClick(const mfc::ListEvent& event, bool doubleClick) {
    StylusStore* store = s_ ? s_->store() : nullptr;
    // A click beside the rows comes with a negative row and leaves the current stylus as it is.
    if (!store || event.row < 0) return;
    m_currentIndex = uint32_t(event.row);
    // A single click already moves the reader's current stylus, on which its calibration relies.
    // The library's current index waits until the stylus is activated.
    if (store->isReader()) store->setCurrentIndex(event.row);
    if (doubleClick) OnSetDefault();
}

// "Pos" and "Length" sort; one direction flag serves both. The current row follows its
// position and length; the stores' own current index follows its stylus.
void CManageStylusDlg::OnColumnClick(const mfc::ListEvent& event) {
    StylusStore* store = s_ ? s_->store() : nullptr;
    if (!store || (event.column != kPosColumn && event.column != kLengthColumn)) return;
    CTipOffset current, inUse;
    // Both styli are copied before the sort, because afterwards their old indices may point to
    // other styli.
    bool remembered = store->read(m_currentIndex, current);
    const int inUseIndex = store->currentIndex();
    bool inUseKnown = inUseIndex >= 0 && store->read(uint32_t(inUseIndex), inUse);
    // The flag starts as true, so the first click on either heading sorts in descending order and
    // the next one in ascending order.
    store->sort(event.column == kPosColumn ? StylusStore::SortKey::Position : StylusStore::SortKey::Length,
                m_sortDescending);
    m_sortDescending = !m_sortDescending;
    const uint32_t count = store->count();
    for (uint32_t i = 0; i < count && (remembered || inUseKnown); ++i) {
        CTipOffset tip;
        if (!store->read(i, tip)) break;
        // The first match wins: of two styli with kind 3 and length 50, the upper one becomes
        // current, whichever was current before.
        if (remembered && tip.kind == current.kind && tip.length == current.length) {
            m_currentIndex = i;
            remembered = false;
        }
        if (inUseKnown && SameStylus(tip, inUse)) {
            // The store is told only when the stylus has really moved.
            if (int(i) != inUseIndex) store->setCurrentIndex(int(i));
            inUseKnown = false;
        }
    }
    fillList();
}

void CManageStylusDlg::OnClose() {
    // Set before the base class handles the close, so that a select command arriving from then on
    // is dropped by OnSelect.
    m_closing = true;
    mfc::CDialog::OnClose();
}

// Each notice deletes the child of its slot; a notice whose slot is empty deletes the child
// that has closed (the in-field dialog announces itself with the first slot's notice while it
// is kept in the second).
void CManageStylusDlg::OnMessage(mfc::UINT message, mfc::WPARAM, mfc::LPARAM) {
    // The range check comes first because the unsigned subtraction below would turn a smaller
    // message number into a huge slot.
    if (message < kFirstChildClosed || message > kFirstChildClosed + 2) return;
    std::size_t slot = message - kFirstChildClosed;
    if (!children_[slot]) {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i] && (!children_[i]->IsWindow() || !children_[i]->IsWindowVisible())) slot = i;
    }
    // Moving the pointer empties the slot at once, so a second notice cannot delete the same child
    // twice. Deletion is deferred because the child may still be running its own closing code.
    if (children_[slot]) mfc::DeleteLater(std::move(children_[slot]));
}

}  // namespace TVNSVII
