#pragma once
// File helpers used by the library in place of the Win32 file calls.
#include <filesystem>

namespace win32 {

// Deletes a file; a file that does not exist is not an error. True when the file is gone.
bool DeleteFileIfExists(const std::filesystem::path& file);
// Creates a folder and its parents; true when it exists afterwards.
bool CreateFolder(const std::filesystem::path& folder);
bool FolderExists(const std::filesystem::path& folder);
bool FileExists(const std::filesystem::path& file);
// The folder of the running executable (Win32: the module's folder); the current folder when
// it cannot be found.
std::filesystem::path ExecutableFolder();

}  // namespace win32
