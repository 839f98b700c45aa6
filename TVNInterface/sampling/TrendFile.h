#pragma once
// The controller's optical-reference trend file "ORB_file": one record per line, "group A B C
// unused time-ms". Each group becomes 50 trend points (block means, or single records padded
// with zero points) for the tracker model's trend buffers.
#include <istream>
#include <vector>

namespace TVNSVII {

struct TrendPoints {
    static constexpr int kMaxRecords = 5200, kMaxGroups = 13, kPointsPerGroup = 50;
    std::vector<double> times, meanA, meanC, meanB;  // times in hours
    std::vector<int> flags;                          // 1 for a point, 0 for padding
    int groups = 0;                                  // groups holding at least one record
};

// Reads `records` records of at most `groups` groups. False (and `out` unusable) when the
// stream ends early or the counts exceed what the trend holds (5200 records, 13 groups).
bool ReadTrendRecords(std::istream& in, int groups, int records, TrendPoints& out);

}  // namespace TVNSVII
