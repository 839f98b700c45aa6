// The sampler's real-time files (text log and binary dumps), the trend file and the monitoring
// link. Each test runs in a fresh working directory, where the sampler writes its files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MonitoringNames.h"
#include "MonitoringTool/MonitoringTool.h"
#include "SamplerHarness.h"
#include "TVNSVII/TVNEnums.h"
#include "TVNTracker/Tracker.h"
#include "sampling/TrendFile.h"
#include "tck3/LinkProtocol.h"
#include "win32/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace TVNSVII;
using samplertest::CallbackRecorder;
using samplertest::SamplerHarness;

// Tests what the sampler writes to disk and shares with other processes. Samples reach the files
// either through the scripted kernel and the sampling threads or by direct calls to
// writeRTDataRow; each goes to a tab-separated text log, thinned by a stamp interval, and to two
// binary dumps that take every sample. File contents are checked after logging is switched off or
// restarted, since records may wait in a buffer until then. Other tests cover the monitoring
// tool's lifetime and the reduction of trend records to fifty points per group. The fixture
// changes the process's working directory, so its tests cannot share a process in parallel.
class RealTimeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/tvn-rtfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leaves the folder before it is deleted, so that the process is not left in a directory
        // that no longer exists.
        fs::current_path(previous_);
        // With an error code, remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Matches on the prefix with its underscore, so the dump RTData.dat is not taken for a text
    // log. Directory order is unspecified, so callers expect exactly one log before they use the
    // first.
    std::vector<fs::path> textLogs() const {
        std::vector<fs::path> logs;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("RTData_", 0) == 0) logs.push_back(e.path());
        return logs;
    }
    // Empty fields between tabs are kept, but a tab at the end of a line adds no field. A file
    // that cannot be opened gives no rows, the same as an empty one.
    static std::vector<std::vector<std::string>> Rows(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::vector<std::string>> rows;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream s(line);
            for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
            rows.push_back(fields);
        }
        return rows;
    }
    uintmax_t size(const char* name) const { return fs::file_size(dir_ / name); }

    fs::path dir_, previous_;
};

TEST_F(RealTimeFiles, EverySampleGivesARowAndBothDumpRecords) {
    CallbackRecorder recorder;
    SamplerHarness h;
    // Logging goes on before the sampler is initialised, so that the very first sample is already
    // written; interval 0 gives every sample a row.
    ASSERT_EQ(h.sampler.setRTDataLog(true, 0), 0);
    ASSERT_EQ(h.initialize(), 0);
    constexpr uint32_t kSamples = 200;
    for (uint32_t stamp = 1; stamp <= kSamples; ++stamp) h.kernel.pushFrame(SamplerHarness::Frame(stamp));
    ASSERT_TRUE(recorder.waitFor(kSamples));
    h.sampler.stopThreads();  // joined: every sample has passed the writer
    // Switching off closes the files, which brings buffered rows and records to disk before they
    // are counted.
    ASSERT_EQ(h.sampler.setRTDataLog(false, 0), 0);

    ASSERT_EQ(textLogs().size(), 1u);
    const auto rows = Rows(textLogs()[0]);
    ASSERT_EQ(rows.size(), kSamples + 1);
    ASSERT_EQ(rows[0].size(), 19u);
    EXPECT_EQ(rows[0][0], "Timestamp");
    EXPECT_EQ(rows[0][18], "Optical Reference");
    for (uint32_t k = 1; k <= kSamples; ++k) {
        ASSERT_EQ(rows[k].size(), 19u) << k;
        // Row 0 is the header, so row k must hold stamp k; this shows that no sample was lost,
        // doubled or reordered.
        ASSERT_EQ(rows[k][0], std::to_string(k));
    }
    EXPECT_EQ(size("RTData.dat"), kSamples * sizeof(REALTIME_INFO));
    EXPECT_EQ(size("RTInternalData.dat"), kSamples * sizeof(REALTIMEINFOINTERNAL));
    // The dumps hold the published records byte for byte.
    std::ifstream dump("RTData.dat", std::ios::binary);
    REALTIME_INFO first{};
    dump.read(reinterpret_cast<char*>(&first), sizeof first);
    EXPECT_EQ(std::memcmp(&first, &recorder.records()[0], sizeof first), 0);
}

TEST_F(RealTimeFiles, HeaderAndRowsFollowTheAccessoryTypeAtOpening) {
    struct Case {
        int type;
        size_t columns;  // 0: neither header nor rows
    };
    for (const Case c : {Case{TVN_NO_ACCESSORY, 19}, Case{TVN_NEXIL, 0}, Case{TVN_PROBE_NX2, 97},
                         Case{TVN_PROBE_QL3, 97}}) {
        SCOPED_TRACE(c.type);
        // All cases share one folder, so the previous case's log has to go before the new one is
        // looked up.
        for (const auto& f : textLogs()) fs::remove(f);
        CDataSampler sampler;
        sampler.setAccessoryType(c.type);
        sampler.setRTDataLog(true, 0);
        sampler.setAccessoryType(TVN_NO_ACCESSORY);  // a change while logging keeps the layout
        REALTIME_INFO r{};
        REALTIMEINFOINTERNAL in{};
        r.timeStamp = 7;
        // As a signed 16-bit value 0xFFFD is 65533 - 65536 = -3.
        r.status = 0xFFFD;  // written as a signed value
        in.gyro[3].temperature = -12;
        in.f3Translation[2] = 1.25;
        sampler.writeRTDataRow(r, in);
        sampler.setRTDataLog(false, 0);
        ASSERT_EQ(textLogs().size(), 1u);
        const auto rows = Rows(textLogs()[0]);
        // A type without a layout still gets its file, but nothing is written to it.
        if (c.columns == 0) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(rows[0].size(), c.columns);
        ASSERT_EQ(rows[1].size(), c.columns);
        EXPECT_EQ(rows[1][0], "7");
        // Status is the last column but one in both layouts, at index 17 of 19 and 95 of 97.
        EXPECT_EQ(rows[1][c.columns - 2], "-3");  // Status
        if (c.columns == 97) {
            EXPECT_EQ(rows[0][82], "Gyro[3] temp");
            EXPECT_EQ(rows[1][82], "-12");
            EXPECT_EQ(rows[0][94], "F3 Translation[2]");
            EXPECT_EQ(rows[1][94], "1.250000");
        }
    }
}

TEST_F(RealTimeFiles, RowIntervalCountsTheRecordsOwnStampsAcrossTheWrap) {
    CDataSampler sampler;
    sampler.setRTDataLog(true, 10);
    REALTIME_INFO r{};
    const REALTIMEINFOINTERNAL in{};
    // The first row is due whatever the host clock says; later ones 10 stamps apart.
    for (const uint32_t stamp : {0xFFFFFFF0u, 0xFFFFFFF5u, 0xFFFFFFFAu, 0xFFFFFFFFu, 4u, 9u, 14u}) {
        r.timeStamp = stamp;
        sampler.writeRTDataRow(r, in);
    }
    sampler.setRTDataLog(false, 0);
    const auto rows = Rows(textLogs().at(0));
    std::vector<std::string> stamps;
    for (size_t k = 1; k < rows.size(); ++k) stamps.push_back(rows[k][0]);
    // Stamps are subtracted as unsigned 32-bit numbers, so the wrap does no harm: 4 - 0xFFFFFFFA
    // is 10 and a row is due, although 4 is the smaller number. The stamps in between are only 5
    // past the last row and are skipped.
    EXPECT_EQ(stamps, (std::vector<std::string>{"4294967280", "4294967290", "4", "14"}));
    EXPECT_EQ(size("RTData.dat"), 7 * sizeof(REALTIME_INFO));  // the dumps take every sample
}

TEST_F(RealTimeFiles, SwitchingOnAgainClosesTheFirstFiles) {
    win32::VirtualClock clock(1000);
    // Declared after the clock, so it is destroyed first, while the clock it refers to still
    // exists.
    win32::ScopedClock scoped(clock);
    CDataSampler sampler;
    REALTIME_INFO r{};
    const REALTIMEINFOINTERNAL in{};
    sampler.setRTDataLog(true, 0);
    r.timeStamp = 1;
    sampler.writeRTDataRow(r, in);
    // The text log is named after the clock's time, so the advance gives the second log its own
    // name, 1005 after 1000. The dumps have fixed names and are overwritten.
    clock.advance(5);
    sampler.setRTDataLog(true, 0);
    r.timeStamp = 2;
    sampler.writeRTDataRow(r, in);
    // The first log is complete on disk while the second is still open.
    const auto first = Rows(dir_ / "RTData_1000.dat");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1][0], "1");
    // The record with stamp 2 has been handed over but is still buffered, so the size is 0 until
    // the log is switched off; then it is one record, not two.
    EXPECT_EQ(size("RTData.dat"), 0u);  // dumps restart with the new log
    sampler.setRTDataLog(false, 0);
    const auto second = Rows(dir_ / "RTData_1005.dat");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1][0], "2");
    EXPECT_EQ(size("RTData.dat"), sizeof(REALTIME_INFO));
    // Off means off: nothing more is written.
    sampler.writeRTDataRow(r, in);
    EXPECT_EQ(size("RTData.dat"), sizeof(REALTIME_INFO));
}

TEST(MonitoringLink, FirstWriteToMemoryMakesTheOneToolAnotherProcessOpens) {
    {
        // The inner scope destroys the sampler before the final check, which needs the shared
        // names to be gone.
        CDataSampler sampler;
        EXPECT_EQ(sampler.getMonitoringTool(), nullptr);
        EXPECT_TRUE(sampler.writeToMemory(true));
        const CMonitoringTool* tool = sampler.getMonitoringTool();
        ASSERT_NE(tool, nullptr);
        EXPECT_TRUE(tool->isOpen());
        EXPECT_EQ(tool->segmentName(), "shmDataSamplerSV2");
        EXPECT_EQ(tool->count(), 1);
        EXPECT_TRUE(sampler.writeToMemory(true));
        EXPECT_EQ(sampler.getMonitoringTool(), tool);
        EXPECT_TRUE(sampler.getDataDumpToMemory());
        EXPECT_TRUE(tvntest::AnotherProcessOpensMonitoringNames());
        // Switching off only clears the dump flag; the tool and its names stay until the sampler
        // is destroyed.
        EXPECT_TRUE(sampler.writeToMemory(false));
        EXPECT_FALSE(sampler.getDataDumpToMemory());
        EXPECT_EQ(sampler.getMonitoringTool(), tool);
    }
    // The sampler deleted the tool, which removed both names.
    EXPECT_FALSE(tvntest::AnotherProcessOpensMonitoringNames());
}

// "group A B C unused time" lines: `count` records of group `group`, A the record index.
std::string Records(int group, int count, int firstIndex = 0) {
    std::string text;
    for (int k = 0; k < count; ++k)
        text += std::to_string(group) + " " + std::to_string(firstIndex + k) + " 32768 " +
                std::to_string(2 * (firstIndex + k)) + " 9 " + std::to_string((firstIndex + k) * 3600000LL) + "\n";
    return text;
}

TEST(TrendFile, GroupsBecomeFiftyPointsOfBlockMeansOrPaddedRecords) {
    std::istringstream in(Records(1, 120) + Records(2, 30, 120));
    TrendPoints t;
    ASSERT_TRUE(ReadTrendRecords(in, 2, 150, t));
    ASSERT_EQ(t.flags.size(), 100u);
    EXPECT_EQ(t.groups, 2);
    // 120 records: 50 points of 2 records each, the first 100 used.
    for (int p = 0; p < 50; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(t.flags[p], 1);
        EXPECT_DOUBLE_EQ(t.times[p], 2.0 * p);     // the block's first record, in hours
        EXPECT_DOUBLE_EQ(t.meanA[p], 2.0 * p + 0.5);
        EXPECT_DOUBLE_EQ(t.meanC[p], 4.0 * p + 1.0);
        EXPECT_DOUBLE_EQ(t.meanB[p], 2.5);         // 32768 x 2^-15 x 2.5
    }
    // 30 records: 30 single-record points, then 20 zero points flagged 0.
    for (int p = 0; p < 30; ++p) {
        EXPECT_EQ(t.flags[50 + p], 1);
        // The second group starts at A = 120, so the records left out of the first group were
        // still read past.
        EXPECT_DOUBLE_EQ(t.meanA[50 + p], 120.0 + p);
    }
    for (int p = 30; p < 50; ++p) {
        EXPECT_EQ(t.flags[50 + p], 0);
        EXPECT_EQ(t.meanA[50 + p], 0.0);
        EXPECT_EQ(t.times[50 + p], 0.0);
    }
}

TEST(TrendFile, CountsBeyondTheTrendOrAShortFileAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        int groups, records;
    };
    std::string fourteen;
    for (int g = 1; g <= 14; ++g) fourteen += Records(g, 1);
    // Each case breaks one rule. In the fourth the record count of 4 is right, so only the second
    // group in the file can cause the refusal.
    const Case cases[] = {
        {"short file", Records(1, 10), 1, 11},
        {"more records than the trend holds", Records(1, 5201), 1, 5201},
        {"more groups than the trend holds", fourteen, 14, 14},
        {"more groups in the file than reported", Records(1, 2) + Records(2, 2), 1, 4},
        {"nothing reported", Records(1, 2), 0, 2},
        {"a word for a number", "1 0.5 x 1 0 0\n", 1, 1},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        TrendPoints t;
        EXPECT_FALSE(ReadTrendRecords(in, c.groups, c.records, t)) << c.what;
    }
    // 5200 records is the largest count accepted, one less than the refused case; each of the 50
    // points then averages 104 records.
    std::istringstream exact(Records(1, 5200));
    TrendPoints t;
    EXPECT_TRUE(ReadTrendRecords(exact, 1, 5200, t));
}

TEST_F(RealTimeFiles, TrendFileFillsTheModelAndTheFullFlagOnlyWhenItFits) {
    SamplerHarness h;
    ASSERT_EQ(h.initialize(nullptr), 0);
    std::string thirteen;
    for (int g = 1; g <= 13; ++g) thirteen += Records(g, 3);
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(dir_ / "ORB_file") << thirteen;

    h.kernel.setOutputs(tck3::Op::RetrieveOpticalRefMapQuery, int32_t(14), int32_t(39));
    // The return value is 0 whether or not the trend was loaded, here and for the missing file
    // below; only isTrendBufferFull tells the two apart.
    EXPECT_EQ(h.sampler.loadORBFile(dir_ / "ORB_file"), 0);
    EXPECT_FALSE(h.sampler.isTrendBufferFull());  // 14 groups would overflow: untouched
    EXPECT_EQ(h.sampler.getTrackerModel()->getCurrentTrendWindowSize(), 0);

    EXPECT_EQ(h.sampler.loadORBFile(dir_ / "missing"), 0);
    // Now the reported counts match the file, 13 groups of 3 records making 39, and 13 groups
    // still fit.
    h.kernel.setOutputs(tck3::Op::RetrieveOpticalRefMapQuery, int32_t(13), int32_t(39));
    EXPECT_EQ(h.sampler.loadORBFile(dir_ / "ORB_file"), 0);
    EXPECT_TRUE(h.sampler.isTrendBufferFull());
    EXPECT_EQ(h.sampler.getTrackerModel()->getCurrentTrendWindowSize(), 13);
}

}  // namespace
