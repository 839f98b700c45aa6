#pragma once
// Diagnostic logging. An application creates a CLogger, gives it output streams and flags, and
// attaches it with SetDeviceLogger so that the device facades log into it. A record that finds
// the logger busy (another thread writing) is dropped: logging never blocks.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "TVNSVII/TVNSVIIExport.h"

namespace TVNSVII {

// Header fields of a record, written in this order when their flag is set:
// date and time, thread id, logger name, level tag, function, file, line; then the message.
constexpr uint32_t LOG_FILE = 0x01;
constexpr uint32_t LOG_LINE = 0x02;
constexpr uint32_t LOG_FUNCTION = 0x04;
constexpr uint32_t LOG_DATETIME = 0x08;
constexpr uint32_t LOG_THREADID = 0x10;
constexpr uint32_t LOG_NAME = 0x20;
constexpr uint32_t LOG_LEVEL = 0x40;

// Levels and their tags.
constexpr int LOG_INF = 0;  // "INF"
constexpr int LOG_DBG = 1;  // "DBG"
constexpr int LOG_WRN = 2;  // "WRN"
constexpr int LOG_ERR = 3;  // "ERR"

// Longest message of one record, in characters; longer ones are cut.
constexpr int LOG_MESSAGE_LENGTH = 511;

class CLogger;

// Writes one record (printf-style wide format; "%ls" for wide string arguments). A null logger
// writes nothing.
TVNSVII_API void LogWrite(CLogger* logger, int level, const wchar_t* file, int line,
                          const wchar_t* function, const wchar_t* format, ...);

class TVNSVII_API CLogger {
public:
    explicit CLogger(std::wstring_view name = {}, uint32_t flags = 0);
    ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Adds an output that takes records of minLevel and above. Lines are written UTF-8 encoded,
    // each ended by '\n' and flushed. The stream is not owned and must outlive its use.
    void addSink(std::ostream& stream, int minLevel);

    void setFlags(uint32_t flags);
    uint32_t getFlags() const;
    void setName(std::wstring_view name);
    std::wstring getName() const;

private:
    friend void LogWrite(CLogger*, int, const wchar_t*, int, const wchar_t*, const wchar_t*, ...);
    struct State;
    std::unique_ptr<State> state_;
};

// The logger shared by every device facade of the process (none by default). Detach it
// (nullptr) before destroying it.
TVNSVII_API void SetDeviceLogger(CLogger* logger);
TVNSVII_API CLogger* GetDeviceLogger();

}  // namespace TVNSVII
