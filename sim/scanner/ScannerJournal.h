#pragma once
// The journal of the simulated scanner application: one JSON object a line, flushed at once,
// in the file QUARL_STANDIN_JOURNAL names (default "scanner-app-journal.jsonl" in the working
// folder). Every line has "event"; tests read it as the truth of what the application saw.
#include <cstdio>
#include <mutex>
#include <string>

namespace Json {
class Value;
}

namespace scannersim {

class Journal {
public:
    Journal();
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Writes `entry` (an object) with its "event" member set.
    void write(const char* event, Json::Value entry);
    void write(const char* event);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace scannersim
