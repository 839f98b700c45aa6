/*
 * Formats a PSD gain correction report as text and writes it to a file named after the tracker.
 * WritePsdGainReport checks the folder and path length, opens the file and then writes the whole
 * text from FormatPsdGainReport in one call.
 */
#include "device/PsdGainReport.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "win32/text.h"

namespace TVNSVII {
namespace {

template <typename... A> void AppendLine(std::string& out, const char* format, A... values) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, format, values...);
    // snprintf returns the length the full line would need, so 300 is cut to the 255 characters
    // the buffer holds. A negative result, an encoding error, adds nothing.
    if (n > 0) out.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

const char* CorrectionLine(int correction) {
    switch (correction) {
    case -1: return "Correction not applied\n";
    case 0: return "Auto Correction applied\n";
    case 1: return "Manual Correction applied\n";
    default: return nullptr;
    }
}

}  // namespace

std::string FormatPsdGainReport(const PsdGainReport& r) {
    std::string out;
    AppendLine(out, "SVII Tracker id: [%d]\n", r.trackerId);
    AppendLine(out, "Jog by AZ: [%f] EL: [%f]\n", r.jog.v[0], r.jog.v[1]);
    AppendLine(out, "PSD Gain raw X: [%u] Y: [%u] Int: [%u]\n", static_cast<unsigned>(r.raw.v[0]),
               static_cast<unsigned>(r.raw.v[1]), static_cast<unsigned>(r.raw.v[3]));
    AppendLine(out, "PSD Gain Factor (Initial) X: [%f] Y: [%f] Int: [%f]\n", r.initial.v[0], r.initial.v[1],
               r.initial.v[2]);
    // An unknown correction gives a null pointer and the line is left out.
    if (const char* line = CorrectionLine(r.correction)) out += line;
    AppendLine(out, "PSD Gain Factor X: [%f] Y: [%f] Int: [%f]\n", r.final.v[0], r.final.v[1], r.final.v[2]);
    return out;
}

std::filesystem::path PsdGainReportPath(const std::wstring& folder, int trackerId) {
    return win32::ToPath(folder) / ("PSDGAINCorrectionReport_" + std::to_string(trackerId) + ".txt");
}

bool WritePsdGainReport(const std::wstring& folder, const PsdGainReport& report) {
    if (folder.empty()) return false;
    const std::filesystem::path path = PsdGainReportPath(folder, report.trackerId);
    // Tested before opening, so a refused path leaves no file behind.
    if (win32::FromPath(path).size() > kMaxReportPathLength) return false;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file) return false;
    const std::string text = FormatPsdGainReport(report);
    // The flush brings write errors to light here, because the unique_ptr discards the result of
    // fclose.
    return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() && std::fflush(file.get()) == 0;
}

}  // namespace TVNSVII
