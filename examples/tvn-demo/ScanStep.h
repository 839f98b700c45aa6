#pragma once
// The demo's scan: QLScan arms the scan of the QL3 probe in the simulated tracker's hand; with its
// button held the probe sweeps its line scanner for 3 s along a plane of the simulator's scene
// while the library delivers the scan lines to the callback; releasing the button ends the scan. The last line printed is
//   scan: <L> lines, <P> points, plane residual rms <r> mm max <m> mm
// with the distances of the delivered points from the simulator's plane.
#include <string>

#include "DemoSession.h"

namespace demo {

// False after printing the reason (a failing QLScan among them).
bool RunScan(DemoSession& session, const std::string& simControl);

}  // namespace demo
