/*
 * Converts between wide text, UTF-8, UTF-16 and paths, with one code point as the step between
 * encodings. Each wchar_t is taken as a whole code point, so only the UTF-16 side forms or joins
 * surrogate pairs. Values that are no valid code point become U+FFFD on the way. The field and
 * buffer copies cut to capacity and leave room for a terminator.
 */
#include "win32/text.h"

#include <algorithm>
#include <cstring>

namespace win32 {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC splits into 2, 02 and 2C (hex) and gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t Sanitize(char32_t c) {
    return (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? kReplacement : c;
}
}  // namespace

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring FromUtf8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The leading bits give the sequence length; 0 marks a byte that cannot start one, such as
        // a continuation byte.
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += static_cast<wchar_t>(kReplacement);
            // Skips one byte only, so decoding restarts at the next: E2 82 at the end of the input
            // gives two U+FFFD.
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        // Smallest value each length may encode. Overlong forms are refused: C0 80 decodes to 0,
        // below 0x80.
        static const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < minimum[len]) {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // A complete sequence for a surrogate counts as one unit: ED A0 80 gives a single U+FFFD.
        out += static_cast<wchar_t>(Sanitize(c));
        i += len;
    }
    return out;
}

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = Sanitize(static_cast<char32_t>(w));
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        // Only a high half directly followed by a low half is joined; a lone half becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            out += static_cast<wchar_t>(c);
            ++i;
        } else {
            out += static_cast<wchar_t>(Sanitize(u));
        }
    }
    return out;
}

std::wstring FromUtf16Field(const char16_t* field, size_t capacity) {
    if (!field) return {};
    size_t n = 0;
    while (n < capacity && field[n] != 0) ++n;
    return FromUtf16(std::u16string_view(field, n));
}

size_t CopyToUtf16Field(char16_t* field, size_t capacity, std::wstring_view text) {
    if (!field || capacity == 0) return 0;
    std::u16string u = ToUtf16(text);
    // One place is kept for the terminator. With capacity 4, "ab" and U+1F600 make four units; the
    // cut at 3 would end on D83D, so n drops to 2.
    size_t n = std::min(u.size(), capacity - 1);
    // Do not split a surrogate pair at the cut.
    if (n > 0 && n < u.size() && u[n - 1] >= 0xD800 && u[n - 1] <= 0xDBFF) --n;
    std::copy(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(n), field);
    std::fill(field + n, field + capacity, u'\0');
    return n;
}

size_t CopyToWideBuffer(wchar_t* buffer, size_t capacity, std::wstring_view text) {
    if (!buffer || capacity == 0) return 0;
    size_t n = std::min(text.size(), capacity - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return n;
}

std::filesystem::path ToPath(std::wstring_view text) {
    // In UTF-8 the byte of a backslash never occurs inside a longer sequence, so the bytewise
    // replacement below is exact.
    std::string utf8 = ToUtf8(text);
    // Backslashes in joined names are path separators on this side.
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return std::filesystem::path(utf8);
}

std::wstring FromPath(const std::filesystem::path& path) { return FromUtf8(path.string()); }

}  // namespace win32
