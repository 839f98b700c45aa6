#pragma once
// The add-stylus dialog: length, ID, tip diameter, position on the probe and the default flag of
// a new stylus.
#include <cstdint>
#include <string>

#include "mfc/DataExchange.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CStylusDlg : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7051;
    static constexpr int kLengthEdit = 7021, kTipIdEdit = 7023, kDiameterEdit = 7056, kDefaultCheck = 7031;
    static constexpr int kHorizontal = 7017, kVerticalBottom = 7018, kVertical = 7060;
    static constexpr int kHorizontalPicture = 7019, kVerticalBottomPicture = 7020, kVerticalPicture = 7072;
    static constexpr int kTipIdChars = 6;
    // Positions (the stylus kinds of a tip record).
    static constexpr uint32_t kPositionNone = 0, kPositionVerticalBottom = 1, kPositionVertical = 2,
                              kPositionHorizontal = 3;

    CStylusDlg(mfc::CWnd* parent, uint32_t position, double length, const std::string& tipId, float diameter,
               bool setDefault, bool modify);
    void setFamily(bool nexilFamily) { m_family = nexilFamily; }

    bool m_family = false;
    bool m_positionChosen = false;
    double m_length;
    std::string m_tipId;
    uint32_t m_position;
    float m_diameter;
    int m_setDefault;
    bool m_modify;  // the modify variant is not built: the dialog always adds

protected:
    void DoDataExchange(mfc::CDataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void choose(uint32_t position);
    void showPicture(uint32_t position);
};

}  // namespace TVNSVII
