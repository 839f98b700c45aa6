#pragma once
// The probe dialogs' attitude check box: checked, the attitude window runs down the screen's left
// (half its height for the head-LED probes) with the dialog at the right; unchecked, the window is
// hidden and the dialog centred.
#include "dialogs/AttAngle.h"
#include "mfc/Dialog.h"

namespace TVNSVII {

// `Services` opens the window (`displayAttitudes`, an error code) and shows what failed.
template <class Services>
void PlaceAttitudeWindow(mfc::CDialog& dialog, Services& services, bool show, bool halfHeight) {
    const mfc::Rect screen = mfc::ScreenRect();
    const int w = dialog.GetWindowRect().width(), h = dialog.GetWindowRect().height();
    if (show) {
        CAttAngle* window = services.attitudeWindow();
        if (!window) {
            if (const int code = services.displayAttitudes()) {
                services.showDeviceError(code);
                return;
            }
            window = services.attitudeWindow();
            if (!window) return;
        }
        window->SetWindowPos(0, 0, screen.width() - w - 2, halfHeight ? screen.height() / 2 : screen.height() - 5,
                             true);
        window->ShowWindow(mfc::SW_SHOW);
        dialog.SetWindowPos(screen.width() - w, 0, w, h, false);
    } else if (CAttAngle* window = services.attitudeWindow()) {
        window->ShowWindow(mfc::SW_HIDE);
        dialog.SetWindowPos((screen.width() - w) / 2, (screen.height() - h) / 2, w, h, false);
    }
}

}  // namespace TVNSVII
