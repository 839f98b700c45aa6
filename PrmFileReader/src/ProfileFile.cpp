/*
 * Reads an integer from, and writes a string to, text files made of "[section]" lines and
 * "key=value" lines. ReadProfileInt and WriteProfileString both load the whole file as lines, walk
 * them from top to bottom with a flag that tells whether the wanted section is open, and compare
 * names without regard to case. The read returns at the first matching key. The write edits the
 * list of lines in memory and hands the joined text to WriteFileAtomically. Nothing is kept
 * between calls, so a read sees what the file holds at that moment.
 */
#include "PrmFileReader/ProfileFile.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AtomicFile.h"

namespace prmfile {

namespace {

// The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values, which a plain char above 127 can have,
        // hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "[name]" gives name; any other line gives false.
bool SectionName(std::string_view line, std::string_view& name) {
    line = Trim(line);
    // Text after the closing bracket is ignored: "[A] x" gives A, and "[]" gives an empty name.
    if (line.size() < 2 || line.front() != '[') return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// "key=value" gives both; comment and other lines give false.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') return false;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return false;
    key = Trim(trimmed.substr(0, equals));
    value = Trim(trimmed.substr(equals + 1));
    return true;
}

// A file that cannot be opened gives no lines, so a read ends in its default and a write starts
// from an empty list.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Takes an optional sign and the leading digits and ignores the rest: "12ms" gives 12, and "abc"
// gives 0 and still counts as parsed. False is kept for numbers outside the int range.
bool ParseInt(std::string_view text, int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long magnitude = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits = true;
        magnitude = magnitude * 10 + (text[i] - '0');
        // The limit is INT_MAX + 1 so that "-2147483648" gets through; the same magnitude without
        // the minus is refused by the range test below. Stopping here also keeps a long run of
        // digits from overflowing the long long.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    const long long result = digits ? (negative ? -magnitude : magnitude) : 0;
    if (result > INT_MAX || result < INT_MIN) return false;
    value = static_cast<int32_t>(result);
    return true;
}

}  // namespace

int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, int32_t defaultValue) {
    bool inSection = false;
    for (const std::string& line : ReadLines(file)) {
        std::string_view name, lineKey, value;
        if (SectionName(line, name)) {
            inSection = SameName(name, section);
        } else if (inSection && KeyValue(line, lineKey, value) && SameName(lineKey, key)) {
            int32_t parsed = 0;
            // The first match decides, even when its number is out of range: the default is
            // returned and later duplicates are not looked at.
            return ParseInt(value, parsed) ? parsed : defaultValue;
        }
    }
    return defaultValue;
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
    std::vector<std::string> lines = ReadLines(file);
    std::string entry(key);
    entry.append("=").append(value);
    bool inSection = false, sectionSeen = false;
    // Index for a new key: just after the section's last non-blank line. With "[A]", "x=1", "",
    // "[B]" the header sets 1, "x=1" sets 2, the blank line changes nothing and "[B]" ends the
    // loop, so the key goes in at 2, above the blank line.
    std::size_t insertAt = lines.size();
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
        std::string_view name, lineKey, lineValue;
        if (SectionName(lines[i], name)) {
            if (inSection) break;  // end of our section: add the key here
            inSection = SameName(name, section);
            if (inSection) sectionSeen = true;
        } else if (inSection) {
            if (KeyValue(lines[i], lineKey, lineValue) && SameName(lineKey, key)) {
                // The whole line is replaced, so the key takes the caller's spelling and the old
                // spacing is lost.
                lines[i] = entry;
                replaced = true;
            } else if (!Trim(lines[i]).empty()) {
                insertAt = i + 1;
            }
        }
        // Acts on the section's own header line, so that a section without keys gets the new one
        // directly below its header.
        if (inSection && !replaced && SectionName(lines[i], name)) insertAt = i + 1;
    }
    if (!replaced) {
        if (sectionSeen) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
        } else {
            std::string header("[");
            lines.push_back(header.append(section).append("]"));
            lines.push_back(entry);
        }
    }
    std::ostringstream out;
    for (const std::string& line : lines) out << line << "\n";
    return WriteFileAtomically(file, out.str());
}

}  // namespace prmfile
