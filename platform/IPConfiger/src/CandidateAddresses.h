#pragma once
// The chooser's candidate tracker addresses (setting SVII_IPCONFIGER_CANDIDATES).
#include <string>
#include <string_view>
#include <vector>

#include "IPConfiger/DeviceTypeQuery.h"

namespace ipconfiger {

inline constexpr const char* kCandidatesVariable = "SVII_IPCONFIGER_CANDIDATES";
inline constexpr const char* kDefaultCandidates = "127.0.0.1";

struct Candidate {
    std::string text;
    Ipv4Bytes bytes;
};

// Splits at commas, semicolons and white space; malformed entries are dropped.
std::vector<Candidate> ParseCandidates(std::string_view list);
// From the environment, or the default when the variable is unset.
std::vector<Candidate> ConfiguredCandidates();

}  // namespace ipconfiger
