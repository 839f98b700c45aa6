/*
 * Turns each event into one compact JSON line stamped with a monotonic time; threads share one
 * file handle behind a mutex.
 */
#include "ScannerJournal.h"

#include <json/json.h>

#include <chrono>
#include <cstdlib>

namespace scannersim {

Journal::Journal() {
    const char* name = std::getenv("QUARL_STANDIN_JOURNAL");
    file_ = std::fopen(name && *name ? name : "scanner-app-journal.jsonl", "a");
}

Journal::~Journal() {
    if (file_) std::fclose(file_);
}

void Journal::write(const char* event) { write(event, Json::Value(Json::objectValue)); }

void Journal::write(const char* event, Json::Value entry) {
    // The entry is a copy, so these keys replace any the caller set without touching its own
    // object.
    entry["event"] = event;
    entry["ms"] = Json::UInt64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string line = Json::writeString(writer, entry);
    // Print and flush share the lock so that lines from different threads cannot mix.
    std::lock_guard<std::mutex> guard(mutex_);
    if (!file_) return;
    std::fprintf(file_, "%s\n", line.c_str());
    std::fflush(file_);
}

}  // namespace scannersim
