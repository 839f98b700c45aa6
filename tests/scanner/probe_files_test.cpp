// tracker-sim --write-probe-files: the nominal files of a QL3 probe, ready for the library.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/Quarl3Client.h"

extern char** environ;

namespace {

int RunTrackerSim(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TrackerSimProbeFiles, AQL3ProbeGetsItsParameterMapAndCameraFiles) {
    const auto folder = std::filesystem::temp_directory_path() / ("probe-files-" + std::to_string(::getpid()));
    ASSERT_EQ(RunTrackerSim({TRACKER_SIM, "--accessory", "390", "--accessory-id", "42", "--write-probe-files", folder.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "42-Kelvane.prm"));
    EXPECT_EQ(std::filesystem::file_size(folder / "42-QuarlMap.dat"), CQuarl3Client::kMapFileBytes);
    CQuarl3Client client;
    EXPECT_EQ(client.ReadQL3CalibrationMap(folder, 42), TVNSVII::TVN_OK);
    EXPECT_EQ(client.ReadCameraCalibrationFile(folder, 42), TVNSVII::TVN_OK);
    EXPECT_NE(RunTrackerSim({TRACKER_SIM, "--accessory", "390", "--write-probe-files", folder.string()}), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
