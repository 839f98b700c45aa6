// displayAttitudes and CloseAttDlg on a facade connected to the simulated controller with a KV3
// probe, headless (the display, if any, is ignored here).
#include <cstdlib>

#include "ConnectedKV3.h"
#include "TVNSVII/DevController.h"

namespace {

class AttitudeFromTheFacade : public dialogtest::ConnectedKV3 {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }  // the headless models only
};

TEST_F(AttitudeFromTheFacade, OpensOnceTopmostAtHalfTheScreenWithTheStylusCaption) {
    ConnectAt(tvntest::addresses::kAttitudeOpens);
    ASSERT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    TVNSVII::CAttAngle* window = Window();
    ASSERT_NE(window, nullptr);
    {
        mfc::UiGuard ui(mfc::UiLock());
        const mfc::Rect screen = mfc::ScreenRect();
        EXPECT_EQ(window->GetWindowRect(), (mfc::Rect{1, 1, 1 + screen.width() / 2, 1 + screen.height() / 2}));
        EXPECT_TRUE(window->IsTopmost());
        EXPECT_TRUE(window->IsWindowVisible());
        EXPECT_EQ(window->GetIconId(), mfc::kIconId);
        const std::string caption = window->GetWindowText();
        EXPECT_EQ(caption.rfind("Attitude Angles - [Stylus 1: ", 0), 0u) << caption;
        EXPECT_EQ(caption.back(), ']');
        // The placement started the gauge timer; a tick draws the sampler's values.
        EXPECT_EQ(window->TimerPeriod(TVNSVII::CAttAngle::kGaugeTimer), 100);
        window->SendMessage(mfc::WM_TIMER, TVNSVII::CAttAngle::kGaugeTimer);
        EXPECT_GT(window->Control(TVNSVII::CAttAngle::kTopPanel).paint.serial, 0u);
        EXPECT_FALSE(window->Control(TVNSVII::CAttAngle::kTopPanel).paint.runs[0].text.empty());
        // Closing only hides.
        window->UserClose();
        EXPECT_TRUE(window->IsWindow());
        EXPECT_FALSE(window->IsWindowVisible());
    }
    TVNSVII::REALTIME_INFO record;
    EXPECT_EQ(device_.getRTData(record), TVNSVII::TVN_OK);
    // A second call shows the same window again.
    ASSERT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    EXPECT_EQ(Window(), window);
    EXPECT_TRUE(window->IsWindowVisible());
    // The controller's entry shows the hidden window of a KV3 probe again.
    {
        mfc::UiGuard ui(mfc::UiLock());
        window->UserClose();
    }
    TVNSVII::CDevController controller(&device_);
    ASSERT_EQ(controller.displayAttitudes(), TVNSVII::TVN_OK);
    EXPECT_TRUE(window->IsWindowVisible());
    TVNSVII::CTVNSVIIDevice::CloseAttDlg(&device_);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(controller.displayAttitudes(), TVNSVII::TVN_ERR_NOT_INITIALIZED);  // no window
}

// A window destroyed otherwise than by the device calls its close callback, which lets the
// device drop it: it is deleted once its destruction has run, and a new one can be opened.
TEST_F(AttitudeFromTheFacade, AWindowDestroyedElsewhereIsDeletedAfterItsLastEvent) {
    ConnectAt(tvntest::addresses::kAttitudeDestroyed);
    ASSERT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    Window()->DestroyWindow();
    EXPECT_EQ(Window(), nullptr);
    ASSERT_EQ(device_.displayAttitudes(), TVNSVII::TVN_OK);
    EXPECT_NE(Window(), nullptr);
    // Disconnection destroys it without the callback; teardown deletes it.
    device_.DisConnect();
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(AttitudeFromTheFacade, TheWirelessWindowIsReplacedOnEveryOpen) {
    ConnectAt(tvntest::addresses::kWirelessOpens);
    for (int open = 0; open < 2; ++open) {
        ASSERT_EQ(device_.openProbeWirelessStrengthDialog(nullptr), TVNSVII::TVN_OK);
        mfc::UiGuard ui(mfc::UiLock());
        TVNSVII::CProbeWirelessStrength* window = TVNSVII::CTVNSVIIDeviceTestPeer::wireless(device_);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsWindowVisible());
        EXPECT_EQ(window->GetWindowText(), "Wireless Accessory Signal Strength");
        EXPECT_TRUE(window->HasTimer(TVNSVII::CProbeWirelessStrength::kTimer));  // connected
        window->UserClose();  // destroyed; the object stays until the next open
        EXPECT_FALSE(window->IsWindow());
    }
}

}  // namespace
