#include "KeyValueFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include "TVNTracker/TrackerErrors.h"

namespace tvntracker::detail {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool NextToken(std::string_view& rest, std::string_view& token) {
  rest = Trim(rest);
  if (rest.empty()) return false;
  const auto end = rest.find_first_of(" \t");
  token = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return true;
}

bool ParseFloat(std::string_view token, float& value) {
  double d = 0.0;
  const auto* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, d);
  if (ec != std::errc{} || ptr != end || !std::isfinite(d)) return false;
  if (std::fabs(d) > 3.0e38) return false;
  value = static_cast<float>(d);
  return true;
}

int CountTokens(std::string_view rest) {
  int n = 0;
  std::string_view token;
  while (NextToken(rest, token)) ++n;
  return n;
}

const KeySpec* FindSpec(const std::vector<KeySpec>& schema, std::string_view key) {
  for (const auto& spec : schema)
    if (spec.name == key) return &spec;
  return nullptr;
}

// Parses the values of one numeric key; false when their count or form is wrong.
bool ParseValues(const KeySpec& spec, std::string_view rest, std::vector<float>& values) {
  int expected = spec.count;
  if (spec.kind == KeySpec::Kind::Table) {
    std::string_view token;
    float n = 0.0f;
    if (!NextToken(rest, token) || !ParseFloat(token, n)) return false;
    if (n < 0.0f || n > static_cast<float>(spec.count) || n != std::floor(n)) return false;
    const int rows = static_cast<int>(n);
    expected = spec.perRow * rows + spec.extra;
    if (CountTokens(rest) != expected) return false;
    values.reserve(static_cast<std::size_t>(expected) + 1);
    values.push_back(n);
  } else {
    if (CountTokens(rest) != expected) return false;
    values.reserve(static_cast<std::size_t>(expected));
  }
  std::string_view token;
  while (NextToken(rest, token)) {
    float v = 0.0f;
    if (!ParseFloat(token, v)) return false;
    values.push_back(v);
  }
  return true;
}

void AppendFloat(std::string& out, float v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(v));
  out.append(buf, static_cast<std::size_t>(n));
}

} // namespace

int32_t ParseKeyValueText(std::string_view text, std::string_view magic,
                          const std::vector<KeySpec>& schema, Store& out) {
  Store parsed;
  bool sawMagic = magic.empty();
  std::set<std::string_view> seen;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.size() > kMaxLineBytes) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    if (!sawMagic) {
      std::string_view word;
      std::string_view rest = line;
      if (!NextToken(rest, word) || word != magic || Trim(rest) != "1") return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
      sawMagic = true;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view rest = Trim(line.substr(eq + 1));
    const KeySpec* spec = FindSpec(schema, key);
    if (spec == nullptr || !seen.insert(spec->name).second) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    if (spec->kind == KeySpec::Kind::Text) {
      if (rest.size() > 255) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
      parsed.texts.emplace(std::string(key), std::string(rest));
      continue;
    }
    std::vector<float> values;
    if (!ParseValues(*spec, rest, values)) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    parsed.numbers.emplace(std::string(key), std::move(values));
  }
  if (!sawMagic) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  for (const auto& spec : schema)
    if (spec.required && !seen.contains(spec.name)) return spec.missingCode;
  out = std::move(parsed);
  return TVNSVII::TVN_OK;
}

int32_t ReadSmallFile(const std::filesystem::path& file, std::string& text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND;
  if (size > kMaxFileBytes) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  std::ifstream in(file, std::ios::binary);
  if (!in) return TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND;
  std::string buffer(static_cast<std::size_t>(size), '\0');
  in.read(buffer.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return TVNSVII::TVN_ERR_PRM_FILE_NOT_FOUND;
  text = std::move(buffer);
  return TVNSVII::TVN_OK;
}

int32_t ReadKeyValueFile(const std::filesystem::path& file, std::string_view magic,
                         const std::vector<KeySpec>& schema, Store& out) {
  std::string text;
  if (const int32_t rc = ReadSmallFile(file, text); rc != TVNSVII::TVN_OK) return rc;
  return ParseKeyValueText(text, magic, schema, out);
}

std::string FormatKeyValueText(std::string_view magic, const std::vector<KeySpec>& schema,
                               const Store& store) {
  std::string out;
  if (!magic.empty()) out.append(magic).append(" 1\n");
  for (const auto& spec : schema) {
    if (spec.kind == KeySpec::Kind::Text) {
      if (const auto it = store.texts.find(spec.name); it != store.texts.end())
        out.append(spec.name).append(" = ").append(it->second).append("\n");
      continue;
    }
    const auto it = store.numbers.find(spec.name);
    if (it == store.numbers.end()) continue;
    out.append(spec.name).append(" =");
    for (const float v : it->second) AppendFloat(out, v);
    out.append("\n");
  }
  return out;
}

int32_t WriteFileAtomically(const std::filesystem::path& file, std::string_view text) {
  static std::atomic<unsigned> sequence{0};
  std::filesystem::path temp = file;
  temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(sequence++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return TVNSVII::TVN_ERR_PRM_FILE_UNREADABLE;
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) { ok = false; break; }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, file, ec);
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    return TVNSVII::TVN_ERR_PRM_FILE_UNREADABLE;
  }
  return TVNSVII::TVN_OK;
}

} // namespace tvntracker::detail
