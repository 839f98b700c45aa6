/*
 * Turns a separated list of addresses, from the environment or the default, into candidates in
 * list order, duplicates included.
 */
#include "CandidateAddresses.h"

#include <cstdlib>

namespace ipconfiger {

std::vector<Candidate> ParseCandidates(std::string_view list) {
    std::vector<Candidate> candidates;
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t end = list.find_first_of(",; \t\r\n", pos);
        // In "a, b" the comma and space enclose an empty entry, which ParseDottedQuad rejects.
        const std::string_view entry = list.substr(pos, end == std::string_view::npos ? list.npos : end - pos);
        Candidate candidate{std::string(entry), {}};
        if (ParseDottedQuad(entry, candidate.bytes)) candidates.push_back(candidate);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return candidates;
}

std::vector<Candidate> ConfiguredCandidates() {
    const char* configured = std::getenv(kCandidatesVariable);
    // The default applies only when the variable is unset.
    return ParseCandidates(configured ? configured : kDefaultCandidates);
}

}  // namespace ipconfiger
