#pragma once
// Replacing a file only when its new content is complete.
#include <filesystem>
#include <string_view>

namespace prmfile {

// Writes `text` into a new file beside `file`, flushes it to disk and renames it over `file`.
// On any failure the temporary file is removed and `file` stays as it was. True on success.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace prmfile
