// The NX2 probe held at the in-field calibration's positions on the simulated tracker: the
// library's 2-D angles and level readings are the positions' targets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "PrmFileReader/NominalAccessoryFiles.h"
#include "ProbeOnSimulator.h"
#include "sim/accessories/Nx2InfieldPositions.h"

namespace {

using sim::accessories::kInfieldPositions;

constexpr int32_t kId = 2247;

class Nx2InfieldPositions : public simtest::ProbeOnSimulator {
protected:
    Nx2InfieldPositions() : ProbeOnSimulator(kId) {}

    // The nominal NX2 file with level tables that reach the positions' 37 degrees (the
    // nominal ones end at 32.767).
    std::filesystem::path WideLevelFile() {
        EXPECT_EQ(prmfile::WriteNominalProbeFile(files_.path(), kId, true), 0);
        ProbePrmReader reader;
        EXPECT_EQ(reader.LoadPrmFile(files_.path().string().c_str(), kId, true), 0);
        for (std::size_t k = 0; k < std::size(reader.levels); ++k)
            reader.levels[k].angles = k < 3 ? prmfile::DoubleList{-45.0, 0.0, 45.0} : prmfile::DoubleList{45.0, 0.0, -45.0};
        EXPECT_EQ(reader.WritePrmFile(files_.path().string().c_str(), kId, true, false), 0);
        return files_.path() / sim::accessories::CalibrationFileName(TVNSVII::TVN_PROBE_NX2, kId);
    }

    TVNSVII::REALTIMEINFOINTERNAL internal() {
        TVNSVII::REALTIMEINFOINTERNAL in{};
        EXPECT_EQ(TVNSVII::CTVNSVIIDeviceTestPeer::sampler(device_).getRTDataInternal(in), 0);
        return in;
    }
    // Whether the library reads the 2-D angles and levels 1..3 within `tolerance` degrees.
    bool reads(double pitch, double yaw, const std::array<double, 3>& levels, double tolerance) {
        const TVNSVII::REALTIMEINFOINTERNAL in = internal();
        bool near = std::fabs(in.pitch2d - pitch) <= tolerance && std::fabs(in.yaw2d - yaw) <= tolerance;
        for (int k = 0; k < 3; ++k) near = near && std::fabs(in.level[k] - levels[size_t(k)]) <= tolerance;
        return near;
    }

    tvntest::PrmFolder files_;
};

TEST_F(Nx2InfieldPositions, TheLibraryReadsEachPositionsAnglesAndLevels) {
    TVNSVII::TaskCompletionRecord r{};
    ASSERT_EQ(parts_.connect(tvntest::addresses::kNx2InfieldPositions, TVNSVII::TVN_PROBE_NX2, kId, r, WideLevelFile()), "");
    ASSERT_EQ(r.success, 1) << r.result;
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    constexpr double kTolerance = 0.05;  // degrees; the dialog accepts 3
    // The probe turns about its tip, which stays in its place.
    const std::array<double, 3> tip = *state().probeTip;
    auto tipKept = [&] {
        const std::array<double, 3> now = *state().probeTip;
        return std::hypot(now[0] - tip[0], now[1] - tip[1], now[2] - tip[2]) < 1e-3;
    };
    for (const auto& [part, n] : {std::pair{"vertical", 1}, {"vertical", 7}, {"vertical", 13}, {"vertical", 17},
                                  {"horizontal", 3}}) {
        SCOPED_TRACE(std::string(part) + " " + std::to_string(n));
        ASSERT_EQ(probe(std::string("infield ") + part + " " + std::to_string(n)), "ok");
        const auto& p = kInfieldPositions[size_t(n - 1)];
        EXPECT_TRUE(tvntest::PollUntil([&] { return tipKept() && reads(p.pitch2D, p.yaw2D, p.levels, kTolerance); }))
            << "2-D " << internal().pitch2d << ", " << internal().yaw2d << " levels " << internal().level[0] << ", "
            << internal().level[1] << ", " << internal().level[2];
    }
    // Held levels of their own at the last position (horizontal 3), then the attitude's tilt again.
    const auto& last = kInfieldPositions[2];
    ASSERT_EQ(probe("levels 5 -6 7.5"), "ok");
    EXPECT_TRUE(tvntest::PollUntil([&] { return reads(last.pitch2D, last.yaw2D, {5, -6, 7.5}, kTolerance); }));
    ASSERT_EQ(probe("levels off"), "ok");
    EXPECT_TRUE(tvntest::PollUntil([&] { return !reads(last.pitch2D, last.yaw2D, {5, -6, 7.5}, 1.0); }));
    for (const char* bad : {"infield vertical 18", "infield horizontal 6", "infield sideways 1", "infield vertical 0",
                            "levels 1 2", "levels 1 2 91", "levels 1 2 3 4"})
        EXPECT_EQ(probe(bad).rfind("error", 0), 0u) << bad;
}

}  // namespace
