/*
 * Builds the add-stylus dialog in code and collects its values in public members that the opener
 * can read afterwards. The constructor lays out the controls and ties the three position buttons
 * to choose, which records the position and switches the picture. The edits and the check box
 * travel through DoDataExchange instead. OnOK brings the two together: it refreshes the members,
 * then accepts only if a position button was clicked during this run.
 */
#include "dialogs/StylusDlg.h"

#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kBoxStyle = win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST;
}

// The default flag is kept as 0 or 1, the form in which DoDataExchange hands it to the check box.
// The position is stored without a range check.
CStylusDlg::CStylusDlg(mfc::CWnd* parent, uint32_t position, double length, const std::string& tipId, float diameter,
                       bool setDefault, bool modify)
    : mfc::CDialog(kTemplateId, parent),
      m_length(length),
      m_tipId(tipId),
      m_position(position),
      m_diameter(diameter),
      m_setDefault(setDefault ? 1 : 0),
      m_modify(modify) {
    caption_ = "Add Stylus";
    // Designed layout: the fields on the left, the position group and its picture on the right.
    rect_ = mfc::Rect{0, 0, 460, 250};
    // Rectangles hold left, top, right and bottom: {150, 20, 230, 44} is 80 wide and 24 high. The
    // three pictures share one rectangle, so just one of them may be visible at a time.
    const struct {
        int id;
        mfc::ControlKind kind;
        const char* text;
        mfc::Rect rect;
    } controls[] = {
        {kLengthEdit, mfc::ControlKind::Edit, "", {150, 20, 230, 44}},
        {kTipIdEdit, mfc::ControlKind::Edit, "", {150, 54, 230, 78}},
        {kDiameterEdit, mfc::ControlKind::Edit, "", {150, 88, 230, 112}},
        {kDefaultCheck, mfc::ControlKind::CheckBox, "Set Default", {20, 124, 230, 144}},
        {kHorizontal, mfc::ControlKind::Radio, "Horizontal", {260, 30, 440, 50}},
        {kVerticalBottom, mfc::ControlKind::Radio, "Vertical_Bottom", {260, 54, 440, 74}},
        {kVertical, mfc::ControlKind::Radio, "Vertical", {260, 78, 440, 98}},
        {kHorizontalPicture, mfc::ControlKind::Picture, "", {300, 106, 400, 196}},
        {kVerticalBottomPicture, mfc::ControlKind::Picture, "", {300, 106, 400, 196}},
        {kVerticalPicture, mfc::ControlKind::Picture, "", {300, 106, 400, 196}},
        {0xFFF0, mfc::ControlKind::Static, "Stylus Length(mm):", {20, 22, 145, 42}},
        {0xFFF1, mfc::ControlKind::Static, "Stylus ID:", {20, 56, 145, 76}},
        {kTemplateId, mfc::ControlKind::Static, "Tip Diameter(mm):", {20, 90, 145, 110}},
        {0xFFF2, mfc::ControlKind::Group, "Stylus Positioin", {250, 8, 450, 200}},
        {mfc::IDOK, mfc::ControlKind::Button, "OK", {120, 206, 210, 234}},
        {mfc::IDCANCEL, mfc::ControlKind::Button, "Cancel", {250, 206, 340, 234}},
    };
    for (const auto& c : controls) {
        mfc::ControlState& s = Control(c.id);
        s.kind = c.kind;
        s.text = c.text;
        s.rect = c.rect;
    }
    Control(kHorizontalPicture).pictureId = 7052;
    Control(kVerticalBottomPicture).pictureId = 7054;
    Control(kVerticalPicture).pictureId = 7140;
    Control(kHorizontalPicture).visible = false;  // hidden in the template
    Control(kVerticalBottom).enabled = false;     // disabled in the template and never enabled
    OnCommand(kHorizontal, mfc::BN_CLICKED, [this] { choose(kPositionHorizontal); });
    OnCommand(kVerticalBottom, mfc::BN_CLICKED, [this] { choose(kPositionVerticalBottom); });
    OnCommand(kVertical, mfc::BN_CLICKED, [this] { choose(kPositionVertical); });
    // Checked silently while typing; OK reports.
    OnCommand(kTipIdEdit, mfc::EN_CHANGE, [this] { UpdateDataQuietly(); });
}

// Lengths run from 1 to 1000 mm and diameters from 0 to 99.999 mm, zero included. The position is
// not exchanged here; after construction choose sets it.
void CStylusDlg::DoDataExchange(mfc::CDataExchange& dx) {
    mfc::DDX_Text(dx, kLengthEdit, m_length, 1.0, 1000.0);
    mfc::DDX_Text(dx, kDiameterEdit, m_diameter, 0.0f, 99.999f);
    mfc::DDX_Check(dx, kDefaultCheck, m_setDefault);
    mfc::DDX_Text(dx, kTipIdEdit, m_tipId, kTipIdChars);
}

bool CStylusDlg::OnInitDialog() {
    mfc::CDialog::OnInitDialog();
    SetIcon(mfc::kIconId);
    SetWindowText("Add Stylus");
    // Without a given position the horizontal picture serves as a preview; m_position itself stays
    // kPositionNone and no button is checked.
    showPicture(m_position == kPositionNone ? kPositionHorizontal : m_position);
    // A position passed to the constructor selects the picture but does not count as a choice: the
    // user still has to click a button.
    m_positionChosen = false;
    CheckDlgButton(kDefaultCheck, m_setDefault);
    return true;
}

void CStylusDlg::showPicture(uint32_t position) {
    // A value that is neither horizontal nor vertical bottom falls through to the vertical
    // picture.
    const int shown = position == kPositionHorizontal       ? kHorizontalPicture
                      : position == kPositionVerticalBottom ? kVerticalBottomPicture
                                                            : kVerticalPicture;
    for (const int picture : {kHorizontalPicture, kVerticalBottomPicture, kVerticalPicture})
        ShowControl(picture, picture == shown);
}

void CStylusDlg::choose(uint32_t position) {
    m_position = position;
    m_positionChosen = true;
    const int chosen = position == kPositionHorizontal ? kHorizontal
                       : position == kPositionVerticalBottom ? kVerticalBottom
                                                             : kVertical;
    // Each of the three buttons is set explicitly, so the previous choice is cleared in the same
    // pass.
    for (const int button : {kHorizontal, kVerticalBottom, kVertical}) CheckDlgButton(button, button == chosen);
    showPicture(position);
}

void CStylusDlg::OnOK() {
    UpdateDataQuietly();
    // OK without a click on a position button closes the dialog with IDCANCEL and no message, so
    // the opener sees a cancel. This test comes first, so the checks below run only once a
    // position is chosen.
    if (!m_positionChosen) {
        EndDialog(mfc::IDCANCEL);
        return;
    }
    // Both refusals below return without ending the dialog, which leaves the entries open for
    // correction.
    if (m_tipId.size() > std::size_t(kTipIdChars)) {
        win32::MessageBoxW(this, L"Tip ID should be less than 8 characters.", L"TVN Error Message", kBoxStyle);
        return;
    }
    if (m_diameter < 0.0f) {
        win32::MessageBoxW(this, L"Tip diameter cannot be a negative value.", L"TVN Error Message", kBoxStyle);
        return;
    }
    mfc::CDialog::OnOK();
}

}  // namespace TVNSVII
