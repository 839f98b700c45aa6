#pragma once
// The fault script of the simulated scanner application: a JSON object, given in
// QUARL_STANDIN_SCRIPT either inline (text starting with '{') or as the name of a file. Every
// key is optional; nothing given is a well-behaved scanner.
//
//   listen_after_ms   listen only this long after start        listen  false: never listen
//   ready_replies     replies to command 7 in turn, the last repeated (default [1])
//   start_reply, stop_reply   replies to 3 and 4 (default 1); omit_replies: [command codes] ignored: no effect, no reply
//   reply_delay_ms    pause before each reply
//   reply_prefix      text sent before a reply's '{' (junk)
//   reply_suffix      text sent right after a reply, in the same send (e.g. a second reply)
//   reply_text        sent instead of every reply (e.g. bad JSON between braces)
//   split_reply_at    a reply goes out in two sends, cut after this many bytes, 50 ms apart
//   points            points per frame (default 1000); points_sequence: counts used in turn
//   counter_offset    frame counter = trigger counter - this (default 10)
//   short_varint      write the length as a short varint plus pad bytes (default padded 4 bytes)
//   drop_every, duplicate_every, garbage_after_every (a whole frame that is no message),
//   junk_after_every (8 bytes 0xFF between frames): act on every Nth frame (1-based)
//   reorder           send the frames of each two triggers in swapped order
//   split_frames      each frame goes out in two sends, 20 ms apart
//   close_scan_data_after  close the scan-data connection after this many frames
//   exit_after_ms, exit_code  exit on its own; crash_after_ms: die by SIGKILL
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scannersim {

struct Script {
    std::optional<uint32_t> listenAfterMs;
    bool listen = true;
    std::vector<int32_t> readyReplies{1};
    int32_t startReply = 1, stopReply = 1;
    std::vector<int32_t> omitReplies;
    uint32_t replyDelayMs = 0;
    std::string replyPrefix, replySuffix;
    std::optional<std::string> replyText;
    std::optional<std::size_t> splitReplyAt;
    std::vector<int32_t> points{1000};
    int32_t counterOffset = 10;
    bool shortVarint = false;
    uint32_t dropEvery = 0, duplicateEvery = 0, garbageAfterEvery = 0, junkAfterEvery = 0;
    bool reorder = false, splitFrames = false;
    std::optional<uint32_t> closeScanDataAfter;
    std::optional<uint32_t> exitAfterMs, crashAfterMs;
    int32_t exitCode = 0;
};

// The script from the environment; false with a reason when it cannot be read.
bool LoadScript(Script& script, std::string& error);

}  // namespace scannersim
