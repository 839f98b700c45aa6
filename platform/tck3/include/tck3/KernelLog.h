#pragma once
// Where the kernel reports link trouble (lost link, malformed frames, dropped samples).
// The default sink writes to stderr; tests and applications may install their own.
#include <functional>
#include <string>

namespace tck3 {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };
using LogSink = std::function<void(LogLevel, const std::string&)>;

// Installs a sink for the whole process; an empty function restores stderr.
void SetLogSink(LogSink sink);
void Log(LogLevel level, const std::string& text);

}  // namespace tck3
