// The facade's getters: answers before connection, bounded text outputs, and what a connected
// simulated tracker reports.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "FacadeSupport.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "TestAddresses.h"

namespace {

using facadetest::ConnectedFacade;
using TVNSVII::CTVNSVIIDevice;

TEST(FacadeGettersBeforeConnect, AnswerNoneAndOne) {
    CTVNSVIIDevice device;
    wchar_t text[300];
    // The argument is checked before the connection: the same unconnected device answers a null
    // buffer with the range code and a usable one with the not-initialized code.
    EXPECT_EQ(device.getDeviceString(nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(device.getDeviceString(text), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    // The text is written although the call fails, so a caller that ignores the code still reads a
    // terminated string.
    EXPECT_STREQ(text, L"None");
    // The start value differs from the expected TRACKER_NONE, so the check below proves that the
    // failing call wrote its output.
    TVNSVII::TRACKER_TYPE type = TVNSVII::TRACKER_HALVORN;
    EXPECT_EQ(device.getTrackerType(text, type), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_STREQ(text, L"None");
    EXPECT_EQ(type, TVNSVII::TRACKER_NONE);
    EXPECT_EQ(device.getAccType(nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(device.getAccType(text), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_STREQ(text, L"None");
    EXPECT_EQ(device.getFirmwareVersion(text), TVNSVII::TVN_ERR_NOT_INITIALIZED);

    unsigned char ip[4] = {9, 9, 9, 9};
    // Unlike the ID getters, this one succeeds without a connection and reports zeros. The nines
    // above show that the bytes really were overwritten.
    EXPECT_EQ(device.getTrackerIP(ip), 0);
    // The OR of the four bytes is 0 only when each of them is 0.
    EXPECT_EQ(ip[0] | ip[1] | ip[2] | ip[3], 0);
    EXPECT_EQ(device.getTrackerIP(nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    int id = 5;
    EXPECT_EQ(device.getTrackerID(id), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(id, 0);
    // The previous call left 0 here, so the marker is set again; otherwise the next check would
    // pass without a write.
    id = 5;
    EXPECT_EQ(device.getAccID(id), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(device.getCurrentTask(), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    TVNSVII::REALTIME_INFO rt;
    EXPECT_EQ(device.getRTData(rt), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_FALSE(device.isBeamLockedOnAcc());
    int uptime = 7;
    // The uptime also answers with success before a connection, with 0 as its value.
    EXPECT_EQ(device.getSystemUptime(uptime), 0);
    EXPECT_EQ(uptime, 0);

    double m[16];
    // The two matrix getters refuse null with the invalid-parameter code, not the out-of-range
    // code of the text getters.
    EXPECT_EQ(device.getTransformMatrix(nullptr, TVNSVII::TVN_PROBE, false), TVNSVII::TVN_ERR_PARAMETER_INVALID);
    EXPECT_EQ(device.getTransformMatrix(m, TVNSVII::TVN_PROBE, false), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.getRotationMatrix(nullptr), TVNSVII::TVN_ERR_PARAMETER_INVALID);
    // Without a connection the rotation getter reports a missing accessory rotation, while the
    // transform getter reports not initialized. Callers cannot test for one common code.
    EXPECT_EQ(device.getRotationMatrix(m), TVNSVII::TVN_ERR_ACCESSORY_ROTATION_UNAVAILABLE);
    double a[6], b[9], c[3];
    // One null among the three outputs is enough for a refusal, even though the device is not
    // connected either.
    EXPECT_EQ(device.getV7VirtualLevelFrame(a, b, nullptr), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(device.getV7VirtualLevelFrame(a, b, c), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    bool on = false;
    EXPECT_EQ(device.isADMAvailable(on), TVNSVII::TVN_ERR_NOT_INITIALIZED);
}

TEST(FacadeGettersBeforeConnect, LibraryTextsAreBoundedByTheCapacity) {
    CTVNSVIIDevice device;
    wchar_t text[300];
    EXPECT_EQ(device.getDIVersion(text), 0);
    EXPECT_STREQ(text, L"V0.1.0.0");
    EXPECT_EQ(device.getDIReleaseDate(text), 0);
    EXPECT_STREQ(text, L"Mar 26 2021");

    // A short buffer gets as much as fits and its terminator; nothing beyond.
    wchar_t small[6];
    // The filler makes a write past the given capacity visible in the checks below.
    std::wmemset(small, L'#', 6);
    // The capacity counts the terminator: 4 leaves room for "Mar" in elements 0 to 2 and the
    // terminator in element 3, so element 4 must keep its filler.
    EXPECT_EQ(device.getDIReleaseDate(small, 4), 0);
    EXPECT_STREQ(small, L"Mar");
    EXPECT_EQ(small[4], L'#');
    // A capacity of 1 holds just the terminator, which still counts as success with an empty text.
    EXPECT_EQ(device.getDIVersion(small, 1), 0);
    EXPECT_STREQ(small, L"");
    // A capacity of 0 has no room even for the terminator, so it is refused instead of being cut
    // to nothing.
    EXPECT_EQ(device.getDIVersion(small, 0), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(device.getDIVersion(nullptr, 10), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);
    std::wmemset(small, L'#', 6);
    TVNSVII::TRACKER_TYPE type;
    // The bound also holds on the failing path: "None" is cut to "No" with its terminator in
    // element 2, and element 3 stays untouched.
    EXPECT_EQ(device.getTrackerType(small, 3, type), TVNSVII::TVN_ERR_NOT_INITIALIZED);
    EXPECT_STREQ(small, L"No");
    EXPECT_EQ(small[3], L'#');
}

TEST_F(ConnectedFacade, ReportTheConnectedTracker) {
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFacade[3].text, 25));  // device type 25: a Halvorn of the V7 family
    int id = 0;
    EXPECT_EQ(device_.getTrackerID(id), 0);
    EXPECT_EQ(id, 12345);
    wchar_t text[64];
    TVNSVII::TRACKER_TYPE type = TVNSVII::TRACKER_NONE;
    EXPECT_EQ(device_.getTrackerType(text, type), 0);
    EXPECT_STREQ(text, L"Halvorn");
    EXPECT_EQ(type, TVNSVII::TRACKER_HALVORN);
    // A connected tracker without an accessory gives the same "None" as an unconnected device, so
    // the return code alone tells the two apart.
    EXPECT_EQ(device_.getAccType(text), 0);
    EXPECT_STREQ(text, L"None");
    TVNSVII::TVNDEVICE_MODEL model = TVNSVII::TVN_PROBE;
    EXPECT_EQ(device_.getModel(model), 0);
    EXPECT_EQ(model, TVNSVII::TVN_NO_ACCESSORY);

    uint32_t first = 0, second = 0;
    EXPECT_EQ(device_.getFirmwareVersion(first, second), 0);
    // The expected text is built from the numeric overload, so the test checks that both overloads
    // agree and does not depend on a particular firmware number.
    const std::wstring expected = L"Ver " + std::to_wstring(first) + L"." + std::to_wstring(second) + L"[F/W]";
    EXPECT_EQ(device_.getFirmwareVersion(text), 0);
    EXPECT_EQ(std::wstring(text), expected);
    // Five characters hold the four of "Ver " and the terminator, so the cut falls just before the
    // first number.
    EXPECT_EQ(device_.getFirmwareVersion(text, 5), 0);
    EXPECT_STREQ(text, L"Ver ");

    EXPECT_EQ(device_.getDeviceString(nullptr, 10), TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE);

    unsigned char ip[4] = {};
    EXPECT_EQ(device_.getTrackerIP(ip), 0);
    EXPECT_EQ(ip[0], 127);
    EXPECT_EQ(ip[3], 183);
    bool on = false;
    EXPECT_EQ(device_.isADMAvailable(on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(device_.isHumiditySensorAvailable(on), 0);
    EXPECT_FALSE(on);
    EXPECT_EQ(device_.isIFMAvailable(on), 0);
    EXPECT_TRUE(on);  // family 0, device type in 20..49
    EXPECT_EQ(device_.getCurrentTask(), 0);
    // The variable id is only a place for the output here; the uptime value itself is not checked.
    EXPECT_EQ(device_.getSystemUptime(id), 0);

    TVNSVII::D_VECTOR4 angles;
    TVNSVII::D_VECTOR2 differences;
    // It starts as true so that the false below must come from the call.
    bool checked = true;
    EXPECT_EQ(device_.getBKCheckingResult(angles, differences, checked), 0);
    EXPECT_FALSE(checked);  // no back-sight check has run
    double tilt[6], frame[9], frameAngles[3];
    // Once connected, the refusal changes from not initialized to level not done: the frame needs
    // a level measurement, not just a connection.
    EXPECT_EQ(device_.getV7VirtualLevelFrame(tilt, frame, frameAngles), TVNSVII::TVN_ERR_VIRTUAL_LEVEL_NOT_DONE);

    TVNSVII::POLAR_REF home;
    EXPECT_EQ(device_.getHomePosition(home, 1), 0);
    EXPECT_NE(device_.getHomePosition(home, 3), 0);  // the parameter manager's refusal comes through
    double m[16];
    // The cast passes the model as its raw number, and the call answers with success and an
    // identity matrix.
    EXPECT_EQ(device_.getTransformMatrix(m, static_cast<TVNSVII::TVNDEVICE_MODEL>(370), false), 0);
    // The 16 values form a 4 by 4 matrix, whose diagonal lies at indices 0, 5, 10 and 15, the
    // multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0);
}

// On an ADM-only tracker (device types 10..19) the laser distance is the ADM distance; the
// probe bytes are cleared unless a scanning probe fills them.
TEST_F(ConnectedFacade, RealTimeRecordFixUps) {
    ASSERT_NO_FATAL_FAILURE(Connect(tvntest::addresses::kFacade[4].text, 15));
    TVNSVII::REALTIME_INFO rt;
    const auto start = std::chrono::steady_clock::now();
    // The getter fails until a first record is there, so it is polled every 10 ms. The 30 s limit
    // ends the test instead of letting it hang.
    while (device_.getRTData(rt) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The comparison is exact, without a tolerance, because both fields must hold the same value,
    // not two close measurements.
    EXPECT_EQ(rt.laserDistance, rt.admDistance);
    EXPECT_EQ(rt.laserIntensity, rt.admIntensity);
    for (double value : rt.probePoint) EXPECT_EQ(value, 0.0);
}

}  // namespace
