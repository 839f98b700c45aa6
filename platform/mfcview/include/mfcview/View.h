#pragma once
// The FLTK view of the dialog runtime. Started once a display is there (DISPLAY set and the
// server reachable): its UI thread runs the toolkit's loop, pumps the models' messages and
// timers, and draws each live model in a window of its own. Without a display nothing starts
// and the models stay headless.
#include "mfc/Dialog.h"

namespace mfcview {

// True when the view runs (started now or before).
bool StartIfDisplay();
bool Running();
// Ends the UI thread (its windows go with it); the runtime is headless again.
void Stop();

// For tests under a display: the X window of a model's view once it is mapped (0 before), and
// the close box of that window pressed as the window manager would.
unsigned long WindowId(const mfc::CWnd& model);
void PressCloseBox(const mfc::CWnd& model);

}  // namespace mfcview
