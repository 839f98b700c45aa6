#pragma once
// The files a tracker controller holds, as its FTP server shows them:
//   ralvoon.ini, <serial>.prm, <serial>_2.prm, ...   the nominal tracker (TVNTracker/RawSynthesis.h)
//   ram/ORB_file     optical-reference trend: one record per line,
//                    "group A B C unused timeMs" (B in raw counts of 2.5 / 2^15)
//   sdc/UptimeLog    the controller's up-time in seconds as its first token
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// What the kernel reports for the trend file (RetrieveOpticalRefMapQuery): groups, records.
struct OrbTrendShape {
    int32_t groups = 0;
    int32_t records = 0;
};
constexpr OrbTrendShape kNominalOrbTrend{3, 180};  // three groups of 60 records
constexpr uint32_t kNominalUptimeSeconds = 86400;

// The files a service application may put back: "ralvoon.ini", "<serial>.prm" and the
// verification copy "<serial>.prm_bak" it is uploaded as before the rename. Nothing else on
// the controller is writable.
std::vector<std::string> UploadableControllerFiles(uint32_t serial);

// Creates `folder` when missing and writes every file above for the tracker `serial`.
// False with a reason when a file cannot be written.
bool WriteControllerFiles(const std::filesystem::path& folder, uint32_t serial, std::string* error);

}  // namespace sim
