/*
 * Fills a Script from the environment in three stages: find the text, parse it as strict JSON,
 * then copy the keys over the defaults. Failures come back as false with a reason, and an absent
 * script counts as success. Keys are copied one at a time, so a wrong type part way leaves earlier
 * fields already changed.
 */
#include "ScannerScript.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace scannersim {

namespace {

// A scalar has nothing to iterate and gives an empty list, not an error; an element that cannot
// convert to int throws, and LoadScript catches it.
std::vector<int32_t> Ints(const Json::Value& v) {
    std::vector<int32_t> out;
    for (const auto& item : v) out.push_back(item.asInt());
    return out;
}

}  // namespace

bool LoadScript(Script& s, std::string& error) {
    const char* given = std::getenv("QUARL_STANDIN_SCRIPT");
    if (!given || !*given) return true;
    std::string text = given;
    // Only the very first character is tested, so inline JSON with a leading space is taken as a
    // file name.
    if (text.front() != '{') {
        std::ifstream file(text);
        if (!file) {
            error = "cannot open the script " + text;
            return false;
        }
        std::stringstream content;
        content << file.rdbuf();
        text = content.str();
    }
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &error) || !v.isObject()) {
        // An array parses without an error, so it needs a reason of its own.
        if (error.empty()) error = "the script is not a JSON object";
        return false;
    }
    try {
        if (v.isMember("listen_after_ms")) s.listenAfterMs = v["listen_after_ms"].asUInt();
        s.listen = v.get("listen", true).asBool();
        if (v.isMember("ready_replies")) s.readyReplies = Ints(v["ready_replies"]);
        // An explicit [] would leave no reply to give, so it falls back to a single 1.
        if (s.readyReplies.empty()) s.readyReplies = {1};
        s.startReply = v.get("start_reply", 1).asInt();
        s.stopReply = v.get("stop_reply", 1).asInt();
        if (v.isMember("omit_replies")) s.omitReplies = Ints(v["omit_replies"]);
        s.replyDelayMs = v.get("reply_delay_ms", 0).asUInt();
        s.replyPrefix = v.get("reply_prefix", "").asString();
        s.replySuffix = v.get("reply_suffix", "").asString();
        if (v.isMember("reply_text")) s.replyText = v["reply_text"].asString();
        if (v.isMember("split_reply_at")) s.splitReplyAt = v["split_reply_at"].asUInt();
        if (v.isMember("points")) s.points = {v["points"].asInt()};
        // The sequence wins when both keys are given: points 500 with points_sequence [10, 20]
        // leaves {10, 20}.
        if (v.isMember("points_sequence")) s.points = Ints(v["points_sequence"]);
        if (s.points.empty()) s.points = {1000};
        s.counterOffset = v.get("counter_offset", 10).asInt();
        s.shortVarint = v.get("short_varint", false).asBool();
        s.dropEvery = v.get("drop_every", 0).asUInt();
        s.duplicateEvery = v.get("duplicate_every", 0).asUInt();
        s.garbageAfterEvery = v.get("garbage_after_every", 0).asUInt();
        s.junkAfterEvery = v.get("junk_after_every", 0).asUInt();
        s.reorder = v.get("reorder", false).asBool();
        s.splitFrames = v.get("split_frames", false).asBool();
        // Tested with isMember so that an absent key stays unset, distinct from a given 0.
        if (v.isMember("close_scan_data_after")) s.closeScanDataAfter = v["close_scan_data_after"].asUInt();
        if (v.isMember("exit_after_ms")) s.exitAfterMs = v["exit_after_ms"].asUInt();
        if (v.isMember("crash_after_ms")) s.crashAfterMs = v["crash_after_ms"].asUInt();
        s.exitCode = v.get("exit_code", 0).asInt();
    } catch (const Json::Exception& e) {
        error = std::string("a script value has the wrong type: ") + e.what();
        return false;
    }
    return true;
}

}  // namespace scannersim
