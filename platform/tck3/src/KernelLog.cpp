/*
 * Hands each log line to the installed sink, or to stderr when there is none. One mutex covers
 * both replacing and running the sink, so a sink must not call Log() or SetLogSink() itself.
 */
#include "tck3/KernelLog.h"

#include <cstdio>
#include <mutex>

namespace tck3 {
namespace {
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& Sink() {
    static LogSink s;
    return s;
}
}  // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

void Log(LogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(level, text);
        return;
    }
    static const char* const names[] = {"info", "warning", "error"};
    std::fprintf(stderr, "tck3 %s: %s\n", names[static_cast<int>(level)], text.c_str());
}

}  // namespace tck3
