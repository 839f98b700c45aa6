#pragma once
// The calibration criteria dialog: the shaking and error tolerances (mm) of a stylus offset
// calibration, each 0.1 to 2.0.
#include <cstdint>

#include "mfc/DataExchange.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

class CTipOffsetCalibCriteria : public mfc::CDialog {
public:
    static constexpr int kTemplateId = 7114;
    static constexpr int kShakingEdit = 7052, kErrorEdit = 7057, kOverrideCheck = 7031;
    static constexpr float kLowest = 0.1f, kHighest = 2.0f;

    CTipOffsetCalibCriteria(float shakingTolerance, float errorTolerance, uint32_t unused, mfc::CWnd* parent);

    float m_shakingTolerance;
    float m_errorTolerance;

protected:
    void DoDataExchange(mfc::CDataExchange& dx) override;
    bool OnInitDialog() override;
};

}  // namespace TVNSVII
