#pragma once
// Texts of error codes: the string table, the text getTVNErrorMessage copies out and the
// message box DisplayTVNErrorMessage shows.
#include <cstdint>
#include <string>
#include <string_view>

namespace TVNSVII {

// The string-table text of an identifier (most identifiers are error codes), or nullptr when
// the table has none.
const wchar_t* StringTableText(int32_t id);

// Room the unbounded getTVNErrorMessage relies on: the longest table text (148 characters),
// the prefix and the terminator.
constexpr int kErrorMessageCapacity = 168;

// Writes "TVN Error Message: " and the code's table text, or the "Invalid error code(#N)" form
// for a code without one, into buffer: cut to capacity - 1 characters and terminated. Answers
// whether the table has a text for the code; false, writing nothing, for a null buffer or a
// capacity below 1.
bool WriteErrorMessage(wchar_t* buffer, int capacity, int32_t code);

// What the composed texts of the message box take from the facade.
struct ErrorTextContext {
    std::wstring_view workFolder;
    uint32_t accessoryId = 0;
    float admCutoffIntensity = 0.0f;
    // The probe's parameter file: "<id>-Nexil.prm" when true, else "<id>-Kelvane.prm".
    bool nexilProbeFile = true;
};

// The text of the message box for a code: a built-in text, a composed one, the table text, or
// empty when the code has none.
std::wstring ErrorBoxText(int32_t code, const ErrorTextContext& context);

constexpr wchar_t kErrorBoxCaption[] = L"TVN Error Message";
constexpr uint32_t kErrorBoxFlags = 0x50030;  // warning icon, set foreground, topmost

// Shows the message box for a code (nothing for 0) and returns when it is closed.
void ShowErrorBox(int32_t code, const ErrorTextContext& context);

}  // namespace TVNSVII
