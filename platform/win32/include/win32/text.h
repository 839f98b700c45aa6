#pragma once
// Wide text. Exported signatures keep wchar_t (4 bytes here); fixed-layout records hold
// char16_t (Windows wide characters are 2 bytes). Conversions between them, UTF-8 and paths.
// Invalid input never throws: unpaired surrogates and bad UTF-8 become U+FFFD.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace win32 {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// Reads a zero-terminated char16_t field of at most `capacity` characters (a field that fills
// its capacity without a terminator is read whole).
std::wstring FromUtf16Field(const char16_t* field, size_t capacity);
// Writes text into a char16_t field of `capacity` characters, truncated so that the terminator
// always fits; the rest of the field is zeroed. Answers the characters written.
size_t CopyToUtf16Field(char16_t* field, size_t capacity, std::wstring_view text);

// Copies into a wchar_t buffer of `capacity` characters, truncated, always terminated (when
// capacity > 0). Answers the characters written.
size_t CopyToWideBuffer(wchar_t* buffer, size_t capacity, std::wstring_view text);

std::filesystem::path ToPath(std::wstring_view text);
std::wstring FromPath(const std::filesystem::path& path);

}  // namespace win32
