/*
 * Checks the folder of files that sim::WriteControllerFiles produces for one serial number, and
 * how it fails when the folder cannot be made. Each test works below a temporary directory that
 * the fixture makes and deletes. The files are parsed again from disk, and the values found are
 * compared with the serial passed in and with the library's nominal constants.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "sim/ControllerFiles.h"

namespace {

namespace fs = std::filesystem;

class ControllerFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/simsvc-files-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        base_ = folder;
    }
    void TearDown() override { fs::remove_all(base_); }
    fs::path base_;
};

TEST_F(ControllerFilesTest, WritesTheTrackerFilesAndTheStatusFiles) {
    const fs::path folder = base_ / "controller";  // created on demand
    std::string error;
    ASSERT_TRUE(sim::WriteControllerFiles(folder, 4711, &error)) << error;

    for (const char* name : {"ralvoon.ini", "4711.prm", "4711_2.prm"})
        EXPECT_GT(fs::file_size(folder / name), 0u) << name;

    // The fifth tab-terminated integer of the first record is the serial.
    int v[5] = {};
    FILE* ini = std::fopen((folder / "ralvoon.ini").c_str(), "r");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(std::fscanf(ini, "%d\t%d\t%d\t%d\t%d\t", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
    std::fclose(ini);
    EXPECT_EQ(v[4], 4711);

    std::ifstream uptime(folder / "sdc" / "UptimeLog");
    int seconds = -1;
    uptime >> seconds;
    EXPECT_EQ(seconds, static_cast<int>(sim::kNominalUptimeSeconds));

    // The trend holds exactly the groups and records the kernel announces for it.
    std::ifstream orb(folder / "ram" / "ORB_file");
    std::set<int> groups;
    int records = 0, group = 0, unused = 0;
    double a = 0, b = 0, c = 0;
    // Starting at -1 lets a first record at time 0 pass the strictly increasing check below.
    long long timeMs = 0, lastTime = -1;
    while (orb >> group >> a >> b >> c >> unused >> timeMs) {
        groups.insert(group);
        EXPECT_GT(timeMs, lastTime);
        lastTime = timeMs;
        ++records;
    }
    // A field that does not parse also ends the loop, but before the end of the file, so this
    // tells a malformed record from a finished trend.
    EXPECT_TRUE(orb.eof());
    EXPECT_EQ(records, sim::kNominalOrbTrend.records);
    EXPECT_EQ(static_cast<int>(groups.size()), sim::kNominalOrbTrend.groups);
}

TEST_F(ControllerFilesTest, ReportsAFolderThatCannotBeMade) {
    // The temporary stream closes at the end of the statement, leaving a regular file where the
    // next call needs a directory.
    std::ofstream(base_ / "plain") << "a file, not a folder";
    std::string error;
    EXPECT_FALSE(sim::WriteControllerFiles(base_ / "plain" / "controller", 4711, &error));
    EXPECT_NE(error.find("controller"), std::string::npos) << error;
}

}  // namespace
