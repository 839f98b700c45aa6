/*
 * Writes the controller state as space-separated key=value text and reads it back from a map of
 * such pairs; it also lists the files under a directory with their sizes and CRCs. The formatter
 * and the parser must agree on key names, prefixes and the order of numbers, so change them
 * together. The parser fills its result as it goes: after a false return the state may be half
 * updated and is not to be used.
 */
#include "sim/ControllerServiceState.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tck3/LinkProtocol.h"

namespace sim {
namespace {

// The number of values PutBlock() writes; their order there is the order in which
// ParseServiceState() fills a PIDBLK.
constexpr int kFloatsPerBlock = 6;
const char kServoPrefix[] = "servo.";
const char kFilePrefix[] = "file:";

void PutBlock(std::ostream& out, const TVNSVII::PIDBLK& b) {
    out << b.kp << ',' << b.ki << ',' << b.kd << ',' << b.kf << ',' << b.limitKp << ',' << b.limitRange;
}

// Empty text gives no values and true, so callers check the count.
bool ParseFloats(const std::string& text, std::vector<float>& values) {
    values.clear();
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        try {
            size_t used = 0;
            const float v = std::stof(item, &used);
            // stof stops at the first character it cannot use: "1.5x" uses 3 of 4 and is refused.
            // An empty item, as in "1,,2", throws instead.
            if (used != item.size()) return false;
            values.push_back(v);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
    // Empty text is valid here: an empty buffer is written as "wireless=" with nothing behind it.
    if (text.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &v) != 1) return false;
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool ParseFlag(const std::map<std::string, std::string>& kv, const char* key, bool& flag) {
    const auto it = kv.find(key);
    if (it == kv.end() || (it->second != "0" && it->second != "1")) return false;
    flag = it->second == "1";
    return true;
}

}  // namespace

void FormatServiceState(std::ostream& out, const ControllerServiceState& s) {
    // The flags come out as 0 or 1, which ParseFlag() insists on, as long as the stream does not
    // have boolalpha set.
    out << " gains=" << s.gains.v[0] << ',' << s.gains.v[1] << ',' << s.gains.v[2] << " monitoring=" << s.monitoring
        << " dump_freq=" << s.dumpFrequency << " kernel_log=" << s.kernelLog << " kernel_log_ms=" << s.kernelLogIntervalMs
        << " servo_on=" << s.servoOn << " wireless=";
    char hex[3];
    for (const uint8_t b : s.wirelessBuffer) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out << hex;
    }
    for (const auto& [kind, blocks] : s.servoBlocks) {
        out << ' ' << kServoPrefix << kind << '=';
        // Blocks follow one another with no mark between them: two blocks make 12 numbers, which
        // the parser splits by count.
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i) out << ',';
            PutBlock(out, blocks[i]);
        }
    }
    for (const auto& [name, file] : s.files) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", file.crc32);
        out << ' ' << kFilePrefix << name << '=' << file.size << ',' << crc;
    }
}

bool ParseServiceState(const std::map<std::string, std::string>& kv, ControllerServiceState& s) {
    std::vector<float> values;
    const auto gains = kv.find("gains");
    if (gains == kv.end() || !ParseFloats(gains->second, values) || values.size() != 3) return false;
    for (int i = 0; i < 3; ++i) s.gains.v[i] = values[i];
    if (!ParseFlag(kv, "monitoring", s.monitoring) || !ParseFlag(kv, "kernel_log", s.kernelLog) ||
        !ParseFlag(kv, "servo_on", s.servoOn))
        return false;
    // at() throws for a missing key, stof and stoul for unreadable text, so one handler covers
    // both.
    try {
        s.dumpFrequency = std::stof(kv.at("dump_freq"));
        s.kernelLogIntervalMs = static_cast<uint32_t>(std::stoul(kv.at("kernel_log_ms")));
    } catch (const std::exception&) {
        return false;
    }
    const auto wireless = kv.find("wireless");
    if (wireless == kv.end() || !ParseHex(wireless->second, s.wirelessBuffer)) return false;
    // Entries from an earlier parse would otherwise stay, since the loop below removes none.
    s.servoBlocks.clear();
    s.files.clear();
    for (const auto& [key, value] : kv) {
        if (key.rfind(kServoPrefix, 0) == 0) {
            if (!ParseFloats(value, values) || values.empty() || values.size() % kFloatsPerBlock) return false;
            std::vector<TVNSVII::PIDBLK> blocks(values.size() / kFloatsPerBlock);
            for (size_t i = 0; i < blocks.size(); ++i) {
                const float* f = values.data() + i * kFloatsPerBlock;
                blocks[i] = {f[0], f[1], f[2], f[3], f[4], f[5]};
            }
            try {
                // sizeof counts the closing zero of the prefix array, hence the -1: "servo.3" is
                // cut after 6 characters and gives kind 3.
                s.servoBlocks[std::stoi(key.substr(sizeof kServoPrefix - 1))] = std::move(blocks);
            } catch (const std::exception&) {
                return false;
            }
        } else if (key.rfind(kFilePrefix, 0) == 0) {
            ServedFile file;
            unsigned long long size = 0;
            unsigned crc = 0;
            if (std::sscanf(value.c_str(), "%llu,%8x", &size, &crc) != 2) return false;
            file.size = size;
            file.crc32 = crc;
            s.files[key.substr(sizeof kFilePrefix - 1)] = file;
        }
    }
    return true;
}

std::map<std::string, ServedFile> ListServedFiles(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, ServedFile> files;
    std::error_code ec;
    // Errors come back in ec instead of as exceptions: a missing root gives an empty map, and a
    // failed step ends the walk with the files found so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) continue;  // removed while we looked
        ServedFile file;
        char buf[8192];
        // The last, short read fails but still delivers bytes, which gcount() reports: 10000 bytes
        // come as 8192 and then 1808.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            const auto n = static_cast<size_t>(in.gcount());
            // The CRC so far goes back in, so the chunks add up to one CRC for the file.
            file.crc32 = tck3::Crc32(reinterpret_cast<const uint8_t*>(buf), n, file.crc32);
            file.size += n;
        }
        // The key is the path below root with forward slashes, such as "a/b.txt".
        files[it->path().lexically_relative(root).generic_string()] = file;
    }
    return files;
}

}  // namespace sim
