#pragma once
// The stylus selection dialog: the styli of a hand-held probe in one list (index, position with
// its picture, length, tip offset, name), the default stylus of each position marked. The
// operator selects, sets as default, adds, deletes and sorts styli, and starts the offset
// calibration, the offset verification, the in-field calibration (a modeless child) and the
// scanner calibration. "OK" ends the dialog with 5, a close request with IDCANCEL; "Select
// Stylus" (also Enter) keeps it open.
//
// The list is the parameter reader's for QL3 and NX2 probes and the probe library's for the
// others (StylusStore), chosen at each use by the probe's kind.
#include <array>
#include <memory>
#include <vector>

#include "TVNSVII/TVNTipOffset.h"
#include "dialogs/ManageStylusServices.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CManageStylusDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7047;
    static constexpr int kList = 7014, kAdd = 7016, kDelete = 7017, kSetDefault = 7022, kCalibrate = 7015,
                         kVerify = 7023, kInfield = 7013, kQuarlex = 7060, kOk = 7050;
    static constexpr int kInfieldTemplateId = 7074;
    static constexpr int kOkResult = mfc::IDIGNORE;  // "OK" ends the dialog with 5
    static constexpr mfc::UINT kFirstChildClosed = mfc::WM_USER + 100;  // +100, +101, +102: slots 0, 1, 2
    static constexpr int kInfieldSlot = 1;
    static constexpr mfc::COLORREF kBlue = 0xFF0000, kWhite = 0xFFFFFF;
    // Header pictures: a square, an up and a down triangle.
    static constexpr int kHeaderUp = 1, kHeaderDown = 2;

    CManageStylusDlg(CTVNSVIIDevice* device, CTvnKV* probe, CTaskManager* taskManager, ProbePrmReader* reader,
                     CDataSampler* sampler, CDataCollection* collection, win32::EventHandle taskEvent,
                     mfc::CWnd* parent);
    // The same dialog on other services (tests); null services: the dialog opens empty.
    CManageStylusDlg(std::unique_ptr<ManageStylusServices> services, mfc::CWnd* parent);
    ~CManageStylusDlg() override;

    // The child dialog held in a slot (0..2), or null.
    mfc::CDialog* child(int slot) const;

    // State the tests read.
    uint32_t m_currentIndex = 0;
    uint32_t m_activePosition = 0;
    bool m_sortDescending = true;
    bool m_closing = false;
    CTipOffset m_selected;
    std::vector<int> m_stylusPictures;  // bitmap ids by position

protected:
    bool OnInitDialog() override;
    void OnClose() override;
    void OnMessage(mfc::UINT message, mfc::WPARAM wParam, mfc::LPARAM lParam) override;

private:
    void layout();
    void setupList();
    void fillList();
    bool isDefault(StylusStore& store, const CTipOffset& tip);
    bool virtualLevelMissing(const wchar_t* text);
    int selectedRow(StylusStore& store);
    bool activate(StylusStore& store, uint32_t index);
    bool makeSelectedActive(StylusStore& store);

    void OnSelect();
    void OnSetDefault();
    void OnAdd();
    void OnDelete();
    void OnCalibrate();
    void OnVerify();
    void OnInfield();
    void OnQuarlex();
    void OnRowClick(const mfc::ListEvent& event, bool doubleClick);
    void OnColumnClick(const mfc::ListEvent& event);

    std::unique_ptr<ManageStylusServices> s_;
    std::array<std::unique_ptr<mfc::CDialog>, 3> children_;
};

}  // namespace TVNSVII
