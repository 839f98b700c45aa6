// The controller's real-time files and monitoring link on a facade connected to the simulated
// tracker. The log is written into the working directory: each case runs in a fresh one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FacadeSupport.h"
#include "MonitoringNames.h"
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TestAddresses.h"

namespace {

namespace fs = std::filesystem;
using namespace TVNSVII;

// Checks the files that a controller writes while it collects real-time data, and the shared
// monitoring names it opens. The fixture moves the process into a temporary folder before the
// connection is made, since the files land in the working directory, and moves back and deletes
// the folder at the end. The main test waits for enough records, stops the collection, and then
// compares the text log with the binary dump record by record.
class ControllerRealTimeFiles : public facadetest::ConnectedFacade {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tvn-ctlrt-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Runs first, while the case's folder is still there and still the working directory.
        ConnectedFacade::TearDown();
        fs::current_path(previous_);
        std::error_code ec;
        // The error code overload keeps a failed cleanup from throwing out of the teardown.
        fs::remove_all(dir_, ec);
    }
    uintmax_t sizeOf(const char* name) const {
        std::error_code ec;
        const uintmax_t n = fs::file_size(dir_ / name, ec);
        // A file that does not exist yet counts as empty, which lets the wait loop poll before the
        // first write.
        return ec ? 0 : n;
    }
    fs::path dir_, previous_;
};

TEST_F(ControllerRealTimeFiles, UnconnectedControllerRefuses) {
    CDevController controller(&device_);
    EXPECT_EQ(controller.collectDataSamplerData(true, 0), TVN_ERR_NOT_INITIALIZED);
    EXPECT_FALSE(controller.DataSamplerWriteToMemory(true));
    // The refusal must come before any file is created.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ControllerRealTimeFiles, LogRowsAndDumpsFollowEverySampleAndTheMonitoringSegmentOpens) {
    Connect(tvntest::addresses::kControllerRealTimeFiles.text);
    CDevController controller(&device_);
    ASSERT_EQ(controller.collectDataSamplerData(true, 0), TVN_OK);
    // Until a few hundred samples have reached the disk (the files are buffered).
    const auto start = std::chrono::steady_clock::now();
    while (sizeOf("RTData.dat") < 200 * sizeof(REALTIME_INFO)) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "no samples";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stop before measuring: sizes taken during the collection could differ between the files.
    ASSERT_EQ(controller.collectDataSamplerData(false, 0), TVN_OK);

    const uintmax_t samples = sizeOf("RTData.dat") / sizeof(REALTIME_INFO);
    // The division rounds down, so equality here proves that the dump ends on a whole record.
    EXPECT_EQ(sizeOf("RTData.dat"), samples * sizeof(REALTIME_INFO));
    EXPECT_EQ(sizeOf("RTInternalData.dat"), samples * sizeof(REALTIMEINFOINTERNAL));

    std::vector<fs::path> logs;
    // Finding the prefix at position 0 picks the log; RTData.dat lacks the underscore and does not
    // match.
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("RTData_", 0) == 0) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream log(logs[0]);
    std::ifstream dump(dir_ / "RTData.dat", std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 18);  // 19 columns
    EXPECT_EQ(line.rfind("Timestamp\t", 0), 0u);
    // One row per dumped record, stamped as that record.
    uintmax_t rows = 0;
    for (; std::getline(log, line); ++rows) {
        REALTIME_INFO record{};
        ASSERT_TRUE(dump.read(reinterpret_cast<char*>(&record), sizeof record)) << rows;
        ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 18) << rows;
        ASSERT_EQ(line.substr(0, line.find('\t')), std::to_string(record.timeStamp)) << rows;
    }
    // Every row found its record above, so equal totals also exclude dumped records without a row.
    EXPECT_EQ(rows, samples);

    EXPECT_TRUE(controller.DataSamplerWriteToMemory(true));
    // Asking again while it is already on must succeed as well.
    EXPECT_TRUE(controller.DataSamplerWriteToMemory(true));
    EXPECT_TRUE(tvntest::AnotherProcessOpensMonitoringNames());
}

}  // namespace
