// The data log: its header, the rows of a sigma run, the on/off switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CollectionHarness.h"

using namespace TVNSVII;
using tvntest::CollectionHarness;
using tvntest::TrackingSample;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty current directory, where the logs are expected to appear. The process
// id separates parallel test processes. Tests within one process share the name, so the
// constructor removes leftovers first.
struct InTempFolder {
    // Initialized before the constructor body changes directory, so it still holds the place to
    // return to.
    fs::path previous = fs::current_path();
    fs::path folder = fs::temp_directory_path() / ("tvn-collection-logs-" + std::to_string(::getpid()));
    InTempFolder() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~InTempFolder() {
        // The directory is left before it is removed, as a process should not delete the folder it
        // stands in.
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    // The order of the returned texts is unspecified, because directory iteration has no fixed
    // order. Binary mode keeps the \r\n line ends intact for the exact comparisons.
    std::vector<std::string> contents(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind(prefix, 0) == 0) {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                out.push_back(ss.str());
            }
        return out;
    }
};

const char kHeader[] =
    "Time_Stamp\tOp_Mode\tbORSwitchOn\tDist_Error\tPath_Error\tLaser_Distance\tADM_Distance\tADM_Intensity\tAZ\tEL\t"
    "X\tY\tZ\tLevel_X\tLevel_Y\tORefCoef0\tORCoef1\tOpticalTempSensor1\tfOpticalTempSensor2\tPhoto_X\tPhoto_Y\t"
    "ADM_Temp1\tADM_Temp2\tADM_Tube_Intensity\tAir_Temp\tAir_Pressure\tMatTemp[0]\tMatTemp[1]\tMatTemp[2]\t"
    "MatTemp[3]\tADM_Frequency\tBatteryStatus\tCentroidX\tCentroidY\tEncRoll\tEncYaw\tTriggerKV\tTriggerV7\t"
    "CamFrameCounter\tPICStatus\tEncStatus\tLevel_Y\r\n";

TEST(CollectionLogs, SigmaRunWritesRowsAndABareLineEnd) {
    InTempFolder temp;
    CollectionHarness h;
    h.collection.setDataLog(true, 10);
    h.collection.setDataLog(true, 10);  // again: the first file is closed, the second has a new name
    void* event = nullptr;
    ASSERT_EQ(h.collection.startSigmaMeasure(2, event, 1), TVN_OK);
    ASSERT_EQ(h.collection.triggerCollection(), TVN_OK);
    REALTIME_INFO rt = TrackingSample(42, 1.5f, 2.0f, 3.0f);
    rt.cameraIntensity = 0.25f;
    // With a count of two, the first two samples become rows and the third ends the run, adding
    // only the bare line end.
    h.feed(rt);
    h.feed(rt);
    h.feed(rt);
    // Logging is switched off before the files are read, so that no rows are still held back.
    h.collection.setDataLog(false, 0);
    const auto files = temp.contents("DataCollect_");
    ASSERT_EQ(files.size(), 2u);
    // The two files are told apart by size: the one closed early holds only the header and must be
    // the shorter.
    const std::string& a = files[0].size() > files[1].size() ? files[0] : files[1];
    const std::string& b = files[0].size() > files[1].size() ? files[1] : files[0];
    EXPECT_EQ(b, kHeader);
    ASSERT_EQ(a.rfind(kHeader, 0), 0u);
    // sizeof includes the terminating zero of the array, hence the minus one.
    const std::string body = a.substr(sizeof kHeader - 1);
    // The distance is sqrt(1.5² + 2² + 3²) = sqrt(15.25) = 3.905125. The camera intensity 0.25
    // shows up in both Level_Y columns, the fifteenth and the last.
    const std::string row =
        "42\t2\t0\t0\t0\t3.905125\t3.905125\t1.000000\t0.000000\t0.000000\t1.500000\t2.000000\t3.000000\t0.000000\t"
        "0.250000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t"
        "0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0\t0\t0.000000\t0.000000\t0.000000\t0.000000\t"
        "0\t0\t0\t0\t0\t0.250000\r\n";
    EXPECT_EQ(body, row + row + "\r\n");
}

TEST(CollectionLogs, PntLogHoldsItsHeaderOnly) {
    InTempFolder temp;
    CollectionHarness h;
    // No sample is fed between on and off, so the header must be written by the switch itself.
    h.collection.setPntDataLog(true);
    h.collection.setPntDataLog(false);
    const auto files = temp.contents("PNTDataCollect_");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0],
              "Time_Stamp\tAZ\tEL\tLaser_Distance\tX\tY\tZ\tPitch\tYaw\tRoll\tPNT_EL\tPNT_AZ\tPNT_LevelX\tPNT_LevelY\r\n");
}

}  // namespace
