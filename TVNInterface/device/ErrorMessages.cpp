#include "device/ErrorMessages.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>

#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

struct StringEntry {
    int32_t id;
    const wchar_t* text;
};

constexpr StringEntry kStringTable[] = {
#include "string_table.inc"
};

static_assert(std::adjacent_find(std::begin(kStringTable), std::end(kStringTable),
                                 [](const StringEntry& a, const StringEntry& b) { return a.id >= b.id; }) ==
                  std::end(kStringTable),
              "string table identifiers must ascend, each once");

constexpr wchar_t kMessagePrefix[] = L"TVN Error Message: ";
constexpr int32_t kInvalidCodeId = 999;

constexpr std::size_t LongestTableText() {
    std::size_t longest = 0;
    for (const StringEntry& entry : kStringTable)
        longest = std::max(longest, std::char_traits<wchar_t>::length(entry.text));
    return longest;
}
static_assert(std::size(kMessagePrefix) + LongestTableText() <= kErrorMessageCapacity,
              "every table text with its prefix and terminator fits the documented buffer");
static_assert(kErrorBoxFlags == (win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST));

// Texts of the message box that replace the table's; "%d" takes the code. Unused slots are 0.
struct BuiltInText {
    int32_t codes[6];
    const wchar_t* text;
};

constexpr BuiltInText kBuiltInTexts[] = {
    {{20, 25, 303, 470, 471, 473}, L"One of the measurement parameters is out of valid range!"},
    {{26}, L"TVN device is not detected or the device is not initialized correctly (%d)!"},
    {{31, 40, 41, 42, 43}, L"Nest reading function has resulted in an error (%d)!"},
    {{33}, L"TVN Laser Tracker QVC repeatability error has occurred (%d)!"},
    {{34}, L"TVN Laser Tracker QVC operation is not running (%d)!"},
    {{242}, L"TVN Laser Tracker birdbath position is out of range. Contact TVN Support team."},
    {{250}, L"TVN Laser Tracker accessory rotation matrix could not be retrieved!"},
    {{304, 325},
     L"TVN Laser Tracker PRM file cannot be read. Either the format is wrong or the file is empty. "
     L"Contact TVN Support team."},
    {{353}, L"TVN Laser Tracker is already connected!"},
    {{376}, L"PNT AZ is out of positive range!"},
    {{377}, L"PNT AZ is out of negative range!"},
    {{378}, L"PNT EL is out of positive range!"},
    {{379}, L"PNT EL is out of negative range!"},
    {{409}, L"Tracker homing function has failed with an error (%d)!"},
    {{460}, L"Error has occured while performing LED operation!"},
    {{510}, L"Accessory measurement is out of valid range (%d)!"},
    {{516, 551}, L"Error in parsing TVN Laser Tracker accessory PRM file (%d)!"},
    {{524}, L"KV360 Scan is not ready!"},
    {{526}, L"Accessory measurement could not be started. Please try again."},
    {{527}, L"Accessory measurement has timed out!"},
    {{541}, L"Quarlex is not ready!"},
    {{681}, L"TVN Laser Tracker virtual level is disabled!"},
    {{701},
     L"Triggering mode cannot be started. Check the accessory or external trigger source for "
     L"proper connection."},
    {{702},
     L"Triggering mode cannot be started.Check the accessory or external trigger source for "
     L"proper connection."},
    {{706}, L"Accessory encoder index search is not finished!"},
    {{802}, L"Mask set for data capture mode is incorrect!"},
    {{803}, L"This TVN Laser Tracker controller cannot be set or reset to diagnostic mode!"},
    {{805}, L"TVN Device Interface function call has been removed!"},
    {{806}, L"This TVN Laser Tracker does not have Ostrel Camera!"},
    {{808}, L"TVN Laser Tracker 'Servo' motor power is turned off!"},
    {{809}, L"TVN Laser Tracker does not support this data collection mode!"},
    {{811}, L"Accessory single point data collection mode is not enabled!"},
    {{812}, L"This function is reserved for future use!"},
    {{813}, L"Cannot start accessory tip offset verification!"},
    {{814}, L"Cannot start accessory in-field calibration!"},
    {{815}, L"Accessory tip offset calibration is not successful!"},
    {{816}, L"TVN Laser Tracker does not support this feature!"},
    {{817}, L"This function is already running!"},
    {{819}, L"You need to 'Home' the TVN Laser Tracker!"},
    {{820}, L"TVN Laser Tracker homing operation failed during Virtual Level!"},
    {{828}, L"Accessory tip is not defined."},
    {{829}, L"The application failed to get response from TVN Laser Tracker"},
};

const wchar_t* BuiltInTextOf(int32_t code) {
    for (const BuiltInText& entry : kBuiltInTexts)
        if (std::find(std::begin(entry.codes), std::end(entry.codes), code) != std::end(entry.codes))
            return entry.text;
    return nullptr;
}

template <typename... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t text[512] = {};
    std::swprintf(text, std::size(text), format, args...);
    text[std::size(text) - 1] = L'\0';
    return text;
}

std::wstring TableText(int32_t id) {
    const wchar_t* text = StringTableText(id);
    return text ? text : L"";
}

// "(<folder>/<file>)": the file of the working folder that the message names.
std::wstring FolderFileSuffix(std::wstring_view folder, const std::wstring& file) {
    return L"(" + win32::FromPath(win32::ToPath(folder) / win32::ToPath(file)) + L")";
}

}  // namespace

const wchar_t* StringTableText(int32_t id) {
    auto it = std::lower_bound(std::begin(kStringTable), std::end(kStringTable), id,
                               [](const StringEntry& entry, int32_t key) { return entry.id < key; });
    return (it != std::end(kStringTable) && it->id == id) ? it->text : nullptr;
}

bool WriteErrorMessage(wchar_t* buffer, int capacity, int32_t code) {
    if (!buffer || capacity < 1) return false;
    const wchar_t* text = StringTableText(code);
    std::wstring message = kMessagePrefix;
    if (text)
        message += text;
    else
        message += StringTableText(kInvalidCodeId) + Format(L"(#%d)", code);
    win32::CopyToWideBuffer(buffer, static_cast<size_t>(capacity), message);
    return text != nullptr;
}

std::wstring ErrorBoxText(int32_t code, const ErrorTextContext& context) {
    if (const wchar_t* builtIn = BuiltInTextOf(code)) return Format(builtIn, code);
    const std::wstring id = std::to_wstring(context.accessoryId);
    switch (code) {
        case 326:
            return TableText(326) + L"(" + std::wstring(context.workFolder) + L")";
        case 512:
            return TableText(512) +
                   FolderFileSuffix(context.workFolder,
                                    id + (context.nexilProbeFile ? L"-Nexil.prm" : L"-Kelvane.prm"));
        case 550:
            return TableText(550) + FolderFileSuffix(context.workFolder, L"Tg" + id + L".prm");
        case 570:
            return TableText(570) + FolderFileSuffix(context.workFolder, id + L"-Quarl.txt");
        case 407:
            return TableText(407) +
                   Format(StringTableText(412), static_cast<double>(context.admCutoffIntensity));
        default:
            return TableText(code);
    }
}

void ShowErrorBox(int32_t code, const ErrorTextContext& context) {
    if (code == 0) return;
    const std::wstring text = ErrorBoxText(code, context);
    win32::MessageBoxW(nullptr, text.c_str(), kErrorBoxCaption, kErrorBoxFlags);
}

}  // namespace TVNSVII
