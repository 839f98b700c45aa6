#pragma once
// Settings files in the INI ("profile") format: "[section]" lines, "key=value" lines, ';'
// comment lines. Section and key names compare case-insensitively (ASCII); values are taken
// with surrounding blanks removed.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace prmfile {

// The value of `key` read as an integer: leading blanks, an optional sign and decimal digits
// (what follows them is ignored; a value without digits reads 0). `defaultValue` for a missing
// file, section or key, or a value outside the 32-bit range.
int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, int32_t defaultValue);

// Sets `key` of `section` to `value`, creating the file, the section or the key when missing;
// every other line stays as it was. The file is replaced only when the new one is complete.
// False when it cannot be written.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

}  // namespace prmfile
