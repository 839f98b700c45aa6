/*
 * Fills a controller's folder with the files that the simulator serves. WriteControllerFiles makes
 * the ram and sdc subfolders, has the tracker library write its nominal files for the serial, then
 * adds a reference trend and an uptime text. It stops at the first step that fails and leaves
 * behind what is already written. UploadableControllerFiles touches no disk: it gives the names
 * that the FTP server lets a client write.
 */
#include "sim/ControllerFiles.h"

#include <cmath>
#include <fstream>

#include "TVNTracker/RawSynthesis.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A quiet trend: each group is one warm-up of the reference, sampled once a minute.
void WriteOrbTrend(std::ostream& out) {
    // Integer division: records must be a multiple of groups, or fewer lines are written than the
    // record count announced.
    const int32_t perGroup = kNominalOrbTrend.records / kNominalOrbTrend.groups;
    constexpr double kCountsPerUnit = 32768.0 / 2.5;
    int64_t timeMs = 0;
    for (int32_t group = 1; group <= kNominalOrbTrend.groups; ++group) {
        for (int32_t r = 0; r < perGroup; ++r, timeMs += 60000) {
            // Falls from 1 at r = 0 to about 0.37 at r = 15. For r = 0 the line holds a = 0.002, b
            // = 13238 (1.01 * 13107.2, rounded) and c = 20.
            const double settle = std::exp(-r / 15.0);
            const double a = 0.002 * settle;                                  // mm
            const double b = std::lround((1.0 + 0.01 * settle) * kCountsPerUnit);
            const double c = 20.0 + 0.5 * (1.0 - settle);                     // degrees C
            out << group << ' ' << a << ' ' << b << ' ' << c << ' ' << 0 << ' ' << timeMs << '\n';
        }
    }
}

bool WriteText(const fs::path& file, std::string* error, void (*fill)(std::ostream&)) {
    std::ofstream out(file, std::ios::trunc);
    if (out) fill(out);
    // Closing flushes the buffer, so a write that fails only here still turns the stream false for
    // the test below.
    out.close();
    return out ? true : Fail(error, "cannot write " + file.string());
}

}  // namespace

std::vector<std::string> UploadableControllerFiles(uint32_t serial) {
    const std::string prm = std::to_string(serial) + ".prm";
    return {"ralvoon.ini", prm, prm + "_bak"};
}

bool WriteControllerFiles(const fs::path& folder, uint32_t serial, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder / "ram", ec);
    fs::create_directories(folder / "sdc", ec);
    // The folders themselves decide, not ec, so folders left by an earlier start are accepted.
    if (!fs::is_directory(folder / "ram") || !fs::is_directory(folder / "sdc"))
        return Fail(error, "cannot create the controller folder " + folder.string());

    if (tvntracker::WriteNominalTrackerFiles(folder, serial) != 0)
        return Fail(error, "cannot write the tracker files of serial " + std::to_string(serial) + " into " +
                               folder.string());
    return WriteText(folder / "ram" / "ORB_file", error, WriteOrbTrend) &&
           WriteText(folder / "sdc" / "UptimeLog", error,
                     [](std::ostream& out) { out << kNominalUptimeSeconds << '\n'; });
}

}  // namespace sim
