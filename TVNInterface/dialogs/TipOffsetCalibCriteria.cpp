#include "dialogs/TipOffsetCalibCriteria.h"

#include <cstdio>

namespace TVNSVII {

CTipOffsetCalibCriteria::CTipOffsetCalibCriteria(float shakingTolerance, float errorTolerance, uint32_t,
                                                 mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), m_shakingTolerance(shakingTolerance), m_errorTolerance(errorTolerance) {
    caption_ = "Enter Criteria";
    rect_ = mfc::Rect{0, 0, 300, 170};  // designed: two labelled edits, the check box, OK
    Control(kShakingEdit).kind = mfc::ControlKind::Edit;
    Control(kShakingEdit).rect = mfc::Rect{170, 20, 280, 44};
    Control(kErrorEdit).kind = mfc::ControlKind::Edit;
    Control(kErrorEdit).rect = mfc::Rect{170, 56, 280, 80};
    // Kept as in the template; neither the dialog nor its opener reads it.
    Control(kOverrideCheck).kind = mfc::ControlKind::CheckBox;
    Control(kOverrideCheck).text = "Override Default Values";
    Control(kOverrideCheck).rect = mfc::Rect{20, 92, 280, 112};
    Control(mfc::IDOK).kind = mfc::ControlKind::Button;
    Control(mfc::IDOK).text = "OK";
    Control(mfc::IDOK).rect = mfc::Rect{110, 126, 190, 154};
    // The template's texts (statics without an id of their own).
    const struct {
        int id;
        const char* text;
        mfc::Rect rect;
    } texts[] = {{0xFFF0, "Shaking Tolerance(mm)", {20, 22, 165, 42}},
                 {0xFFF1, "Error Tolerance(mm)", {20, 58, 165, 78}},
                 {0xFFF2, "Static", {200, 130, 290, 150}}};
    for (const auto& t : texts) {
        Control(t.id).text = t.text;
        Control(t.id).rect = t.rect;
    }
    OnCommand(kShakingEdit, mfc::EN_CHANGE, [] {});
}

void CTipOffsetCalibCriteria::DoDataExchange(mfc::CDataExchange& dx) {
    mfc::DDX_Text(dx, kShakingEdit, m_shakingTolerance, kLowest, kHighest);
    mfc::DDX_Text(dx, kErrorEdit, m_errorTolerance, kLowest, kHighest);
}

// No base start-up: the fields show "%f" of the members, without a data exchange.
bool CTipOffsetCalibCriteria::OnInitDialog() {
    SetIcon(mfc::kIconId);
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(m_shakingTolerance));
    SetDlgItemText(kShakingEdit, text);
    std::snprintf(text, sizeof text, "%f", double(m_errorTolerance));
    SetDlgItemText(kErrorEdit, text);
    return true;
}

}  // namespace TVNSVII
