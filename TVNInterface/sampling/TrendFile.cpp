// The trend file reader and the sampler's loadORBFile.
#include "sampling/TrendFile.h"

#include <fstream>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNTracker/Tracker.h"
#include "sampling/DataSampler.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {
constexpr double kMsPerHour = 3.6e6;
constexpr double kBScale = 3.0517578125e-05 * 2.5;  // 2^-15 x 2.5

// One line of the file after conversion: the time in hours and b already scaled.
struct Record {
    double hours, a, b, c;
};

// Appends exactly 50 entries for one group of at most 50 x 104 records. With 120 records, blocks
// is 2, so 100 records are averaged in pairs and the last 20 are left out. With 70, the first 50
// are taken singly. With 30, all are taken and 20 padding entries follow; an empty group is
// padding throughout.
void AddGroup(const std::vector<Record>& records, size_t first, size_t count, TrendPoints& out) {
    const size_t blocks = count / TrendPoints::kPointsPerGroup;
    const size_t used = blocks > 0 ? count - count % TrendPoints::kPointsPerGroup : count;
    const size_t step = blocks >= 2 ? blocks : 1;
    size_t points = 0;
    for (size_t k = 0; k < used; k += step, ++points) {
        double a = 0, b = 0, c = 0;
        for (size_t j = 0; j < step; ++j) {
            const Record& r = records[first + k + j];
            a += r.a;
            b += r.b;
            c += r.c;
        }
        // A block carries the time of its first record, not the mean time.
        out.times.push_back(records[first + k].hours);
        out.meanA.push_back(a / double(step));
        out.meanC.push_back(c / double(step));
        out.meanB.push_back(b / double(step));
        out.flags.push_back(1);
    }
    for (; points < size_t(TrendPoints::kPointsPerGroup); ++points) {
        out.times.push_back(0);
        out.meanA.push_back(0);
        out.meanC.push_back(0);
        out.meanB.push_back(0);
        out.flags.push_back(0);
    }
}
}  // namespace

bool ReadTrendRecords(std::istream& in, int groups, int records, TrendPoints& out) {
    out = TrendPoints{};
    // The arrays hold 13 groups of 50 points from at most 5200 records: more is refused whole.
    if (groups <= 0 || records <= 0 || groups > TrendPoints::kMaxGroups || records > TrendPoints::kMaxRecords)
        return false;
    std::vector<Record> read(static_cast<size_t>(records));
    std::vector<size_t> counts;
    long long lastGroup = 0;
    for (int r = 0; r < records; ++r) {
        long long group = 0, unused = 0, timeMs = 0;
        Record& rec = read[size_t(r)];
        if (!(in >> group >> rec.a >> rec.b >> rec.c >> unused >> timeMs)) return false;
        rec.hours = double(timeMs) / kMsPerHour;
        rec.b *= kBScale;
        // A group is a run of equal numbers on successive lines. A number that returns after
        // another one starts a new group, which counts towards the limit below.
        if (counts.empty() || group != lastGroup) counts.push_back(0);
        ++counts.back();
        lastGroup = group;
    }
    if (counts.size() > size_t(groups)) return false;
    counts.resize(size_t(groups), 0);  // groups the controller reports but the file lacks: padding
    size_t first = 0;
    for (const size_t count : counts) {
        AddGroup(read, first, count, out);
        // The records of all groups lie back to back in `read`, so the running offset finds the
        // start of the next group.
        first += count;
        if (count > 0) ++out.groups;
    }
    return true;
}

int CDataSampler::loadORBFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    // A file that cannot be opened or parsed is not an error to the caller: TVN_OK is returned and
    // the model's trend buffers are not touched.
    if (!in || !m_kernel || !m_model) return TVN_OK;
    I_VECTOR2 counts;  // a refused query leaves both 0
    m_kernel->RetrieveOpticalRefMapQuery(counts);
    TrendPoints trend;
    if (!ReadTrendRecords(in, counts.v[0], counts.v[1], trend)) return TVN_OK;
    m_trendFull.store(trend.groups >= TrendPoints::kMaxGroups);
    // The C means go before the B means. The entry count includes padding groups, 150 for three
    // reported groups, while trend.groups counts only those with records.
    m_model->initializeORTrendBuffers(trend.times.data(), trend.meanA.data(), trend.meanC.data(),
                                      trend.meanB.data(), trend.flags.data(), int(trend.flags.size()),
                                      trend.groups);
    return TVN_OK;
}

}  // namespace TVNSVII
