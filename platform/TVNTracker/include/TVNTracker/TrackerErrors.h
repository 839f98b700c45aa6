#pragma once
// Result codes of the tracker model library (0 = success). They are the library's own codes
// where one fits, so that callers can pass them through unchanged.
#include <cstdint>

namespace tvntracker {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kInvalidArgument = 20;     // null pointer, value not a number, bad index
inline constexpr int32_t kOutOfRange = 25;          // count or capacity too small
inline constexpr int32_t kEncoderTableMissing = 201;
inline constexpr int32_t kLevelTableMissing = 221;
inline constexpr int32_t kPrmFileNotFound = 301;    // missing or unreadable
inline constexpr int32_t kPrmFileFormat = 302;      // malformed, truncated or oversized
inline constexpr int32_t kPrmFileWrite = 304;       // could not be written
inline constexpr int32_t kIniFileUnreadable = 325;  // "ralvoon.ini" missing or malformed
inline constexpr int32_t kNotInitialised = 310;     // no parameter file opened yet
} // namespace tvntracker
