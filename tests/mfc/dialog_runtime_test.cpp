// The dialog runtime headless: modal runs and their codes, modeless hiding, posted messages,
// timers on the virtual clock, data exchange and the key hooks.
#include <gtest/gtest.h>

#include <thread>

#include "mfc/DataExchange.h"
#include "mfc/Dialog.h"
#include "mfc/Kits.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace {

// Stands in for the message boxes while it is in scope: it installs itself as the UI service,
// keeps the texts and answers with the default button. The destructor takes it out again, so no
// pointer to a dead object remains.
class Boxes final : public win32::UiService {
public:
    Boxes() { win32::SetUiService(this); }
    ~Boxes() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring&, uint32_t flags) override {
        texts.push_back(text);
        return win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring&) override { return true; }
    std::vector<std::wstring> texts;
};

// A dialog that records what reaches it, so the tests can compare order and number of events. The
// handlers are registered in the constructor, before a window exists, and therefore work for modal
// and modeless use alike.
class Probe : public mfc::CDialog {
public:
    Probe() : mfc::CDialog(100, nullptr) {
        // Logs on both sides of the post: a message delivered inside PostMessage would put
        // "posted" between the two entries.
        OnCommand(10, mfc::BN_CLICKED, [this] {
            log.push_back("click");
            PostMessage(mfc::WM_USER + 1);
            log.push_back("click end");
        });
        // Ends the dialog twice with different codes; the first one, IDIGNORE, must be what
        // DoModal returns.
        OnCommand(11, mfc::BN_CLICKED, [this] { EndDialog(mfc::IDIGNORE); EndDialog(mfc::IDOK); });
        // The three list events share one vector and are told apart by the row: a click keeps it,
        // a double click adds 100, and a column click stores -9.
        OnNotify(30, mfc::NM_CLICK, [this](const mfc::ListEvent& e) { clicks.push_back({e.row, e.column}); });
        OnNotify(30, mfc::NM_DBLCLK, [this](const mfc::ListEvent& e) { clicks.push_back({e.row + 100, e.column}); });
        OnNotify(30, mfc::LVN_COLUMNCLICK, [this](const mfc::ListEvent& e) { clicks.push_back({-9, e.column}); });
    }
    std::vector<std::pair<int, int>> clicks;
    std::vector<std::string> log;
    std::vector<int> ticks;
    float ratio = 1.0f;
    uint32_t count = 4;
    std::string name = "OEM";
    int initCalls = 0, destroyCalls = 0;

protected:
    bool OnInitDialog() override {
        ++initCalls;
        return mfc::CDialog::OnInitDialog();
    }
    void OnDestroy() override { ++destroyCalls; }
    void OnTimer(int id) override { ticks.push_back(id); }
    void OnMessage(mfc::UINT message, mfc::WPARAM, mfc::LPARAM) override {
        if (message == mfc::WM_USER + 1) log.push_back("posted");
    }
    // Used in both directions by UpdateData. The fields are handled in the order 20, 21, 22, with
    // both limits included: 0.1 and 2 pass for the ratio, 4 and 32 for the count, and a name may
    // have up to 6 characters.
    void DoDataExchange(mfc::CDataExchange& dx) override {
        mfc::DDX_Text(dx, 20, ratio, 0.1f, 2.0f);
        mfc::DDX_Text(dx, 21, count, 4u, 32u);
        mfc::DDX_Text(dx, 22, name, 6);
    }
};

// Installs the function that plays the user while a modal dialog runs and removes it at the end of
// the scope. The steps capture locals of the test by reference, so the driver must not outlive
// them.
struct Scripted {
    explicit Scripted(std::function<bool(mfc::CDialog&)> step) { mfc::SetModalDriver(std::move(step)); }
    ~Scripted() { mfc::SetModalDriver(nullptr); }
};

TEST(DialogRuntime, ModalRunsInitEventsAndDestroyAndAnswersTheFirstEnd) {
    Probe dialog;
    int step = 0;
    Scripted script([&](mfc::CDialog& d) {
        // The first call clicks control 10 and the second ends the dialog through control 11,
        // which gives the posted message time to arrive in between.
        if (step++ == 0) d.UserClick(10);
        else d.UserClick(11);
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), mfc::IDIGNORE);
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_EQ(dialog.destroyCalls, 1);
    // The posted message waited for the running handler to return.
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"click", "click end", "posted"}));
    EXPECT_FALSE(dialog.IsWindow());
}

TEST(DialogRuntime, WithoutAnyInputAModalDialogIsCancelledAndEscapeOrCloseCancel) {
    Probe idle;
    // No driver is installed here, so DoModal must return with cancel instead of waiting for input
    // that never comes.
    EXPECT_EQ(idle.DoModal(), mfc::IDCANCEL);
    for (const bool viaClose : {false, true}) {
        Probe dialog;
        Scripted script([&](mfc::CDialog& d) {
            if (viaClose) d.UserClose();
            else d.UserKey(mfc::VK_ESCAPE);
            return true;
        });
        EXPECT_EQ(dialog.DoModal(), mfc::IDCANCEL);
    }
}

TEST(DialogRuntime, AModelessCancelOnlyHides) {
    Probe dialog;
    dialog.Create(100, nullptr);
    dialog.ShowWindow(mfc::SW_SHOW);
    // Closing a modeless dialog leaves the window in place, just hidden; only DestroyWindow ends
    // it and calls OnDestroy.
    dialog.UserClose();
    EXPECT_TRUE(dialog.IsWindow());
    EXPECT_FALSE(dialog.IsWindowVisible());
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.destroyCalls, 1);
    dialog.DestroyWindow();  // a second destroy does nothing
    EXPECT_EQ(dialog.destroyCalls, 1);
}

TEST(DialogRuntime, MessagesPostedFromOtherThreadsArriveOnThePumpingThread) {
    Probe dialog;
    dialog.Create(100, nullptr);
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            // Four threads post 50 messages each, which makes the 200 expected below. The handler
            // adds to a plain vector, which works because it runs on the pumping thread alone.
            for (int k = 0; k < 50; ++k) dialog.PostMessage(mfc::WM_USER + 1);
        });
    for (auto& t : posters) t.join();
    mfc::PumpMessages();
    EXPECT_EQ(dialog.log.size(), 200u);
}

TEST(DialogRuntime, TimersTickOnTheVirtualClockCoalescedReplacedAndClamped) {
    // The clock is installed before the timers are set, so that their due times count from it, and
    // it outlives the dialog, which is declared later. Time moves only through advance, which
    // makes the edges at 99 and 100 ms exact.
    win32::VirtualClock clock(1000);
    win32::ScopedClock installed(clock);
    Probe dialog;
    dialog.Create(100, nullptr);
    dialog.SetTimer(1, 100);
    dialog.SetTimer(2, 1);  // runs at 10 ms
    EXPECT_EQ(dialog.TimerPeriod(2), mfc::kMinimumTimerPeriodMs);
    dialog.KillTimer(7);  // idle: harmless
    clock.advance(99);
    mfc::PumpMessages();
    // Only timer 1 is counted, since timer 2 with its 10 ms period is already due at this point.
    EXPECT_EQ(std::count(dialog.ticks.begin(), dialog.ticks.end(), 1), 0);
    clock.advance(1);
    mfc::PumpMessages();
    EXPECT_EQ(std::count(dialog.ticks.begin(), dialog.ticks.end(), 1), 1);
    // Ten periods late: one tick, not ten.
    dialog.ticks.clear();
    clock.advance(1000);
    mfc::PumpMessages();
    // Both timers are overdue by many periods, yet each ticks once, and timer 1 comes before timer
    // 2.
    EXPECT_EQ(dialog.ticks, (std::vector<int>{1, 2}));
    // A second SetTimer replaces the first period.
    dialog.SetTimer(1, 500);
    dialog.ticks.clear();
    clock.advance(100);
    mfc::PumpMessages();
    // 100 ms have passed, enough for the old period but not for the new one of 500 ms.
    EXPECT_EQ(std::count(dialog.ticks.begin(), dialog.ticks.end(), 1), 0);
    dialog.KillTimer(1);
    dialog.KillTimer(2);
    // Goes well past both periods, so a timer that survived KillTimer would show up.
    clock.advance(1000);
    dialog.ticks.clear();
    mfc::PumpMessages();
    EXPECT_TRUE(dialog.ticks.empty());
}

// In the rows that fail on the count or the name, the fields before it are valid, so a dialog that
// stored each field as it went would be caught. With "1", "5", "ABCDEFG" the ratio and count are
// fine and the name has 7 characters, and still all three members keep their old values.
TEST(DialogRuntime, DataExchangeChangesNoMemberWhenAnyFieldFails) {
    Boxes boxes;
    Probe dialog;
    dialog.Create(100, nullptr);
    struct Case {
        const char *ratio, *count, *name;
        bool passes;
        int focus;
        const wchar_t* message;
    } cases[] = {
        {"0.1", "4", "ABCDEF", true, 0, nullptr},
        {"2.0", "32", "x", true, 0, nullptr},
        {"0.5", "33", "x", false, 21, L"Please enter an integer between 4 and 32."},
        {"2.01", "5", "x", false, 20, L"Please enter a number between 0.1 and 2."},
        {"abc", "5", "x", false, 20, L"Please enter a number."},
        {"1", "5", "ABCDEFG", false, 22, L"Please enter no more than 6 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ratio) + " " + c.count + " " + c.name);
        dialog.ratio = 1.0f;
        dialog.count = 8;
        dialog.name = "OEM";
        // Copies the members to the controls first; the row's texts then replace them, as if the
        // user had typed.
        dialog.UpdateData(false);
        dialog.Control(20).text = c.ratio;
        dialog.Control(21).text = c.count;
        dialog.Control(22).text = c.name;
        boxes.texts.clear();
        EXPECT_EQ(dialog.UpdateData(true), c.passes);
        if (c.passes) {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(dialog.name, c.name);
            continue;
        }
        // Only the first failing field is reported, with one box, and the focus goes to that
        // field.
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], c.message);
        EXPECT_EQ(dialog.GetFocusId(), c.focus);
        EXPECT_EQ(dialog.ratio, 1.0f);
        EXPECT_EQ(dialog.count, 8u);
        EXPECT_EQ(dialog.name, "OEM");
    }
}

// Enter presses the default button, or nothing when it is hidden or disabled.
TEST(DialogRuntime, EnterPressesOnlyAPressableDefaultButton) {
    for (const bool hidden : {false, true}) {
        Probe dialog;
        Scripted script([&](mfc::CDialog& d) {
            d.ShowControl(mfc::IDOK, !hidden);
            d.UserKey(mfc::VK_RETURN);
            // With OK visible, Enter has already ended the dialog. With OK hidden nothing
            // happened, so control 11 has to end it, and the code IDIGNORE proves that Enter did
            // nothing.
            if (d.HasEnded()) return true;
            d.UserClick(11);
            return true;
        });
        EXPECT_EQ(dialog.DoModal(), hidden ? mfc::IDIGNORE : mfc::IDOK);
    }
}

TEST(ControlKits, StatusSizeRuleAndFlashing) {
    const mfc::LabelMetrics metrics{300, 6, 13};
    // With these metrics the size is 0.3 x 51 x 13 = 198.9 divided by the text length, cut to a
    // whole number and never below 14. Length 10 gives 19 and length 5 gives 39; length 40 would
    // give 4 and becomes 14, and an empty text also gives 14.
    const std::pair<std::size_t, int> table[] = {{10, 19}, {5, 39}, {40, 14}, {0, 14}};
    for (const auto& [length, points] : table) EXPECT_EQ(mfc::StatusFontPoints(metrics, length), points) << length;
    Probe dialog;
    mfc::SetStatus(dialog, 40, "Measure SMR", mfc::kStatusRed, metrics);
    // A reference to the live control, so the checks below see each change the pump makes.
    const mfc::ControlState& status = *dialog.FindControl(40);
    EXPECT_EQ(status.label.colour, mfc::kStatusRed);
    EXPECT_EQ(status.label.points, 18);  // 0.3 x 51 x 13 / 11
    EXPECT_TRUE(status.label.flashing);
    // The pump flashes it every 500 ms.
    win32::VirtualClock clock(0);
    win32::ScopedClock installed(clock);
    // Created after the clock is installed, so flashing is timed from 0: still shown at 499 ms,
    // hidden at 500, shown again at 1000.
    dialog.Create(100, nullptr);
    mfc::PumpMessages();
    clock.advance(499);
    mfc::PumpMessages();
    EXPECT_TRUE(status.label.flashVisible);
    clock.advance(1);
    mfc::PumpMessages();
    EXPECT_FALSE(status.label.flashVisible);
    clock.advance(500);
    mfc::PumpMessages();
    EXPECT_TRUE(status.label.flashVisible);
    // The window is destroyed while the virtual clock is still installed; the clock, declared
    // after the dialog, goes out of scope first.
    dialog.DestroyWindow();
}

TEST(ControlKits, ListRowsSelectionScrollingAndClicks) {
    Probe dialog;
    dialog.Create(100, nullptr);
    dialog.Control(30).rect = mfc::Rect{0, 0, 200, 4 + 16 * 4};  // a header and three rows
    mfc::InsertColumn(dialog, 30, 0, "No.", 40, true);
    mfc::InsertColumn(dialog, 30, 1, "Name", 100);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(mfc::InsertItem(dialog, 30, row, std::to_string(row + 1)), row);
        const char names[][3] = {"S0", "S1", "S2", "S3", "S4"};
        mfc::SetItemText(dialog, 30, row, 1, names[row]);
    }
    mfc::SetCellColours(dialog, 30, 2, 1, 0x0000FF, 0xFFFFFF);
    const mfc::ListState& list = dialog.FindControl(30)->list;
    EXPECT_EQ(list.rows[2][1].text, "S2");
    EXPECT_EQ(list.rows[2][1].textColour, 0x0000FFu);
    EXPECT_EQ(mfc::RowsPerPage(dialog, 30), 3);
    // With five rows and three to a page the last top row is 5 - 3 = 2, so scrolling by 10 stops
    // there, and scrolling back by 10 stops at 0.
    mfc::ScrollRows(dialog, 30, 10);
    EXPECT_EQ(list.topRow, 2);  // the last page
    mfc::ScrollRows(dialog, 30, -10);
    EXPECT_EQ(list.topRow, 0);
    dialog.UserListClick(30, {3, 1});
    dialog.UserListClick(30, {9, 0});  // beyond the rows: no item
    dialog.UserListClick(30, {1, 0}, true);
    dialog.UserColumnClick(30, 1);
    // The click on row 9 arrives as {-1, -1} because only rows 0 to 4 exist. The double click
    // gives the single entry {101, 0}, with no plain click before it, and leaves row 1 selected.
    EXPECT_EQ(dialog.clicks, (std::vector<std::pair<int, int>>{{3, 1}, {-1, -1}, {101, 0}, {-9, 1}}));
    EXPECT_EQ(list.selected, 1);
    mfc::DeleteAllItems(dialog, 30);
    EXPECT_EQ(list.selected, -1);
    // Painted bitmaps are recorded until the repaint clears them.
    dialog.PaintBitmap(7090, 10, 20, 96, 70);
    ASSERT_EQ(dialog.PaintedBitmaps().size(), 1u);
    EXPECT_EQ(dialog.PaintedBitmaps()[0].bitmapId, 7090);
    dialog.ClearPaintedBitmaps();
    EXPECT_TRUE(dialog.PaintedBitmaps().empty());
    dialog.DestroyWindow();
}

TEST(ControlKits, ChildDialogsRunThroughTheInstalledRunner) {
    Probe child;
    // The runner takes the place of the child's modal run and may change its members before it
    // returns a code. The cast holds because the only child run here is a Probe.
    mfc::SetChildRunner([](mfc::CDialog& d) {
        static_cast<Probe&>(d).ratio = 0.5f;
        return mfc::IDOK;
    });
    EXPECT_EQ(mfc::RunChild(child), mfc::IDOK);
    EXPECT_EQ(child.ratio, 0.5f);
    // The runner is global and would otherwise answer for child dialogs in later tests.
    mfc::SetChildRunner(nullptr);
    EXPECT_EQ(mfc::RunChild(child), mfc::IDCANCEL);  // headless, nobody answers
}

// A modal loop lets go of every level of the UI lock while it waits, and takes them all back.
TEST(UiLock, ReleasesEveryLevelAndTakesThemBack) {
    mfc::UiMutex& lock = mfc::UiLock();
    lock.lock();
    lock.lock();
    lock.lock();
    bool otherGotIt = false;
    // Returns how many levels were held; the caller must keep the number, since reacquire needs it
    // to restore the same depth.
    const int levels = lock.releaseAll();
    EXPECT_EQ(levels, 3);
    // The other thread waits for the lock, so if even one level were left this join would not
    // return.
    std::thread([&] {
        mfc::UiGuard guard(lock);
        otherGotIt = true;
    }).join();
    EXPECT_TRUE(otherGotIt);
    lock.reacquire(levels);
    bool freeWhileHeld = true;
    std::thread([&] {
        // Tried from another thread, because the owner of a lock that can be taken repeatedly
        // would succeed and prove nothing.
        freeWhileHeld = lock.try_lock();
        if (freeWhileHeld) lock.unlock();
    }).join();
    EXPECT_FALSE(freeWhileHeld);
    // All three levels are given back one by one; if reacquire had taken more than three, the next
    // try from another thread would fail.
    for (int i = 0; i < 3; ++i) lock.unlock();
    std::thread([&] {
        freeWhileHeld = lock.try_lock();
        if (freeWhileHeld) lock.unlock();
    }).join();
    EXPECT_TRUE(freeWhileHeld);
    EXPECT_EQ(lock.releaseAll(), 0);  // holding none
}

// A window that gives itself up for deletion from its own click handler. It holds a pointer to the
// unique_ptr that owns it, moves the ownership to DeleteLater and then writes to a member, which
// is valid only if the deletion waits. The destructor reports through a flag outside the object.
class SelfClosing : public mfc::CDialog {
public:
    SelfClosing(std::unique_ptr<mfc::CWnd>* owner, bool* deleted) : mfc::CDialog(1, nullptr), owner_(owner), deleted_(deleted) {
        OnCommand(5, mfc::BN_CLICKED, [this] {
            mfc::DeleteLater(std::move(*owner_));
            touched = true;  // still alive after the hand-over
        });
    }
    ~SelfClosing() override { *deleted_ = true; }
    bool touched = false;

private:
    std::unique_ptr<mfc::CWnd>* owner_;
    bool* deleted_;
};

TEST(DialogRuntime, AWindowDeletedFromItsOwnHandlerGoesAfterTheHandler) {
    bool deleted = false;
    std::unique_ptr<mfc::CWnd> owner;
    // The constructor needs the address of its owner, so the object is made first and handed to
    // the owner afterwards. The raw pointer must not be used once the pump has run, since the
    // window is gone by then.
    auto* window = new SelfClosing(&owner, &deleted);
    owner.reset(window);
    window->Create(1, nullptr);
    // Posted rather than clicked directly, so that the handler runs inside the pump. That same
    // single pump must also carry out the deletion.
    window->PostMessage(mfc::WM_COMMAND, 5);
    mfc::PumpMessages();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(owner);
}

}  // namespace
