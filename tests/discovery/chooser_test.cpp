/*
 * Drives the chooser library against UDP responders bound to loopback addresses, with the
 * addresses to try passed in through an environment variable. Auto-detection reports from a
 * background search into a record guarded by a mutex, while the dialog entry point returns its
 * result through output arguments. In the tests that search, the responders and the candidate list
 * come first, then the library is loaded and called. Destroying the library object ends a search
 * that is still running.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <unistd.h>

#include "UdpResponder.h"
#include "device/TrackerDiscovery.h"

using testudp::UdpResponder;
using testudp::ValidReply;

namespace {

constexpr uint16_t kPort = 40975;  // the chooser always asks the controller's port

class ScopedCandidates {
public:
    // The last argument 1 replaces a value already in the environment. The destructor removes the
    // variable instead of restoring it, so a nested instance would also take away the outer list.
    explicit ScopedCandidates(const char* list) { ::setenv("SVII_IPCONFIGER_CANDIDATES", list, 1); }
    ~ScopedCandidates() { ::unsetenv("SVII_IPCONFIGER_CANDIDATES"); }
};

struct DetectionResult {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    TrackerDetection record{};

    static void Callback(void* record, void* context) {
        auto* self = static_cast<DetectionResult*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        // Copied under the lock, so the test can read the result without relying on the caller's
        // pointer after this returns.
        self->record = *static_cast<TrackerDetection*>(record);
        ++self->calls;
        self->changed.notify_all();
    }
    bool WaitForCall() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before sleeping, so a callback that ran earlier is not missed.
        // Without a callback this gives false after 20 seconds, and the test fails instead of
        // hanging.
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return calls > 0; });
    }
};

std::wstring AddressOf(const TrackerDetection& record) {
    std::wstring text;
    // Stops at the first zero or at the end of the array, so an address that fills the array needs
    // no terminator.
    for (char16_t c : record.address) {
        if (!c) break;
        text += static_cast<wchar_t>(c);
    }
    return text;
}

TEST(Chooser, MissingLibraryIsReportedAsNull) {
    const auto empty = std::filesystem::temp_directory_path() / ("tvn-no-chooser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    EXPECT_EQ(TVNSVII::ChooserLibrary::Load(empty), nullptr);
    std::filesystem::remove(empty);
}

// A silent tracker first, then two that answer: the first answering one is picked.
TEST(Chooser, AutoDetectPicksTheFirstAnsweringCandidate) {
    UdpResponder silent("127.0.0.131", kPort, {});
    UdpResponder first("127.0.0.132", kPort, {{ValidReply(60)}});
    UdpResponder second("127.0.0.133", kPort, {{ValidReply(70)}});
    ASSERT_TRUE(silent.ok() && first.ok() && second.ok()) << "port 40975 taken on 127.0.0.131-133";
    // Mixes an unusable entry, a space and both separators, so the list parsing is tested together
    // with the search order.
    ScopedCandidates candidates("bogus, 127.0.0.131;127.0.0.132,127.0.0.133");

    auto chooser = TVNSVII::ChooserLibrary::Load({});
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->autoDetectConnect(), nullptr);
    DetectionResult result;
    ASSERT_TRUE(chooser->autoDetectConnect()(0.05, &DetectionResult::Callback, &result, 1));
    ASSERT_TRUE(result.WaitForCall());
    chooser.reset();  // joins the detection

    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.record.found, 1u);
    EXPECT_EQ(result.record.deviceType, 60u);
    EXPECT_EQ(AddressOf(result.record), L"127.0.0.132");
    // The silent address used up its six attempts of 0.05 s, about 0.3 s in total, before the
    // search moved on.
    EXPECT_EQ(silent.requests(), 6);
    EXPECT_EQ(second.requests(), 0);
}

TEST(Chooser, AutoDetectWithoutAnyTrackerReportsNotFound) {
    UdpResponder silent("127.0.0.134", kPort, {});
    ASSERT_TRUE(silent.ok());
    ScopedCandidates candidates("127.0.0.134");
    auto chooser = TVNSVII::ChooserLibrary::Load({});
    ASSERT_NE(chooser, nullptr);
    DetectionResult result;
    ASSERT_TRUE(chooser->autoDetectConnect()(0.05, &DetectionResult::Callback, &result, 1));
    ASSERT_TRUE(result.WaitForCall());
    EXPECT_EQ(result.record.found, 0u);
    EXPECT_EQ(AddressOf(result.record), L"");
}

TEST(Chooser, OpenDlgWritesTheFirstAnsweringTracker) {
    UdpResponder tracker("127.0.0.135", kPort, {{ValidReply(110)}});
    ASSERT_TRUE(tracker.ok());
    ScopedCandidates candidates("300.1.1.1,127.0.0.135");
    auto chooser = TVNSVII::ChooserLibrary::Load({});
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->openDlg(), nullptr);
    // Starts from values that differ from the expected results, so the checks show that the call
    // wrote both numbers, including the zero serial.
    uint32_t serial = 99, deviceType = 1;
    wchar_t ipText[255] = L"unchanged";
    ASSERT_TRUE(chooser->openDlg()(&serial, ipText, &deviceType, 1));
    EXPECT_EQ(std::wstring(ipText), L"127.0.0.135");
    EXPECT_EQ(deviceType, 110u);
    EXPECT_EQ(serial, 0u);
}

TEST(Chooser, OpenDlgWithoutValidCandidatesIsACancel) {
    ScopedCandidates candidates("not-an-address");
    auto chooser = TVNSVII::ChooserLibrary::Load({});
    ASSERT_NE(chooser, nullptr);
    uint32_t serial = 99, deviceType = 1;
    wchar_t ipText[255] = L"unchanged";
    EXPECT_FALSE(chooser->openDlg()(&serial, ipText, &deviceType, 1));
    EXPECT_EQ(std::wstring(ipText), L"unchanged");
    EXPECT_EQ(serial, 99u);
}

TEST(Chooser, StopEndsARunningDetectionWithoutCallingBack) {
    UdpResponder silent("127.0.0.136", kPort, {});
    ASSERT_TRUE(silent.ok());
    ScopedCandidates candidates("127.0.0.136");
    auto chooser = TVNSVII::ChooserLibrary::Load({});
    ASSERT_NE(chooser, nullptr);
    DetectionResult result;
    ASSERT_TRUE(chooser->autoDetectConnect()(10.0, &DetectionResult::Callback, &result, 1));
    // A second start is refused while the first search is still running.
    EXPECT_FALSE(chooser->autoDetectConnect()(10.0, &DetectionResult::Callback, &result, 1));
    chooser.reset();  // must return without waiting out 6 x 10 s
    EXPECT_EQ(result.calls, 0);
    // The first attempt waits 10 s, so at most one request goes out before the stop, or none if
    // the stop comes first.
    EXPECT_LE(silent.requests(), 1);
}

}  // namespace
