/*
 * Turns a log call into one UTF-8 line and writes it to the registered streams whose level admits
 * it. LogWrite takes the logger's lock, formats the message on the stack, puts the fields chosen
 * by the flags in front through LineBuffer and passes the finished line to the sinks with the lock
 * still held. That lock guards flags, name and sinks, so a setter on another thread waits for a
 * write in progress. The device logger is a separate atomic pointer.
 */
#include "device/Logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <string_view>
#include <vector>

#include "win32/sync.h"
#include "win32/thread.h"

namespace TVNSVII {

namespace {

struct Sink {
    // Borrowed: the stream must stay alive as long as the logger may write to it.
    std::ostream* stream;
    int minLevel;
};

// One record's line, UTF-8 encoded into a fixed buffer (logging allocates nothing). Text that
// does not fit is cut; the line end always fits.
class LineBuffer {
public:
    void append(std::string_view bytes) {
        // One byte stays reserved for the line end. Each piece is taken whole or not at all, so no
        // UTF-8 sequence is split: at size 4094 a two-byte character is refused, and full_ then
        // also drops a one-byte character after it that would have fitted.
        if (full_ || size_ + bytes.size() > kCapacity - 1) {
            full_ = true;
            return;
        }
        bytes.copy(data_ + size_, bytes.size());
        size_ += bytes.size();
    }

    void append(std::wstring_view text) {
        for (wchar_t c : text) appendCodePoint(static_cast<uint32_t>(c));
    }

    void field(std::string_view bytes) {
        separate();
        append(bytes);
    }
    void field(std::wstring_view text) {
        separate();
        append(text);
    }

    // One space between fields, and one before the message when any field was written.
    void separate() {
        // Counts a field even when its text is empty, so an empty name still leaves its space in
        // the line.
        if (fields_++ > 0) append(std::string_view(" "));
    }
    bool anyField() const { return fields_ > 0; }

    std::string_view finish() {
        // Call this once and last, as the reserve is a single byte. The returned view points into
        // this buffer and is valid only while the buffer lives.
        data_[size_++] = '\n';
        return {data_, size_};
    }

private:
    static constexpr std::size_t kCapacity = 4096;

    void appendCodePoint(uint32_t c) {
        char bytes[4];
        std::size_t n;
        // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD takes their place.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            // The lead byte carries the high bits, each following byte six more: U+00E9 gives 0xC3
            // 0xA9.
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        append(std::string_view(bytes, n));
    }

    char data_[kCapacity];
    std::size_t size_ = 0;
    int fields_ = 0;
    bool full_ = false;
};

const char* LevelTag(int level, char (&number)[16]) {
    static const char* const tags[] = {"INF", "DBG", "WRN", "ERR"};
    if (level >= 0 && level <= 3) return tags[level];
    // The text lives in the caller's buffer, so the result is good only until that buffer is
    // written again.
    std::snprintf(number, sizeof number, "%d", level);
    return number;
}

// The C runtime's wide date and time strings: "12/27/26 14:45:06".
void AppendDateTime(LineBuffer& line) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
    line.field(std::string_view(text, n));
}

std::atomic<CLogger*> g_deviceLogger{nullptr};

}  // namespace

struct CLogger::State {
    uint32_t flags = 0;
    std::wstring name;
    std::vector<Sink> sinks;
    win32::CriticalSection lock;
};

CLogger::CLogger(std::wstring_view name, uint32_t flags) : state_(std::make_unique<State>()) {
    state_->name = name;
    state_->flags = flags;
}

// Defined here because deleting State needs its complete type, which the struct above supplies.
CLogger::~CLogger() = default;

void CLogger::addSink(std::ostream& stream, int minLevel) {
    std::lock_guard<win32::CriticalSection> guard(state_->lock);
    state_->sinks.push_back({&stream, minLevel});
}

void CLogger::setFlags(uint32_t flags) {
    std::lock_guard<win32::CriticalSection> guard(state_->lock);
    state_->flags = flags;
}

uint32_t CLogger::getFlags() const {
    std::lock_guard<win32::CriticalSection> guard(state_->lock);
    return state_->flags;
}

void CLogger::setName(std::wstring_view name) {
    std::lock_guard<win32::CriticalSection> guard(state_->lock);
    state_->name = name;
}

std::wstring CLogger::getName() const {
    std::lock_guard<win32::CriticalSection> guard(state_->lock);
    return state_->name;
}

void LogWrite(CLogger* logger, int level, const wchar_t* file, int line, const wchar_t* function,
              const wchar_t* format, ...) {
    if (!logger) return;
    CLogger::State& state = *logger->state_;
    // Never wait: a writer that finds the logger busy loses its record.
    std::unique_lock<win32::CriticalSection> guard(state.lock, std::try_to_lock);
    if (!guard.owns_lock()) return;

    // vswprintf leaves the buffer unterminated when the message is cut: it starts zeroed and
    // its last character stays the terminator.
    wchar_t message[LOG_MESSAGE_LENGTH + 1] = {};
    // A null format leaves the message empty, but the record still goes out with its fields.
    if (format) {
        va_list args;
        va_start(args, format);
        std::vswprintf(message, LOG_MESSAGE_LENGTH + 1, format, args);
        va_end(args);
        message[LOG_MESSAGE_LENGTH] = L'\0';
    }

    const uint32_t flags = state.flags;
    LineBuffer text;
    if (flags & LOG_DATETIME) AppendDateTime(text);
    // Shared by the thread id, level and line fields; each text is copied into the line before the
    // next use overwrites it.
    char number[16];
    if (flags & LOG_THREADID) {
        std::snprintf(number, sizeof number, "%u", win32::GetCurrentThreadId());
        text.field(std::string_view(number));
    }
    if (flags & LOG_NAME) text.field(std::wstring_view(state.name));
    if (flags & LOG_LEVEL) text.field(std::string_view(LevelTag(level, number)));
    if (flags & LOG_FUNCTION) text.field(std::wstring_view(function ? function : L""));
    if (flags & LOG_FILE) text.field(std::wstring_view(file ? file : L""));
    if (flags & LOG_LINE) {
        std::snprintf(number, sizeof number, "%d", line);
        text.field(std::string_view(number));
    }
    if (text.anyField()) text.separate();
    text.append(std::wstring_view(message));
    const std::string_view record = text.finish();

    for (const Sink& sink : state.sinks) {
        // Levels compare as numbers in the order of the tags, so a minimum of 2 passes WRN and
        // ERR, and a minimum of 1 drops INF but keeps DBG.
        if (level < sink.minLevel) continue;
        try {
            // The try block sits inside the loop so that the sinks after a throwing one still get
            // the record.
            sink.stream->write(record.data(), static_cast<std::streamsize>(record.size()));
            sink.stream->flush();
        } catch (...) {
            // A stream that throws must not break its caller: the record is lost for it.
        }
    }
}

// Only the pointer is exchanged; the logger must stay alive while a thread may still use a pointer
// it got from GetDeviceLogger.
void SetDeviceLogger(CLogger* logger) { g_deviceLogger.store(logger); }

CLogger* GetDeviceLogger() { return g_deviceLogger.load(); }

}  // namespace TVNSVII
