/*
 * Plays a scripted scanner on three TCP ports: commands, triggers and scan data. Commands 3 and 4
 * switch scanning_ on and off; while it is on and a data client is connected, each valid trigger
 * leads to one protobuf frame, which the script can drop, hold back, repeat or follow with
 * garbage. The trigger and data channels have threads of their own, and the command channel runs
 * on the thread that called run. The trigger and data threads share the data socket and the held
 * frame under dataMutex_. What happens is written to the journal.
 */
#include "ScannerApp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "CommunicationMessageProtocolHexlo.pb.h"

namespace scannersim {

namespace {

// Added to the command port: with commands on 5000, triggers are on 5002 and scan data on 5003.
constexpr int kTriggerOffset = 2, kScanDataOffset = 3;
// Gives the peer time to read the first part by itself, so that it has to cope with a reply or
// frame arriving in pieces.
constexpr auto kReplySplitPause = std::chrono::milliseconds(50);
constexpr auto kFrameSplitPause = std::chrono::milliseconds(20);
constexpr std::size_t kGarbageBytes = 16, kJunkBytes = 8;

// Repeats the send until all bytes are taken, since one call may accept only some. MSG_NOSIGNAL
// turns a closed peer into an error return instead of a signal that would end the process; the
// rest is then dropped.
void SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= std::size_t(n);
    }
}

void SendAll(int fd, const std::string& text) { SendAll(fd, text.data(), text.size()); }

// Splits a byte stream into JSON objects by counting braces; calls `object` with each.
class ObjectSplitter {
public:
    // The text and depth survive between calls, so an object spread over several reads is still
    // delivered whole. For {"a":{}} the depth runs 1, 2, 1, 0 and the object is handed over once.
    template <class F> void feed(const char* data, std::size_t size, F&& object) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            // Also skips a stray closing brace, so the depth cannot go below zero.
            if (depth_ == 0 && c != '{') continue;  // text between objects
            current_ += c;
            if (c == '{') ++depth_;
            if (c == '}' && --depth_ == 0) {
                // The text is passed before it is cleared, so it is valid only during the call.
                object(current_);
                current_.clear();
            }
        }
    }

private:
    std::string current_;
    int depth_ = 0;
};

// Hands each object the peer sends to `object` until the peer closes the connection.
template <class F> void ReadObjects(int fd, F&& object) {
    // One splitter per connection, so half an object left by a closed client does not run into the
    // next client's text.
    ObjectSplitter splitter;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        splitter.feed(buffer, std::size_t(n), object);
    }
}

bool Parse(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Valid JSON that is not an object is rejected, because the callers look up members by name.
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
}

// Spreads the low 28 bits over exactly four bytes, with the continuation bit set on the first
// three whatever the value: 300 becomes AC 82 80 00.
std::string VarintPadded(uint32_t n) {
    std::string out(4, '\0');
    out[0] = char(0x80 | (n & 0x7F));
    out[1] = char(0x80 | ((n >> 7) & 0x7F));
    out[2] = char(0x80 | ((n >> 14) & 0x7F));
    out[3] = char((n >> 21) & 0x7F);
    return out;
}

// Uses as few bytes as the value needs: 300 becomes AC 02, and 0 still gives one byte.
std::string VarintShort(uint32_t n) {
    std::string out;
    do {
        uint8_t byte = n & 0x7F;
        n >>= 7;
        if (n) byte |= 0x80;
        out += char(byte);
    } while (n);
    return out;
}

std::string Frame(const std::string& message, bool shortVarint) {
    const uint32_t n = uint32_t(message.size());
    if (!shortVarint) return VarintPadded(n) + message;
    std::string head = VarintShort(n);
    // Zero bytes after the message make up for the shorter head, so both forms are four bytes
    // longer than the message: 300 bytes give 2 + 300 + 2. The message must stay below 2^28 bytes,
    // or the head no longer fits in four.
    const std::size_t pad = 4 - head.size();
    return head + message + std::string(pad, '\0');
}

uint64_t MonotonicNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

ScannerApp::ScannerApp(Script script, Journal& journal, std::string host, int32_t commandPort)
    : script_(std::move(script)), journal_(journal), host_(std::move(host)), commandPort_(commandPort) {}

// Returns a listening socket, or -1 with nothing left open.
int ScannerApp::listenOn(int32_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Address reuse lets a restarted scanner bind while connections of the previous run are still
    // winding down.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // inet_pton accepts only a numeric IPv4 address, so a host name fails here.
    if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ScannerApp::startTimers() {
    if (script_.exitAfterMs)
        std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(*script_.exitAfterMs));
            Json::Value entry;
            entry["reason"] = "scripted exit";
            entry["code"] = script_.exitCode;
            journal_.write("exit", entry);
            // Ends the process without running destructors, which matters while other threads
            // still use this object. The journal entry therefore has to be written first.
            std::_Exit(script_.exitCode);
        }).detach();
    if (script_.crashAfterMs)
        std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(*script_.crashAfterMs));
            Json::Value entry;
            entry["reason"] = "scripted crash";
            // Written before the signal, since SIGKILL cannot be handled and nothing runs after
            // it.
            journal_.write("exit", entry);
            ::raise(SIGKILL);
        }).detach();
}

int ScannerApp::run() {
    // Started first, so the scripted times count from the start of run and also apply to a scanner
    // that never listens.
    startTimers();
    // Keeps the process alive with its ports closed, until a timer or a signal ends it.
    if (!script_.listen) {
        journal_.write("never_listening");
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (script_.listenAfterMs) std::this_thread::sleep_for(std::chrono::milliseconds(*script_.listenAfterMs));
    const int command = listenOn(commandPort_), trigger = listenOn(commandPort_ + kTriggerOffset),
              data = listenOn(commandPort_ + kScanDataOffset);
    if (command < 0 || trigger < 0 || data < 0) {
        Json::Value entry;
        entry["reason"] = "cannot listen";
        journal_.write("exit", entry);
        return 2;
    }
    Json::Value entry;
    entry["host"] = host_;
    entry["port"] = commandPort_;
    // Written when all three sockets are listening, so whoever waits for this entry can connect to
    // each port at once.
    journal_.write("listening", entry);
    std::thread([this, trigger] { serveTriggers(trigger); }).detach();
    std::thread([this, data] { serveScanData(data); }).detach();
    // Does not return; from here on the process ends through a shutdown command, a timer or a
    // signal.
    serveCommands(command);
    return 0;
}

// Tries again until a connection succeeds. When take is given it stores the descriptor, and the
// caller can ignore the returned one.
int ScannerApp::acceptConnection(int listener, int32_t port, const std::function<void(int)>& take) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A client that waits for the entry then finds the channel in use.
        if (take) take(fd);
        Json::Value entry;
        entry["port"] = port;
        journal_.write("connection", entry);
        return fd;
    }
}

void ScannerApp::serveCommands(int listener) {
    for (;;) {
        // One command client is served at a time; the next is accepted only after this one has
        // closed.
        const int fd = acceptConnection(listener, commandPort_);
        ReadObjects(fd, [&](const std::string& text) {
            Json::Value message;
            Json::Value logged;
            logged["text"] = text;
            if (Parse(text, message) && message["Message1"].isInt()) {
                logged["code"] = message["Message1"].asInt();
                journal_.write("command", logged);
                handleCommand(fd, message["Message1"].asInt());
            } else {
                journal_.write("bad_command", logged);
            }
        });
        Json::Value entry;
        entry["port"] = commandPort_;
        journal_.write("command_closed", entry);
        ::close(fd);
    }
}

void ScannerApp::handleCommand(int fd, int32_t code) {
    // An omitted command is skipped altogether, not just left unanswered: with 3 in the list,
    // scanning never starts. Code 5 is exempt and still shuts the scanner down.
    for (int32_t omitted : script_.omitReplies)
        if (omitted == code && code != 5) return;
    switch (code) {
    case 3:
        // Set before the reply, so a trigger sent as soon as the client has its answer already
        // produces a frame.
        scanning_.store(true);
        reply(fd, script_.startReply);
        break;
    case 4:
        scanning_.store(false);
        reply(fd, script_.stopReply);
        break;
    case 5: {
        Json::Value entry;
        entry["reason"] = "shutdown command";
        entry["code"] = 0;
        journal_.write("exit", entry);
        std::_Exit(0);
    }
    case 7: {
        const auto& replies = script_.readyReplies;
        // Walks through the list and then repeats its last entry: 0, 0, 1 answers 0, 0, 1, 1 and
        // so on. The list must not be empty, or size() - 1 wraps around.
        const int32_t answer = replies[std::min(readyIndex_, replies.size() - 1)];
        ++readyIndex_;
        reply(fd, answer);
        break;
    }
    default:
        break;
    }
}

void ScannerApp::reply(int fd, int32_t code) {
    if (script_.replyDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(script_.replyDelayMs));
    // A scripted text replaces the whole body, and the code is then not used. Prefix and suffix
    // are added in both cases.
    const std::string body = script_.replyText ? *script_.replyText : "{\"Message1\": " + std::to_string(code) + "}";
    const std::string text = script_.replyPrefix + body + script_.replySuffix;
    Json::Value entry;
    entry["text"] = text;
    journal_.write("reply", entry);
    // Splits only at a point inside the text; a position at or past the end sends it in one piece.
    if (script_.splitReplyAt && *script_.splitReplyAt < text.size()) {
        SendAll(fd, text.substr(0, *script_.splitReplyAt));
        std::this_thread::sleep_for(kReplySplitPause);
        SendAll(fd, text.substr(*script_.splitReplyAt));
    } else {
        SendAll(fd, text);
    }
}

void ScannerApp::serveTriggers(int listener) {
    for (;;) {
        const int fd = acceptConnection(listener, commandPort_ + kTriggerOffset);
        ReadObjects(fd, [&](const std::string& text) {
            Json::Value trigger;
            // Both members must have the right type. The return leaves only the callback, so the
            // connection goes on after a bad trigger.
            if (!Parse(text, trigger) || !trigger["trigger_counter"].isUInt() || !trigger["is_line_1"].isBool()) {
                Json::Value bad;
                bad["text"] = text;
                journal_.write("bad_trigger", bad);
                return;
            }
            Json::Value logged;
            logged["counter"] = trigger["trigger_counter"].asUInt();
            logged["line1"] = trigger["is_line_1"].asBool();
            logged["text"] = text;
            journal_.write("trigger", logged);
            // Runs on this thread, so frames are made in the order the triggers arrive.
            emitFrame(trigger["trigger_counter"].asUInt(), trigger["is_line_1"].asBool());
        });
        ::close(fd);
    }
}

void ScannerApp::serveScanData(int listener) {
    for (;;) {
        acceptConnection(listener, commandPort_ + kScanDataOffset, [this](int fd) {
            // A new client replaces the old one, and the lock keeps this from happening in the
            // middle of a frame. The sent count and held frame start afresh, while frames_ and
            // pointsIndex_ continue.
            std::lock_guard<std::mutex> guard(dataMutex_);
            if (dataFd_ >= 0) ::close(dataFd_);
            dataFd_ = fd;
            sentFrames_ = 0;
            heldFrame_.clear();
        });
    }
}

std::string ScannerApp::encodeFrame(uint32_t triggerCounter, bool line1, Json::Value& entry) {
    Quarl3Plus::ScanData message;
    // Unsigned arithmetic: trigger 10 with offset 3 reports 7, with offset -1 it reports 11, and
    // results below zero wrap.
    message.set_trigger_counter(triggerCounter - uint32_t(script_.counterOffset));
    message.set_timestamp(MonotonicNs());
    if (sceneLines_) {
        std::string error;
        // If the scene yields no pixels, the frame is still sent with no points, and the reason
        // goes into the journal entry.
        const auto pixels = sceneLines_->frame(triggerCounter, error);
        if (!pixels) entry["scene_error"] = error;
        for (const auto& [u, v] : pixels ? *pixels : SceneLines::Pixels{}) {
            auto* point = message.add_scan_points();
            point->set_x(u);
            point->set_y(v);
        }
        entry["points"] = message.scan_points_size();
        std::string bytes;
        message.SerializeToString(&bytes);
        return Frame(bytes, script_.shortVarint);
    }
    // Cycles through the scripted counts, one per encoded frame, so the list must not be empty. A
    // dropped frame does not use one up.
    const int32_t count = script_.points[pointsIndex_++ % script_.points.size()];
    entry["points"] = count;
    // A straight line well inside the valid pixels, one slope per laser line.
    for (int32_t i = 0; i < count; ++i) {
        const float u = 100.0f + 1800.0f * float(i) / float(count > 1 ? count - 1 : 1);
        const float v = line1 ? 500.0f + 0.1f * u : 1000.0f - 0.1f * u;
        auto* point = message.add_scan_points();
        point->set_x(u);
        point->set_y(v);
    }
    std::string bytes;
    message.SerializeToString(&bytes);
    return Frame(bytes, script_.shortVarint);
}

// The caller holds dataMutex_ and has checked that a client is connected.
void ScannerApp::sendToScanData(const std::string& bytes, bool split) {
    if (split) {
        SendAll(dataFd_, bytes.data(), bytes.size() / 2);
        std::this_thread::sleep_for(kFrameSplitPause);
        // Takes the remainder, so an odd size loses nothing: 7 bytes go out as 3 and 4.
        SendAll(dataFd_, bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
    } else {
        SendAll(dataFd_, bytes);
    }
}

void ScannerApp::emitFrame(uint32_t triggerCounter, bool line1) {
    std::lock_guard<std::mutex> guard(dataMutex_);
    // Such a trigger leaves no frame entry in the journal and does not advance the index that the
    // "every" settings count by.
    if (!scanning_.load() || dataFd_ < 0) return;
    const uint32_t index = ++frames_;
    Json::Value entry;
    entry["trigger"] = triggerCounter;
    entry["counter"] = triggerCounter - uint32_t(script_.counterOffset);
    entry["index"] = index;
    // The index starts at 1, so a setting of 3 drops frames 3, 6 and 9. Zero turns the setting off
    // and also avoids a modulo by zero.
    if (script_.dropEvery && index % script_.dropEvery == 0) {
        journal_.write("frame_dropped", entry);
        return;
    }
    const std::string frame = encodeFrame(triggerCounter, line1, entry);
    entry["bytes"] = Json::UInt(frame.size());
    entry["line1"] = line1;
    // Holds a frame until the next one has gone out, so triggers 1, 2, 3, 4 arrive as 2, 1, 4, 3.
    // The return also skips the steps below for the held frame.
    if (script_.reorder && heldFrame_.empty()) {
        heldFrame_ = frame;
        journal_.write("frame_held", entry);
        return;
    }
    sendToScanData(frame, script_.splitFrames);
    journal_.write("frame", entry);
    if (!heldFrame_.empty()) {
        sendToScanData(heldFrame_, script_.splitFrames);
        heldFrame_.clear();
        journal_.write("frame_released");
    }
    if (script_.duplicateEvery && index % script_.duplicateEvery == 0) {
        sendToScanData(frame, script_.splitFrames);
        journal_.write("frame_duplicated", entry);
    }
    if (script_.garbageAfterEvery && index % script_.garbageAfterEvery == 0) {
        // The length is correct and only the content is meaningless, so a reader that follows the
        // lengths stays in step with the stream.
        sendToScanData(VarintPadded(kGarbageBytes) + std::string(kGarbageBytes, '\xFF'), false);
        journal_.write("garbage_frame", entry);
    }
    if (script_.junkAfterEvery && index % script_.junkAfterEvery == 0) {
        // These bytes have no length in front, so a reader takes them for the start of the next
        // frame and loses its place.
        sendToScanData(std::string(kJunkBytes, '\xFF'), false);
        journal_.write("junk", entry);
    }
    // Counts once per call that gets this far: a duplicate adds nothing, and a held frame and the
    // one that releases it count as one.
    ++sentFrames_;
    if (script_.closeScanDataAfter && sentFrames_ >= *script_.closeScanDataAfter) {
        ::shutdown(dataFd_, SHUT_RDWR);
        ::close(dataFd_);
        // Makes emitFrame ignore triggers until a new client connects, and keeps serveScanData
        // from closing the same descriptor number again after it may have been reused.
        dataFd_ = -1;
        journal_.write("scan_data_closed", entry);
    }
}

}  // namespace scannersim
