#pragma once
// The sampler's tracker model: CTvnSV for family 1, CTvnV7 for any other family.
#include "TVNTracker/Tracker.h"

// 0 and `model` set (owned by the caller, deleted through CTracker's virtual destructor), or
// 10 when memory is short (`model` null).
int createTrackerModel(int family, CTracker*& model);
