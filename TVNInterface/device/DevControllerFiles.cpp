// The controller service's file members.
#include "TVNSVII/DevController.h"
#include "device/ControllerFileCopy.h"

namespace TVNSVII {

int CDevController::copyPrmFile(int kind, uint32_t id, const wchar_t* folder) try {
    return ControllerFileCopy::copyPrmFile(kind, id, folder);
} catch (...) {
    return ControllerFileCopy::kCopyFailed;
}

}  // namespace TVNSVII
