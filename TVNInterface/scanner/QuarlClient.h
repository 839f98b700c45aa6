#pragma once
// The client of an older line scanner, a class of the scanner utility library. Nothing in this
// system makes one: the task manager's pointer stays empty unless one is attached, and the scan
// paths that need it then do without (no ring records, the KV3 scanner scan ends as "link down").
// This is the interface the library calls, in the order of the class's virtual operations.
#include <cstdint>

namespace TVNSVII {

class QuarlClient {
public:
    enum State : int32_t { kFailed = 1, kBusy = 2, kReady = 3 };
    enum ModeCommand : int32_t { kStopScanning = 1, kStartScanning = 2 };

    virtual ~QuarlClient() = default;
    virtual bool isLinkUp(int32_t flag) = 0;
    virtual void stopNotice() = 0;
    virtual int32_t state() = 0;
    virtual void modeCommand(int32_t mode) = 0;
    // The newest line into `points` (3000 x four floats); true when a line was read.
    virtual bool newestLine(float (*points)[4], uint32_t& count) = 0;
    // The number of the newest line.
    virtual int32_t lineNumber() = 0;
    // The line of trigger `trigger`; true when it was found. `second` is not used.
    virtual bool lineForTrigger(float (*points)[4], uint32_t& count, uint32_t& second, int32_t trigger) = 0;
    virtual uint32_t getScanLineDensity() = 0;
};

}  // namespace TVNSVII
