// The scanner client's link: the command channel, the scan start and stop, and the threads of
// the trigger and scan-data channels.
#include "scanner/Quarl3Client.h"

#include <json/json.h>

#include <cstring>

#include "CommunicationMessageProtocolHexlo.pb.h"
#include "TVNSVII/TVNLogger.h"
#include "device/Logger.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"

namespace {

constexpr int32_t kReceiveChunk = 1023;
constexpr int32_t kTriggerPortOffset = 2, kScanDataPortOffset = 3;
constexpr int kMaxVarintBytes = 4;  // a frame length is below 2^28

std::string WriteDefault(const Json::Value& value) {
    static const Json::StreamWriterBuilder writer;
    return Json::writeString(writer, value);
}

}  // namespace

CQuarl3Client::CQuarl3Client() : triggers_(std::make_unique<BlockingQueue<Json::Value>>(kTriggerQueueBound)) {}

CQuarl3Client::~CQuarl3Client() {
    endScanThreads();
    // Sent also when the channel never connected: the send then fails and nothing else happens.
    const bool sent = SendCommand(kShutDown);
    connected_.store(false);
    if (sent) win32::Sleep(kShutDownPauseMs);
}

void CQuarl3Client::SetFrameSink(FrameSink sink) { sink_ = std::move(sink); }

void CQuarl3Client::SetLinkAddress(const std::string& host, int32_t commandPort) {
    std::lock_guard<std::mutex> guard(addressLock_);
    host_ = host;
    commandPort_ = commandPort;
}

void CQuarl3Client::setLed(int32_t code) {
    if (TVNSVII::CTaskManager* tm = taskManager_.load()) tm->setQL3RGBLed(code);
}

bool CQuarl3Client::Connect() {
    std::string host;
    int32_t port;
    {
        std::lock_guard<std::mutex> guard(addressLock_);
        host = host_;
        port = commandPort_;
    }
    const bool ok = command_.Connect(host.c_str(), port, kCommandTimeoutMs);
    if (ok) {
        std::lock_guard<std::mutex> guard(replyLock_);
        replies_.clear();
    }
    connected_.store(ok);
    return ok;
}

bool CQuarl3Client::SendCommand(int32_t code) {
    Json::Value message;
    message["Message1"] = code;
    const std::string text = WriteDefault(message);
    const int32_t length = int32_t(text.size());
    return command_.Send(text.data(), &length) >= 0;
}

bool CQuarl3Client::ReceiveReply(int32_t& code) {
    code = 0;
    char chunk[kReceiveChunk];
    const int32_t length = kReceiveChunk;
    const int32_t n = command_.Receive(chunk, &length, 0);
    if (n <= 0) return false;
    std::string span;
    {
        std::lock_guard<std::mutex> guard(replyLock_);
        replies_.append(chunk, strnlen(chunk, std::size_t(n)));
        // Text that never closes must not grow without bound: keep the newest part.
        if (replies_.size() > kReplyBufferLimit) replies_.erase(0, replies_.size() - kReplyBufferLimit);
        const std::size_t open = replies_.find('{');
        if (open == std::string::npos) return false;
        const std::size_t close = replies_.find('}', open);
        if (close == std::string::npos) return false;
        span = replies_.substr(open, close - open + 1);
        replies_.erase(0, close + 1);
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value reply;
    std::string errors;
    // Text between the braces that is not JSON, or a code that is not an integer, is no reply.
    if (!reader->parse(span.data(), span.data() + span.size(), &reply, &errors) || !reply.isObject()) return false;
    const Json::Value& value = reply["Message1"];
    if (value.isNull()) return true;
    if (!value.isInt()) return false;
    code = value.asInt();
    return true;
}

bool CQuarl3Client::WaitForScannerReady() {
    const uint32_t start = win32::GetTickCount();
    if (!SendCommand(kReadyQuery)) return false;
    for (;;) {
        int32_t reply = 0;
        if (ReceiveReply(reply)) return reply == kReplyOk;
        if (win32::TickDiff(win32::GetTickCount(), start) >= kReadyWaitMs) return false;
    }
}

bool CQuarl3Client::IsRunning() const {
    std::lock_guard<std::mutex> guard(runningLock_);
    return running_;
}

void CQuarl3Client::setRunning(bool on) {
    std::lock_guard<std::mutex> guard(runningLock_);
    running_ = on;
}

bool CQuarl3Client::StartScan() {
    if (!connected_.load()) return false;
    if (IsRunning()) return true;
    // Threads of a scan whose stop failed are ended before new ones share their queues.
    endScanThreads();
    {
        std::lock_guard<std::mutex> guard(replyLock_);
        triggers_->clear();
        pairs_.clear();
        lastMessageStamp_ = lastLocalTime_ = 0;
        localDifference_ = messageDifference_ = 0.0f;
    }
    int32_t reply = 0;
    if (!SendCommand(kStartScan) || !ReceiveReply(reply) || reply != kReplyOk) return false;
    std::string host;
    int32_t port;
    {
        std::lock_guard<std::mutex> guard(addressLock_);
        host = host_;
        port = commandPort_;
    }
    setRunning(true);
    try {
        scanDataThread_ = std::thread([this, host, port] { ScanDataThreadProc(host, port + kScanDataPortOffset); });
    } catch (const std::system_error&) {
        setRunning(false);
        return false;
    }
    try {
        triggerThread_ = std::thread([this, host, port] { TriggerThreadProc(host, port + kTriggerPortOffset); });
    } catch (const std::system_error&) {
        endScanThreads();
        return false;
    }
    return true;
}

void CQuarl3Client::endScanThreads() {
    setRunning(false);
    // The shutdowns wake the receive and make a blocked send fail; each loop then sees the flag.
    scanData_.ShutDown();
    trigger_.ShutDown();
    if (scanDataThread_.joinable()) scanDataThread_.join();
    if (triggerThread_.joinable()) triggerThread_.join();
    scanData_.Close();
    trigger_.Close();
}

bool CQuarl3Client::StopScan() {
    if (!connected_.load()) return false;
    endScanThreads();
    pairs_.clear();
    int32_t reply = 0;
    return SendCommand(kStopScan) && ReceiveReply(reply) && reply == kReplyOk;
}

void CQuarl3Client::TriggerThreadProc(const std::string& host, int32_t port) {
    if (!trigger_.Connect(host.c_str(), port, kTriggerTimeoutMs)) return;
    while (IsRunning()) {
        Json::Value value;
        if (!triggers_->pop(value)) continue;
        const Json::Value& line1 = value["is_line_1"];
        const Json::Value& counter = value["trigger_counter"];
        if (!line1.isBool() || !counter.isUInt()) continue;
        // The pair is queued before the value goes out, so its frame always finds it.
        pairs_.push(TriggerPair{counter.asUInt(), line1.asBool() ? 1u : 0u});
        const std::string text = WriteDefault(value);
        const int32_t length = int32_t(text.size());
        trigger_.Send(text.data(), &length);
    }
}

// Reads one frame whole: the varint length n, then n + 4 bytes in all.
CQuarl3Client::FrameRead CQuarl3Client::readFrame(std::vector<uint8_t>& frame, std::size_t& header) {
    uint8_t peeked[kMaxVarintBytes];
    const int32_t peekLength = kMaxVarintBytes;
    const int32_t n = scanData_.Receive(peeked, &peekLength, SimpleTCPSocket::kPeek);
    if (n == 0) return FrameRead::Closed;
    if (n < 0) return FrameRead::Nothing;  // the 5 ms time-out: a poll
    uint32_t length = 0;
    header = 0;
    for (int i = 0; i < n; ++i) {
        length |= uint32_t(peeked[i] & 0x7F) << (7 * i);
        if (!(peeked[i] & 0x80)) {
            header = std::size_t(i) + 1;
            break;
        }
    }
    // A varint cut by the peek: look again when more has come.
    if (header == 0 && n < kMaxVarintBytes) return FrameRead::Nothing;
    if (header == 0 || length > kFrameLimit) {
        // A broken stream: step over one byte and look for a length again.
        TVN_LOG(logger_.load(), TVNSVII::LOG_ERR, L"Scan data frame length broken (%u)", unsigned(length));
        const int32_t one = 1;
        return scanData_.Receive(peeked, &one, 0) == 0 ? FrameRead::Closed : FrameRead::Nothing;
    }
    const std::size_t total = std::size_t(length) + kMaxVarintBytes;
    frame.resize(total);
    std::size_t got = 0;
    // All of it, however it is split: a frame dropped half-read would leave the stream in the
    // middle of a message.
    while (got < total) {
        if (!IsRunning()) return FrameRead::Nothing;
        const int32_t want = int32_t(total - got);
        const int32_t r = scanData_.Receive(frame.data() + got, &want, SimpleTCPSocket::kWaitAll);
        if (r == 0) return FrameRead::Closed;
        if (r > 0) got += std::size_t(r);
    }
    return FrameRead::Frame;
}

void CQuarl3Client::ScanDataThreadProc(const std::string& host, int32_t port) {
    if (!scanData_.Connect(host.c_str(), port, kScanDataTimeoutMs)) return;
    std::vector<uint8_t> frame;
    while (IsRunning()) {
        std::size_t header = 0;
        const FrameRead read = readFrame(frame, header);
        // A closed channel is not reopened: the reception ends with it.
        if (read == FrameRead::Closed) return;
        if (read == FrameRead::Nothing) continue;
        Quarl3Plus::ScanData message;
        const std::size_t size = frame.size() - kMaxVarintBytes;
        if (!message.ParseFromArray(frame.data() + header, int(size))) continue;  // dropped
        ProcessData(message);
    }
}
