/*
 * Asks the user for a missing accessory parameter file and installs it in the parameter folder
 * under the one name that the kind and id allow. copyPrmFile gets that name from expectedFileName,
 * shows it, and takes the picked file only if its own name matches. The file then goes to a
 * temporary name and is renamed into place. No state is kept between calls, so a caller learns the
 * outcome from the returned code alone.
 */
#include "device/ControllerFileCopy.h"

#include <cwchar>
#include <filesystem>
#include <system_error>

#include "device/ErrorMessages.h"
#include "device/Logger.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr int kScannerCalibrationKind = 3;
constexpr size_t kMessageCapacity = 1024;
}  // namespace

// Kind 2 with id 1234 gives Tg1234.prm and kind 0 gives 1234-Nexil.prm; the number is not padded.
std::wstring ControllerFileCopy::expectedFileName(int kind, uint32_t id) {
    const std::wstring number = std::to_wstring(id);
    switch (kind) {
    case 0: return number + L"-Nexil.prm";
    case 1: return number + L"-Kelvane.prm";
    case 2: return L"Tg" + number + L".prm";
    case kScannerCalibrationKind: return number + L"-Quarl.txt";
    default: return L"";
    }
}

int ControllerFileCopy::copyPrmFile(int kind, uint32_t id, const wchar_t* folder) {
    TVN_LOG(GetDeviceLogger(), LOG_INF, L"Entered.");
    const std::wstring expected = expectedFileName(kind, id);
    // A std::wstring may not be built from a null pointer, so a null folder becomes empty text
    // here.
    const std::wstring folderText = folder ? folder : L"";
    wchar_t message[kMessageCapacity];
    std::swprintf(message, kMessageCapacity,
                  L"%ls file not found in: %ls. Please choose the location of prm file to be copied to the "
                  L"current directory.",
                  expected.c_str(), folderText.c_str());
    win32::MessageBoxW(nullptr, message, kErrorBoxCaption, kErrorBoxFlags);

    win32::OpenFileRequest request;
    request.title = kind == kScannerCalibrationKind ? L"Open TXT file" : L"Open PRM file";
    request.filter = L"PRM  files (*.prm)|*.prm|TXT files (*.txt)|*.txt|All Files (*.*)|*.*|";
    request.defaultExtension = L"PRM or TXT";
    std::filesystem::path chosen;
    if (!win32::GetOpenFileName(request, chosen)) return kCancelled;

    // An unlisted kind has an empty expected name and is refused here whatever was picked, after
    // both the message and the dialog have been shown.
    if (expected.empty() || win32::FromPath(chosen.filename()) != expected) {
        win32::MessageBoxW(nullptr, L"Not a valid file.", kErrorBoxCaption, kErrorBoxFlags);
        return kWrongFile;
    }
    const std::filesystem::path target = win32::ToPath(folderText) / chosen.filename();
    std::error_code ec;
    // Without this test a file picked from the target folder itself would be copied onto its own
    // name. An error from a target that does not exist yet does no harm, since copy_file sets ec
    // anew.
    if (std::filesystem::equivalent(chosen, target, ec)) return kCopied;  // already in place
    std::filesystem::path temp = target;
    temp += L".copying";
    std::filesystem::copy_file(chosen, temp, std::filesystem::copy_options::overwrite_existing, ec);
    // The temporary lies beside the target, so the rename stays in one folder and an old file
    // keeps its content until the new one is complete.
    if (!ec) std::filesystem::rename(temp, target, ec);
    if (ec) {
        // The temporary may not exist if the copy failed early, so the result of the removal is
        // dropped and kCopyFailed stands.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        TVN_LOG(GetDeviceLogger(), LOG_ERR, L"Copying the accessory file failed.");
        return kCopyFailed;
    }
    return kCopied;
}

}  // namespace TVNSVII
