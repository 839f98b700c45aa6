#pragma once
// One toolkit window drawing one dialog model from its control state, and feeding the user's
// clicks, keys, resizes and close box back to the model.
#include <FL/Fl_Double_Window.H>

#include "mfc/Dialog.h"

namespace mfcview {

class ModelWindow final : public Fl_Double_Window {
public:
    ModelWindow(mfc::CWnd* model, const mfc::Rect& rect, const char* caption);
    // Null once the model is gone (set with the UI lock held).
    mfc::CWnd* model = nullptr;
    bool inputDisabled = false;  // an owner of a running modal dialog
    bool syncing = false;        // a resize made by the view, not by the user
    bool topmostSet = false;

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;
    void pressCloseBox();

private:
    int controlAt(int x, int y, mfc::ControlKind* kind) const;
};

}  // namespace mfcview
