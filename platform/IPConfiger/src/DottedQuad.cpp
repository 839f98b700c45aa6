/*
 * Parses strict dotted-decimal IPv4 text, four parts of 0 to 255 with nothing before or after, and
 * writes the result only on success.
 */
#include "IPConfiger/DeviceTypeQuery.h"

namespace ipconfiger {

bool ParseDottedQuad(std::string_view text, Ipv4Bytes& bytes) {
    Ipv4Bytes parsed{};
    size_t part = 0;
    size_t pos = 0;
    while (true) {
        size_t digits = 0;
        unsigned value = 0;
        // A fourth digit is read just to reject it; value stays below 10000.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        // Rejects 01 but keeps a lone 0.
        if (digits > 1 && text[pos - digits] == '0') return false;
        parsed[part++] = static_cast<uint8_t>(value);
        if (part == 4) break;
        if (pos >= text.size() || text[pos] != '.') return false;
        ++pos;
    }
    if (pos != text.size()) return false;
    bytes = parsed;
    return true;
}

}  // namespace ipconfiger
