#pragma once
// Letting the user supply a missing accessory file: a message, an open-file dialog through the
// UI service (headless: cancelled) and a copy into the parameter folder; behind
// CDevController::copyPrmFile.
#include <cstdint>
#include <string>

namespace TVNSVII {

class ControllerFileCopy {
public:
    enum Result : int { kCopied = 0, kCancelled = 0, kCopyFailed = 1, kWrongFile = 2 };

    // The file a kind names for an accessory id: 0 "%d-Nexil.prm", 1 "%d-Kelvane.prm",
    // 2 "Tg%d.prm", 3 "%d-Quarl.txt"; any other kind an empty name.
    static std::wstring expectedFileName(int kind, uint32_t id);

    // 0 copied or cancelled (the caller then tries its file again), 1 the copy failed, 2 the
    // chosen file does not have the expected name (exact comparison). The copy goes through a
    // temporary file in `folder`, so a failed copy leaves no partial file; an existing file
    // of that name is replaced. `folder` is not changed.
    static int copyPrmFile(int kind, uint32_t id, const wchar_t* folder);
};

}  // namespace TVNSVII
