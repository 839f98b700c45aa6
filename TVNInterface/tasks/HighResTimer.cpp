#include "tasks/HighResTimer.h"

namespace TVNSVII {

namespace {
const HighResTimer g_libraryTimer;  // constructed when the library is loaded
}  // namespace

const HighResTimer& HighResTimer::library() { return g_libraryTimer; }

}  // namespace TVNSVII
