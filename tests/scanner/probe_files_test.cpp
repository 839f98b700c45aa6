// tracker-sim --write-probe-files: the nominal files of a QL3 probe, ready for the library;
// --write-scanner-files: the simulated scanner head's maps, camera and scanner-to-probe file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/Quarl3Client.h"
#include "sim/accessories/ScannerHead.h"

// Runs the simulator program as a child process to write a probe's calibration files, then checks
// them by name and size and by loading them through the library's own client, so writer and reader
// are held against each other. The accessory id on the command line is the link between the two
// sides: it starts the file names and is passed again to the client's read calls. Every test works
// in a temp folder named with its process id, so parallel runs stay apart.
extern char** environ;

namespace {

// Takes the arguments by value because argv needs writable char pointers; they point into args,
// which must not change before the spawn. Gives the exit code, or -1 when the child did not start
// or did not exit normally.
int RunTrackerSim(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The argument array has to end with a null pointer, which is how the child finds its end.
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
    // The same call without an accessory id must fail, since the file names are built from it.
    EXPECT_NE(RunTrackerSim({TRACKER_SIM, "--accessory", "390", "--write-probe-files", folder.string()}), 0);
    std::filesystem::remove_all(folder);
}

// 16 values read with "%f" as the scanner calibration loader reads them; false when one fails.
bool ReadMatrix(std::FILE* file, float (&m)[16]) {
    // The "%f" conversion skips leading white space, so it does not matter how the numbers are
    // split over lines.
    for (float& value : m)
        if (std::fscanf(file, "%f", &value) != 1) return false;
    return true;
}

TEST(TrackerSimProbeFiles, TheScannerHeadGetsItsMapsCameraAndScannerToProbeFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("scanner-files-" + std::to_string(::getpid()));
    ASSERT_EQ(RunTrackerSim({TRACKER_SIM, "--accessory", "390", "--accessory-id", "43", "--write-scanner-files", folder.string()}), 0);
    CQuarl3Client client;
    EXPECT_EQ(client.ReadQL3CalibrationMap(folder, 43), TVNSVII::TVN_OK);
    EXPECT_EQ(client.ReadCameraCalibrationFile(folder, 43), TVNSVII::TVN_OK);
    // The optical axis meets both sheets 200 mm deep; far off the sheet's depth window nothing is calibrated.
    EXPECT_TRUE(client.IsPixelValid(1028, 771, true));
    EXPECT_TRUE(client.IsPixelValid(1028, 771, false));
    EXPECT_FALSE(client.IsPixelValid(100, 771, true));
    EXPECT_FALSE(client.IsPixelValid(1028, 1400, false));

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen((folder / "43-Quarl.txt").c_str(), "r"), &std::fclose);
    ASSERT_TRUE(file);
    float transform[16], m[16];
    // The reads follow the file's order: the first matrix leaves the position after its 16th
    // number, the search goes on from there, and the second matrix starts behind the section's
    // heading.
    ASSERT_TRUE(ReadMatrix(file.get(), transform));
    char line[100];
    bool section = false;
    while (!section && std::fgets(line, sizeof line, file.get())) section = std::strstr(line, "[M-Matrix]") != nullptr;
    ASSERT_TRUE(section);
    ASSERT_TRUE(ReadMatrix(file.get(), m));
    const auto r = sim::accessories::scanner::ScannerToHeadRotation();
    const auto t = sim::accessories::scanner::ScannerToHeadTranslation();
    for (int row = 0; row < 3; ++row) {
        // The file's matrix is 4 by 4 by rows with the translation in column 3, the rotation 3 by
        // 3 by rows: row 1, column 2 compares transform[6] with r[5].
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(transform[4 * row + col], r[size_t(3 * row + col)], 1e-6);
        EXPECT_NEAR(transform[4 * row + 3], t[size_t(row)], 1e-6);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], transform[i]) << i;
    // The exact code 2 tells a refusal of this model from a child that never started, which gives
    // -1.
    EXPECT_EQ(RunTrackerSim({TRACKER_SIM, "--accessory", "331", "--accessory-id", "43", "--write-scanner-files", folder.string()}), 2);
    std::filesystem::remove_all(folder);
}

// The line scanner on a KV3 (350): the KV3's file and the scanner head's files.
TEST(TrackerSimProbeFiles, TheLineScannerOnAKv3GetsTheKv3FileAndTheScannerHeadsFiles) {
    const auto folder = std::filesystem::temp_directory_path() / ("line-scanner-files-" + std::to_string(::getpid()));
    ASSERT_EQ(RunTrackerSim({TRACKER_SIM, "--accessory", "350", "--accessory-id", "44", "--write-probe-files", folder.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "44-Kelvane.prm"));
    EXPECT_TRUE(std::filesystem::exists(folder / "44-Quarl.txt"));
    CQuarl3Client client;
    EXPECT_EQ(client.ReadQL3CalibrationMap(folder, 44), TVNSVII::TVN_OK);
    EXPECT_EQ(client.ReadCameraCalibrationFile(folder, 44), TVNSVII::TVN_OK);
    // Emptied between the runs; otherwise the first run's parameter file would still be there and
    // fail the last check.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(RunTrackerSim({TRACKER_SIM, "--accessory", "350", "--accessory-id", "44", "--write-scanner-files", folder.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "44-Quarl.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "44-Kelvane.prm"));
    std::filesystem::remove_all(folder);
}

}  // namespace
