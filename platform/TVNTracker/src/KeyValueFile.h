#pragma once
// Reader and atomic writer of the library's parameter file format (see README.md):
//   line 1: a magic word and a version number ("TVNTracker-PRM 1")
//   then:   Key = value value ...      ('#' starts a comment; blank lines are ignored)
// Values are numbers, except for keys the schema marks as text (the rest of the line).
// A schema fixes every key and its count; table keys begin with their row count n, and the
// number of values that follows is a function of n. Counts are checked before storage grows.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "TVNSVII/TVNErrorCodes.h"

namespace tvntracker::detail {

inline constexpr std::uintmax_t kMaxFileBytes = 1u << 20;
inline constexpr std::size_t kMaxLineBytes = 16384;

struct KeySpec {
  enum class Kind { Fixed, Table, Text };
  std::string_view name;
  Kind kind = Kind::Fixed;
  int count = 1;            // Fixed: number of values; Table: largest row count n
  int perRow = 0;           // Table: values = perRow * n + extra
  int extra = 0;
  bool required = true;
  int32_t missingCode = TVNSVII::TVN_ERR_PRM_FILE_FORMAT;  // code when a required key is absent
};

struct Store {
  std::map<std::string, std::vector<float>, std::less<>> numbers;  // tables keep n first
  std::map<std::string, std::string, std::less<>> texts;
};

// Reads `file` against `schema`. 0 and `out` filled, or a code (301 missing, 302 malformed or
// the missing key's code); `out` is left untouched on failure.
int32_t ReadKeyValueFile(const std::filesystem::path& file, std::string_view magic,
                         const std::vector<KeySpec>& schema, Store& out);

// Parses text already in memory (same rules; an empty `magic` means no first line).
int32_t ParseKeyValueText(std::string_view text, std::string_view magic,
                          const std::vector<KeySpec>& schema, Store& out);

// Formats `store` in schema order (no first line when `magic` is empty).
std::string FormatKeyValueText(std::string_view magic, const std::vector<KeySpec>& schema,
                               const Store& store);

// Writes `text` to `file` through a temporary file in the same folder and a rename, so that a
// crash leaves either the old or the new file. 0 or 304.
int32_t WriteFileAtomically(const std::filesystem::path& file, std::string_view text);

// Reads a whole file of at most kMaxFileBytes. 0, 301 (missing) or 302 (too large).
int32_t ReadSmallFile(const std::filesystem::path& file, std::string& text);

} // namespace tvntracker::detail
