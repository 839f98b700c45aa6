#pragma once
// The service side of the simulated controller as `state` reports it: what the maintenance
// operations of the kernel link last set, and the files the controller's FTP server serves.
//
// Tokens appended to the state line (values without spaces):
//   gains=<x>,<y>,<intensity>       PSD gains (GetGainParams / SetGainParams)
//   monitoring=<0|1>                data for monitoring (SetDataForMonitoring)
//   dump_freq=<Hz>                  data dump frequency (setDataDumpFreq)
//   kernel_log=<0|1> kernel_log_ms=<interval>   the controller's own data log (startDataLog)
//   servo_on=<0|1>                  servo switch (SwitchOnOff)
//   wireless=<hex bytes>            what RetriveXbeeBuffer hands out (empty: nothing)
//   servo.<kind>=<6 floats per block, comma-separated>   one per kind that SetServoLoopParams reached
//   file:<name>=<size>,<crc-32 hex> one per served file, names relative to the root with '/'
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "TVNSVII/TVNSVIITypes.h"

namespace sim {

struct ServedFile {
    uint64_t size = 0;
    uint32_t crc32 = 0;  // IEEE, as tck3::Crc32
};

struct ControllerServiceState {
    TVNSVII::F_VECTOR3 gains{{1.0f, 1.0f, 1.0f}};
    bool monitoring = false;
    float dumpFrequency = 0.0f;
    bool kernelLog = false;
    uint32_t kernelLogIntervalMs = 0;
    bool servoOn = true;
    std::vector<uint8_t> wirelessBuffer;
    std::map<int32_t, std::vector<TVNSVII::PIDBLK>> servoBlocks;
    std::map<std::string, ServedFile> files;
};

void FormatServiceState(std::ostream& out, const ControllerServiceState& s);
// Reads the tokens above from the key/value pairs of a state line; false when one is missing or
// malformed.
bool ParseServiceState(const std::map<std::string, std::string>& kv, ControllerServiceState& s);

// Every regular file under `root` (recursively) with its size and checksum.
std::map<std::string, ServedFile> ListServedFiles(const std::filesystem::path& root);

}  // namespace sim
