// The scanner calibration dialog opened through the controller of a facade connected to the
// simulated tracker: its checks, then the dialog headless (it cancels at once without input).
#include <gtest/gtest.h>

#include <cstdlib>

#include "ConnectedKV3.h"
#include "TVNSVII/DevController.h"

namespace {

using TVNSVII::CDevController;

TEST(QuarlCalibOpener, AnswersNotInitialisedWithoutATracker) {
    TVNSVII::CTVNSVIIDevice device;
    EXPECT_EQ(CDevController(&device).openQLCalibDlg(), TVNSVII::TVN_ERR_NOT_INITIALIZED);
}

class QuarlCalibFacade : public dialogtest::ConnectedKV3 {};

TEST_F(QuarlCalibFacade, NeedsTheLineScannerThenRunsTheDialogToItsEnd) {
    ::unsetenv("DISPLAY");  // headless: no view starts
    ConnectAt(tvntest::addresses::kQuarlCalibFacade);
    CDevController controller(&device_);
    EXPECT_EQ(controller.openQLCalibDlg(), TVNSVII::TVN_ERR_SCANNER_NOT_DETECTED);
    TVNSVII::CTVNSVIIDeviceTestPeer::setAccessoryModel(device_, TVNSVII::TVN_QUARL);
    EXPECT_EQ(controller.openQLCalibDlg(), TVNSVII::TVN_OK);
}

}  // namespace
