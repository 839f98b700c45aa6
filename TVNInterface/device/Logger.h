#pragma once
// Logging inside the library. TVN_LOG(logger, level, format, ...) writes a record through
// LogWrite with the source file, line and qualified function name of the call; a null logger
// writes nothing.
#include <cstddef>

#include "TVNSVII/TVNLogger.h"

namespace TVNSVII::logging {

// The qualified name ("TVNSVII::CTVNSVIIDevice::Connect") taken from a compiler's pretty
// signature at compile time: the text before the parameter list, after the return type.
template <std::size_t N>
struct FunctionName {
    wchar_t text[N]{};

    constexpr explicit FunctionName(const char (&signature)[N]) {
        std::size_t begin = 0;
        std::size_t end = N - 1;
        std::size_t depth = 0;  // inside template arguments
        for (std::size_t i = 0; i + 1 < N; ++i) {
            const char c = signature[i];
            if (c == '<') {
                ++depth;
            } else if (c == '>' && depth > 0) {
                --depth;
            } else if (depth == 0 && c == ' ') {
                begin = i + 1;
            } else if (depth == 0 && c == '(') {
                end = i;
                break;
            }
        }
        for (std::size_t i = begin; i < end; ++i) text[i - begin] = static_cast<wchar_t>(signature[i]);
    }
};

}  // namespace TVNSVII::logging

#define TVN_WIDEN_(text) L##text
#define TVN_WIDEN(text) TVN_WIDEN_(text)
#ifdef __FILE_NAME__
#define TVN_SOURCE_FILE TVN_WIDEN(__FILE_NAME__)
#else
#define TVN_SOURCE_FILE TVN_WIDEN(__FILE__)
#endif

#define TVN_LOG(logger, level, ...)                                                              \
    do {                                                                                         \
        static constexpr ::TVNSVII::logging::FunctionName<sizeof(__PRETTY_FUNCTION__)>          \
            tvnFunction_(__PRETTY_FUNCTION__);                                                   \
        if (::TVNSVII::CLogger* tvnLogger_ = (logger))                                           \
            ::TVNSVII::LogWrite(tvnLogger_, (level), TVN_SOURCE_FILE, __LINE__, tvnFunction_.text, \
                                __VA_ARGS__);                                                    \
    } while (0)
