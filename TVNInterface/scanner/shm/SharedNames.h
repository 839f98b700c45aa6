#pragma once
// The names of the scan path's shared objects (segments and semaphores): the fixed name after
// the text of QUARL_SHM_PREFIX, so that parallel runs never share one. A prefix may hold letters,
// digits, '_', '-' and '.' only; any other prefix gives an empty name, which opens nothing.
#include <string>

namespace sharedqueue {

std::string SharedName(const char* base);
// Removes both segments and both semaphores of the current prefix (tests, demo clean-up).
void RemoveSharedObjects();

}  // namespace sharedqueue
