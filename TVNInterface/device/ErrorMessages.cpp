/*
 * Turns error codes into text for two uses: a line copied into a caller's buffer and a warning
 * message box. The buffer path uses only the sorted string table, with a fallback naming the
 * number of an unknown code. The box path tries the built-in texts first, then texts composed with
 * a folder, file name or intensity, and last the table. The tables are constant and no state is
 * kept between calls. Compile-time checks hold the table's order, the documented buffer size and
 * the box flags to what the code relies on.
 */
#include "device/ErrorMessages.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>

#include "TVNSVII/TVNErrorCodes.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

// The rows of string_table.inc must expand to this pair. The text is a literal, so pointers to it
// stay valid for the whole run.
struct StringEntry {
    int32_t id;
    const wchar_t* text;
};

constexpr StringEntry kStringTable[] = {
#include "string_table.inc"
};

// The search looks for a neighbouring pair whose ids do not rise; reaching the end means there is
// none. The binary search in StringTableText depends on this, and a row added out of place or
// twice stops the build.
static_assert(std::adjacent_find(std::begin(kStringTable), std::end(kStringTable),
                                 [](const StringEntry& a, const StringEntry& b) { return a.id >= b.id; }) ==
                  std::end(kStringTable),
              "string table identifiers must ascend, each once");

constexpr wchar_t kMessagePrefix[] = L"TVN Error Message: ";
// Row of the text used for codes the table does not know. WriteErrorMessage uses it without a null
// test, so this row must stay in the table.
constexpr int32_t kInvalidCodeId = 999;

constexpr std::size_t LongestTableText() {
    std::size_t longest = 0;
    for (const StringEntry& entry : kStringTable)
        longest = std::max(longest, std::char_traits<wchar_t>::length(entry.text));
    return longest;
}
// The size of the prefix array already counts its terminator: 19 characters and 1 make 20, which
// with a longest text of 148 gives exactly the 168 of kErrorMessageCapacity. A longer table text
// therefore needs a larger capacity, and callers' buffers must grow with it.
static_assert(std::size(kMessagePrefix) + LongestTableText() <= kErrorMessageCapacity,
              "every table text with its prefix and terminator fits the documented buffer");
// The header spells the flags as a plain number and so needs no win32 include; this check ties
// that number to the named constants.
static_assert(kErrorBoxFlags == (win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST));

// Texts of the message box that replace the table's; "%d" takes the code. Unused slots are 0.
struct BuiltInText {
    // Six slots is what the longest row needs. Shorter rows are filled with 0, so 0 cannot serve
    // as a code of its own here.
    int32_t codes[6];
    const wchar_t* text;
};

// A text here takes precedence over the table's for the message box only; WriteErrorMessage does
// not look at it. Each text is used as a format string, so a literal percent sign would have to be
// doubled.
constexpr BuiltInText kBuiltInTexts[] = {
    {{TVN_ERR_PARAMETER_OUT_OF_RANGE, TVN_ERR_PARAMETER_INVALID, TVN_ERR_PARAMETER_OUT_OF_RANGE_303,
      TVN_ERR_COLLECTION_PARAMETER_470, TVN_ERR_COLLECTION_PARAMETER_471, TVN_ERR_COLLECTION_PARAMETER_473},
     L"One of the measurement parameters is out of valid range!"},
    {{TVN_ERR_DEVICE_NOT_DETECTED}, L"TVN device is not detected or the device is not initialized correctly (%d)!"},
    {{TVN_ERR_NEST_READING, TVN_ERR_NEST_READING_40, TVN_ERR_NEST_READING_41, TVN_ERR_NEST_READING_42,
      TVN_ERR_NEST_READING_43},
     L"Nest reading function has resulted in an error (%d)!"},
    {{TVN_ERR_QVC_REPEATABILITY}, L"TVN Laser Tracker QVC repeatability error has occurred (%d)!"},
    {{TVN_ERR_QVC_NOT_RUNNING}, L"TVN Laser Tracker QVC operation is not running (%d)!"},
    {{TVN_ERR_BIRDBATH_OUT_OF_RANGE},
     L"TVN Laser Tracker birdbath position is out of range. Contact TVN Support team."},
    {{TVN_ERR_ACCESSORY_ROTATION_UNAVAILABLE}, L"TVN Laser Tracker accessory rotation matrix could not be retrieved!"},
    {{TVN_ERR_PRM_FILE_UNREADABLE, TVN_ERR_SETTINGS_FILE_UNREADABLE},
     L"TVN Laser Tracker PRM file cannot be read. Either the format is wrong or the file is empty. "
     L"Contact TVN Support team."},
    {{TVN_ERR_ALREADY_CONNECTED}, L"TVN Laser Tracker is already connected!"},
    {{TVN_ERR_PNT_AZIMUTH_ABOVE_RANGE}, L"PNT AZ is out of positive range!"},
    {{TVN_ERR_PNT_AZIMUTH_BELOW_RANGE}, L"PNT AZ is out of negative range!"},
    {{TVN_ERR_PNT_ELEVATION_ABOVE_RANGE}, L"PNT EL is out of positive range!"},
    {{TVN_ERR_PNT_ELEVATION_BELOW_RANGE}, L"PNT EL is out of negative range!"},
    {{TVN_ERR_HOMING_FAILED}, L"Tracker homing function has failed with an error (%d)!"},
    {{TVN_ERR_LED_OPERATION}, L"Error has occured while performing LED operation!"},
    {{TVN_ERR_ACCESSORY_OUT_OF_RANGE}, L"Accessory measurement is out of valid range (%d)!"},
    {{TVN_ERR_ACCESSORY_PRM_PARSE, TVN_ERR_PNT_PRM_NOT_LOADED},
     L"Error in parsing TVN Laser Tracker accessory PRM file (%d)!"},
    {{TVN_ERR_SCAN_NOT_READY}, L"KV360 Scan is not ready!"},
    {{TVN_ERR_PROBE_MEASUREMENT_NOT_STARTED}, L"Accessory measurement could not be started. Please try again."},
    {{TVN_ERR_PROBE_MEASUREMENT_TIMED_OUT}, L"Accessory measurement has timed out!"},
    {{TVN_ERR_SCANNER_NOT_READY}, L"Quarlex is not ready!"},
    {{TVN_ERR_VIRTUAL_LEVEL_DISABLED}, L"TVN Laser Tracker virtual level is disabled!"},
    {{TVN_ERR_TRIGGER_MODE_701},
     L"Triggering mode cannot be started. Check the accessory or external trigger source for "
     L"proper connection."},
    {{TVN_ERR_TRIGGER_MODE_702},
     L"Triggering mode cannot be started.Check the accessory or external trigger source for "
     L"proper connection."},
    {{TVN_ERR_ENCODER_INDEX_NOT_FINISHED}, L"Accessory encoder index search is not finished!"},
    {{TVN_ERR_CAPTURE_MASK}, L"Mask set for data capture mode is incorrect!"},
    {{TVN_ERR_DIAGNOSTIC_MODE}, L"This TVN Laser Tracker controller cannot be set or reset to diagnostic mode!"},
    {{TVN_ERR_FUNCTION_REMOVED}, L"TVN Device Interface function call has been removed!"},
    {{TVN_ERR_NO_CAMERA}, L"This TVN Laser Tracker does not have Ostrel Camera!"},
    {{TVN_ERR_SERVO_POWER_OFF}, L"TVN Laser Tracker 'Servo' motor power is turned off!"},
    {{TVN_ERR_COLLECTION_MODE_UNSUPPORTED}, L"TVN Laser Tracker does not support this data collection mode!"},
    {{TVN_ERR_SINGLE_POINT_MODE_DISABLED}, L"Accessory single point data collection mode is not enabled!"},
    {{TVN_ERR_RESERVED}, L"This function is reserved for future use!"},
    {{TVN_ERR_TIP_VERIFICATION_NOT_STARTED}, L"Cannot start accessory tip offset verification!"},
    {{TVN_ERR_INFIELD_CALIBRATION_NOT_STARTED}, L"Cannot start accessory in-field calibration!"},
    {{TVN_ERR_TIP_CALIBRATION_FAILED}, L"Accessory tip offset calibration is not successful!"},
    {{TVN_ERR_FEATURE_UNSUPPORTED}, L"TVN Laser Tracker does not support this feature!"},
    {{TVN_ERR_ALREADY_RUNNING}, L"This function is already running!"},
    {{TVN_ERR_NOT_HOMED}, L"You need to 'Home' the TVN Laser Tracker!"},
    {{TVN_ERR_VIRTUAL_LEVEL_HOMING}, L"TVN Laser Tracker homing operation failed during Virtual Level!"},
    {{TVN_ERR_TIP_NOT_DEFINED}, L"Accessory tip is not defined."},
    {{TVN_ERR_NO_RESPONSE}, L"The application failed to get response from TVN Laser Tracker"},
};

// Rows are searched from the top, so a code listed in two rows would get the text of the first.
// Null tells ErrorBoxText to go on to the composed texts.
const wchar_t* BuiltInTextOf(int32_t code) {
    for (const BuiltInText& entry : kBuiltInTexts)
        if (std::find(std::begin(entry.codes), std::end(entry.codes), code) != std::end(entry.codes))
            return entry.text;
    return nullptr;
}

// The arguments must match the conversions in the format, which the compiler cannot check for
// texts taken from a table. Surplus arguments are ignored, so built-in texts without %d can be
// given the code all the same.
template <typename... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t text[512] = {};
    std::swprintf(text, std::size(text), format, args...);
    // The last slot is set to the terminator whatever swprintf did, so the conversion to a string
    // on return cannot run past the array.
    text[std::size(text) - 1] = L'\0';
    return text;
}

std::wstring TableText(int32_t id) {
    // A std::wstring must not be built from a null pointer, so a missing row becomes an empty
    // string.
    const wchar_t* text = StringTableText(id);
    return text ? text : L"";
}

// "(<folder>/<file>)": the file of the working folder that the message names.
std::wstring FolderFileSuffix(std::wstring_view folder, const std::wstring& file) {
    // Joining as paths adds a separator only when the folder does not already end in one.
    return L"(" + win32::FromPath(win32::ToPath(folder) / win32::ToPath(file)) + L")";
}

}  // namespace

const wchar_t* StringTableText(int32_t id) {
    auto it = std::lower_bound(std::begin(kStringTable), std::end(kStringTable), id,
                               [](const StringEntry& entry, int32_t key) { return entry.id < key; });
    // The search stops at the first id that is not below the key, so for a missing code it lands
    // on the next larger row or at the end. Both cases have to be ruled out before the text is
    // used.
    return (it != std::end(kStringTable) && it->id == id) ? it->text : nullptr;
}

// The result tells whether the code is known, not whether the text fitted: a known code cut to a
// short buffer still answers true. For an unknown code the buffer is filled with the fallback,
// ending in (#N), and the answer is false.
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
    // Built-in texts come first, so a code added to kBuiltInTexts would never reach its case in
    // the switch below.
    if (const wchar_t* builtIn = BuiltInTextOf(code)) return Format(builtIn, code);
    const std::wstring id = std::to_wstring(context.accessoryId);
    switch (code) {
        case TVN_ERR_WORK_FOLDER:
            return TableText(TVN_ERR_WORK_FOLDER) + L"(" + std::wstring(context.workFolder) + L")";
        case TVN_ERR_PROBE_PRM_NOT_FOUND:
            // For accessory 123 the file named is 123-Nexil.prm or 123-Kelvane.prm, depending on
            // nexilProbeFile. The name is only composed for display; nothing here checks that the
            // file exists.
            return TableText(TVN_ERR_PROBE_PRM_NOT_FOUND) +
                   FolderFileSuffix(context.workFolder,
                                    id + (context.nexilProbeFile ? L"-Nexil.prm" : L"-Kelvane.prm"));
        case TVN_ERR_PNT_PRM_NOT_FOUND:
            // Accessory 123 gives Tg123.prm here, with the id after the prefix and not in front.
            return TableText(TVN_ERR_PNT_PRM_NOT_FOUND) + FolderFileSuffix(context.workFolder, L"Tg" + id + L".prm");
        case TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND:
            return TableText(TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND) +
                   FolderFileSuffix(context.workFolder, id + L"-Quarl.txt");
        case TVN_ERR_ADM_INTENSITY_LOW:
            // Row 412 of the table is used as a format and must exist, with a single
            // floating-point conversion for the cutoff intensity.
            return TableText(TVN_ERR_ADM_INTENSITY_LOW) +
                   Format(StringTableText(412), static_cast<double>(context.admCutoffIntensity));
        default:
            return TableText(code);
    }
}

void ShowErrorBox(int32_t code, const ErrorTextContext& context) {
    // Code 0 has to stop here, before the lookup: it would match the unused slots in kBuiltInTexts
    // and bring up a text for no error.
    if (code == 0) return;
    const std::wstring text = ErrorBoxText(code, context);
    // The box has no owner window, so it disables none of the application's windows, but the
    // calling thread waits in it until the user closes it.
    win32::MessageBoxW(nullptr, text.c_str(), kErrorBoxCaption, kErrorBoxFlags);
}

}  // namespace TVNSVII
