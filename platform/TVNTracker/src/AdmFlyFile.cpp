#include "AdmFlyFile.h"

#include <charconv>

#include "KeyValueFile.h"
#include "TVNTracker/TrackerErrors.h"

namespace tvntracker::detail {
namespace {

void SkipSpace(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
}

bool Consume(std::string_view& s, std::string_view token) {
  SkipSpace(s);
  if (!s.starts_with(token)) return false;
  s.remove_prefix(token.size());
  return true;
}

// <Name>integer</Name>
bool ReadElement(std::string_view& s, std::string_view& name, int& value) {
  if (!Consume(s, "<")) return false;
  const auto close = s.find('>');
  if (close == std::string_view::npos || close == 0) return false;
  name = s.substr(0, close);
  for (const char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  s.remove_prefix(close + 1);
  SkipSpace(s);
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{}) return false;
  s.remove_prefix(static_cast<std::size_t>(ptr - s.data()));
  SkipSpace(s);
  const std::string end = "</" + std::string(name) + ">";
  return Consume(s, end);
}

} // namespace

int32_t ParseAdmFlyText(std::string_view s, AdmFlySettings& out) {
  AdmFlySettings parsed;
  SkipSpace(s);
  if (s.starts_with("<?xml")) {
    const auto end = s.find("?>");
    if (end == std::string_view::npos) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    s.remove_prefix(end + 2);
  }
  if (!Consume(s, "<AdmFly") || !Consume(s, "version=\"1\"") || !Consume(s, ">"))
    return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  bool sawEnabled = false, sawWindow = false;
  while (true) {
    SkipSpace(s);
    if (s.starts_with("</AdmFly>")) {
      s.remove_prefix(9);
      break;
    }
    std::string_view name;
    int value = 0;
    if (!ReadElement(s, name, value)) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    if (name == "Enabled" && !sawEnabled && (value == 0 || value == 1)) {
      parsed.enabled = value == 1;
      sawEnabled = true;
    } else if (name == "Window" && !sawWindow && value >= 1 && value <= 1000) {
      parsed.window = value;
      sawWindow = true;
    } else {
      return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
    }
  }
  SkipSpace(s);
  if (!s.empty() || !sawEnabled || !sawWindow) return TVNSVII::TVN_ERR_PRM_FILE_FORMAT;
  out = parsed;
  return TVNSVII::TVN_OK;
}

int32_t ReadAdmFlyFile(const std::filesystem::path& file, AdmFlySettings& out) {
  std::string text;
  if (const int32_t rc = ReadSmallFile(file, text); rc != TVNSVII::TVN_OK) return rc;
  return ParseAdmFlyText(text, out);
}

std::string FormatAdmFlyText(const AdmFlySettings& settings) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AdmFly version=\"1\">\n  <Enabled>" +
         std::to_string(settings.enabled ? 1 : 0) + "</Enabled>\n  <Window>" +
         std::to_string(settings.window) + "</Window>\n</AdmFly>\n";
}

} // namespace tvntracker::detail
