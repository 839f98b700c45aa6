#pragma once
// "%d_prm.xml": the ADM's on-the-fly averaging settings, a small XML document:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <AdmFly version="1">
//     <Enabled>1</Enabled>    0 or 1
//     <Window>8</Window>      samples averaged, 1..1000
//   </AdmFly>
// Only this shape is accepted: no other elements, no attributes but version="1" on the root.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tvntracker::detail {

struct AdmFlySettings {
  bool enabled = false;
  int window = 1;
};

int32_t ParseAdmFlyText(std::string_view text, AdmFlySettings& out);  // 0 or 302
int32_t ReadAdmFlyFile(const std::filesystem::path& file, AdmFlySettings& out);  // 0, 301, 302
std::string FormatAdmFlyText(const AdmFlySettings& settings);

} // namespace tvntracker::detail
