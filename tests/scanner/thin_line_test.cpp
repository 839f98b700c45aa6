// The thin-line watch of the scanner client: more than five frames in a row with at most 205
// points turn the scanner's RGB LED to 3; a full frame turns it to 4 and starts the count again.
#include "CalibrationFixture.h"
#include "CommunicationMessageProtocolHexlo.pb.h"
#include "TaskManagerHarness.h"
#include "scanner/Quarl3Client.h"

namespace tvntest {
namespace {

Quarl3Plus::ScanData Frame(int points) {
    Quarl3Plus::ScanData message;
    message.set_trigger_counter(1);
    for (int i = 0; i < points; ++i) {
        auto* p = message.add_scan_points();
        p->set_x(100.0f + float(i));
        p->set_y(500.0f);
    }
    return message;
}

class ThinLine : public TaskManagerTest {
protected:
    std::vector<int32_t> leds() {
        std::vector<int32_t> codes;
        for (const auto& call : kernel.callsOf(tck3::Op::SetQL3RGBLed)) codes.push_back(call.intArg(0));
        kernel.clearCalls();
        return codes;
    }
};

TEST_F(ThinLine, SixThinFramesLightCode3AndAFullOneCode4) {
    CQuarl3Client client;  // no trigger pairs: every frame fails its match, the watch still runs
    client.SetTaskManager(&tm);
    for (int i = 0; i < 5; ++i) client.ProcessData(Frame(205));
    EXPECT_TRUE(leds().empty());
    client.ProcessData(Frame(205));
    EXPECT_EQ(leds(), std::vector<int32_t>{3});
    client.ProcessData(Frame(0));  // an empty frame counts as thin as well
    EXPECT_EQ(leds(), std::vector<int32_t>{3});
    client.ProcessData(Frame(206));
    EXPECT_EQ(leds(), std::vector<int32_t>{4});
    client.ProcessData(Frame(205));
    EXPECT_TRUE(leds().empty());
}

}  // namespace
}  // namespace tvntest
