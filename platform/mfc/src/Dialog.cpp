/*
 * Runs windows and dialogs under one recursive UI lock and a process-wide list of live windows.
 * Posted messages, due timers, clicks and typing pass through SendMessage to WindowProc, while
 * list and up-down input goes straight to the handler tables. Each of these paths counts as a
 * dispatch, and windows given to DeleteLater are freed when the count falls back to zero. A window
 * takes part from registerWindow until DestroyWindow or its destructor. Dialogs add a modal loop,
 * run by the installed host or here, and data exchange between controls and members.
 */
#include "mfc/Dialog.h"

#include <algorithm>
#include <atomic>

#include "mfc/DataExchange.h"
#include "mfc/Kits.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace mfc {

namespace {

struct Runtime {
    std::vector<CWnd*> windows;  // live (created, not destroyed)
    // Windows waiting for the outermost handler to return; owned here until FlushDoomed.
    std::vector<std::unique_ptr<CWnd>> doomed;
    ModalDriver driver;
    Rect screen{0, 0, 1920, 1080};
    BaseUnits units;
};
// Built on first use, so that static objects elsewhere can reach it during start-up.
Runtime& State() {
    static Runtime runtime;
    return runtime;
}
// Atomic because the host is read and replaced without the UI lock.
std::atomic<WindowHost*> g_host{nullptr};
int g_dispatchDepth = 0;  // handlers running (UI lock held)

// Deletions asked for while handlers run wait until the outermost one has returned.
void FlushDoomed();
class Dispatch {
public:
    Dispatch() { ++g_dispatchDepth; }
    ~Dispatch() {
        if (--g_dispatchDepth == 0) FlushDoomed();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
};

// Compares addresses only, so it may be asked about a window that has already been deleted.
bool Alive(const CWnd* window) {
    const auto& w = State().windows;
    return std::find(w.begin(), w.end(), window) != w.end();
}

void Unregister(CWnd* window) {
    auto& w = State().windows;
    w.erase(std::remove(w.begin(), w.end(), window), w.end());
}

void FlushDoomed() {
    std::vector<std::unique_ptr<CWnd>> doomed;
    // Swapped out first: a destructor may call DeleteLater or finish a dispatch of its own, and
    // both would touch the shared list while it is being cleared.
    doomed.swap(State().doomed);
    doomed.clear();
}

}  // namespace

UiMutex& UiLock() {
    static UiMutex lock;
    return lock;
}

void UiMutex::lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_);
    // The owner passes at once and only adds a level, so handlers can call members that lock
    // again.
    free_.wait(guard, [&] { return levels_ == 0 || owner_ == me; });
    owner_ = me;
    ++levels_;
}

void UiMutex::unlock() {
    std::unique_lock<std::mutex> guard(m_);
    // Only the last level frees the lock; an unlock without a level does nothing.
    if (levels_ == 0 || --levels_ > 0) return;
    owner_ = std::thread::id();
    guard.unlock();
    free_.notify_one();
}

bool UiMutex::try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(m_);
    if (levels_ != 0 && owner_ != me) return false;
    owner_ = me;
    ++levels_;
    return true;
}

// Gives up the lock however deeply it is nested. With three levels held it answers 3, and
// reacquire(3) restores them so that the three pending guards still unlock correctly.
int UiMutex::releaseAll() {
    std::unique_lock<std::mutex> guard(m_);
    if (levels_ == 0 || owner_ != std::this_thread::get_id()) return 0;
    const int levels = levels_;
    levels_ = 0;
    owner_ = std::thread::id();
    guard.unlock();
    free_.notify_one();
    return levels;
}

void UiMutex::reacquire(int levels) {
    if (levels <= 0) return;
    std::unique_lock<std::mutex> guard(m_);
    // Unlike lock, this does not let the owner pass: the caller must hold no level, or it would
    // wait for itself.
    free_.wait(guard, [&] { return levels_ == 0; });
    owner_ = std::this_thread::get_id();
    levels_ = levels;
}

void SetWindowHost(WindowHost* host) { g_host.store(host); }
WindowHost* CurrentWindowHost() { return g_host.load(); }

void SetModalDriver(ModalDriver driver) {
    UiGuard guard(UiLock());
    State().driver = std::move(driver);
}

BaseUnits DialogBaseUnits() {
    UiGuard guard(UiLock());
    return State().units;
}
void SetDialogBaseUnits(BaseUnits units) {
    UiGuard guard(UiLock());
    // Zero or negative units are ignored and the previous ones stay.
    if (units.x > 0 && units.y > 0) State().units = units;
}
Rect DluToPixels(const Rect& dlu) {
    const BaseUnits u = DialogBaseUnits();
    // A horizontal unit is a quarter of the character width, a vertical one an eighth of its
    // height, rounded toward zero. In 6 x 13 units, x = 50 gives 75 and y = 14 gives 182 / 8 = 22.
    return Rect{dlu.left * u.x / 4, dlu.top * u.y / 8, dlu.right * u.x / 4, dlu.bottom * u.y / 8};
}

void PlaceControls(CWnd& window, std::span<const TemplateControl> controls) {
    for (const TemplateControl& row : controls) {
        ControlState& c = window.Control(row.id);
        c.kind = row.kind;
        c.text = row.text;
        // The right and bottom edges are converted, not the width and height, so controls that
        // touch in the template still touch in pixels after rounding.
        c.rect = DluToPixels(Rect{row.x, row.y, row.x + row.w, row.y + row.h});
        c.button.iconId = row.icon;
    }
}
void PlaceControls(CWnd& window, std::span<const PixelControl> controls) {
    for (const PixelControl& row : controls) {
        ControlState& c = window.Control(row.id);
        c.kind = row.kind;
        c.text = row.text;
        c.rect = row.rect;
        c.button.iconId = row.icon;
    }
}

Rect ScreenRect() {
    UiGuard guard(UiLock());
    return State().screen;
}
void SetScreenRect(const Rect& rect) {
    UiGuard guard(UiLock());
    State().screen = rect;
}

void DeleteLater(std::unique_ptr<CWnd> window) {
    if (!window) return;
    UiGuard guard(UiLock());
    // Returning with the window still in the parameter is what deletes it.
    if (g_dispatchDepth == 0) return;  // no handler runs: deleted here
    State().doomed.push_back(std::move(window));
}

CWnd* FromHandle(void* handle) {
    UiGuard guard(UiLock());
    // The handle is only compared with live windows, never dereferenced, so an arbitrary pointer
    // can be passed.
    for (CWnd* window : State().windows)
        if (window == handle) return window;
    return nullptr;
}

bool PumpMessages() {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    bool ran = false;
    // Handlers may open or destroy windows, which changes the live list; the loop walks a copy and
    // skips those gone since. Windows opened during this pass wait for the next one.
    const std::vector<CWnd*> snapshot = State().windows;
    for (CWnd* window : snapshot) {
        // Pump stands on the left of the || so that it runs even when an earlier window has
        // already reported work.
        if (Alive(window)) ran = window->Pump() || ran;
    }
    return ran;
}

// ---- CWnd

CWnd::CWnd() = default;

CWnd::~CWnd() {
    UiGuard guard(UiLock());
    // Still true only when DestroyWindow was not called. The derived part is already gone here, so
    // OnDestroy is not run; the host is just told to drop its reference.
    if (created_) {
        created_ = false;
        if (WindowHost* host = CurrentWindowHost()) host->destroyed(*this);
    }
    Unregister(this);
}

void CWnd::registerWindow(CWnd* parent) {
    UiGuard guard(UiLock());
    parent_ = parent;
    created_ = true;
    // A dialog object can be opened again, so it is added only when it is not listed yet.
    if (!Alive(this)) State().windows.push_back(this);
    if (WindowHost* host = CurrentWindowHost()) host->created(*this);
}

void CWnd::changed() {
    // Before creation and after destruction the host has no window to redraw, so state can be set
    // up silently.
    if (!created_) return;
    if (WindowHost* host = CurrentWindowHost()) host->changed(*this);
}

void CWnd::ShowWindow(int command) {
    UiGuard guard(UiLock());
    visible_ = command != SW_HIDE;
    changed();
}

void CWnd::SetWindowText(const std::string& text) {
    UiGuard guard(UiLock());
    caption_ = text;
    changed();
}

void CWnd::SetWindowPos(int x, int y, int width, int height, bool topmost) {
    topmost_ = topmost;
    MoveWindow(Rect{x, y, x + width, y + height});
}

void CWnd::MoveWindow(const Rect& rect) {
    UiGuard guard(UiLock());
    // A pure move sends no WM_SIZE, so OnSize runs only when the width or height differs.
    const bool resized = rect.width() != rect_.width() || rect.height() != rect_.height();
    rect_ = rect;
    // Width in the low 16 bits, height in the next 16, as WindowProc unpacks them: 300 x 200
    // travels as 0x00C8012C. rect_ is already set, so OnSize sees the new rectangle.
    if (resized) SendMessage(WM_SIZE, 0, LPARAM(uint32_t(rect.width()) | uint32_t(rect.height()) << 16));
    changed();
}

void CWnd::DestroyWindow() {
    UiGuard guard(UiLock());
    // Makes a second call harmless: OnDestroy runs once per creation.
    if (!created_) return;
    timers_.clear();
    visible_ = false;
    created_ = false;
    Unregister(this);
    if (WindowHost* host = CurrentWindowHost()) host->destroyed(*this);
    // OnDestroy may hand this very window to DeleteLater; the dispatch keeps it alive until the
    // function is done.
    Dispatch dispatch;
    OnDestroy();
}

// An unknown id gets a default state. References stay valid as more controls are added, since map
// nodes do not move.
ControlState& CWnd::Control(int id) { return controls_[id]; }

const ControlState* CWnd::FindControl(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

void CWnd::SetDlgItemText(int id, const std::string& text) {
    UiGuard guard(UiLock());
    ControlState& c = Control(id);
    // Setting the same text again causes no redraw, which matters for handlers that refresh a
    // label on every tick.
    if (c.text == text) return;
    c.text = text;
    changed();
}

void CWnd::PaintBitmap(int bitmapId, int x, int y, int width, int height) {
    UiGuard guard(UiLock());
    bitmaps_.push_back(BitmapPaint{bitmapId, x, y, width, height});
    changed();
}

void CWnd::ClearPaintedBitmaps() {
    UiGuard guard(UiLock());
    bitmaps_.clear();
    changed();
}

void CWnd::SetTimer(int id, int periodMs) {
    UiGuard guard(UiLock());
    const int period = std::max(periodMs, kMinimumTimerPeriodMs);
    // The due time may wrap round with the tick counter; runDueTimers compares by difference.
    timers_[id] = Timer{period, win32::GetTickCount() + uint32_t(period)};
}

void CWnd::KillTimer(int id) {
    UiGuard guard(UiLock());
    timers_.erase(id);
}

int CWnd::TimerPeriod(int id) const {
    const auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.period;
}

void CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Takes the queue's own mutex and not the UI lock, so a worker can post while a handler is
    // running.
    std::lock_guard<std::mutex> guard(postedMutex_);
    posted_.push_back(Posted{message, wParam, lParam});
}

void CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    UiGuard guard(UiLock());
    // Counted so that a window closed from its own handler survives until WindowProc has returned.
    Dispatch dispatch;
    WindowProc(message, wParam, lParam);
}

void CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // The control id is the low 16 bits and the code the next 16, sign-extended so that negative
    // codes survive: 0x030003E9 is id 1001 with EN_CHANGE (0x0300).
    case WM_COMMAND: command(int(wParam & 0xFFFF), int16_t(wParam >> 16)); break;
    case WM_TIMER: OnTimer(int(wParam)); break;
    case WM_SIZE: OnSize(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF)); break;
    case WM_CLOSE: OnClose(); break;
    case WM_KEYDOWN: PreTranslateKey(int(wParam)); break;
    default: OnMessage(message, wParam, lParam); break;
    }
}

// One handler per id and code; registering the pair again replaces the earlier one.
void CWnd::OnCommand(int id, int code, std::function<void()> handler) { commands_[{id, code}] = std::move(handler); }
void CWnd::OnNotify(int id, int code, std::function<void(const ListEvent&)> handler) {
    notifications_[{id, code}] = std::move(handler);
}
void CWnd::OnUpDown(int id, std::function<void(int)> handler) { upDowns_[id] = std::move(handler); }

void CWnd::command(int id, int code) {
    const auto it = commands_.find({id, code});
    if (it != commands_.end()) {
        it->second();
        return;
    }
    // Reached only without a table entry, so a dialog that registers IDOK itself replaces the
    // default OnOK path.
    OnUnhandledCommand(id, code);
}

void CWnd::notify(int id, int code, const ListEvent& event) {
    const auto it = notifications_.find({id, code});
    if (it != notifications_.end()) it->second(event);
}

void CWnd::UserClick(int id) {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    ControlState& c = Control(id);
    // A disabled or hidden control ignores input just as a real window would; the other input
    // members test this too.
    if (!c.enabled || !c.visible) return;
    // The state changes before the command is sent, so the handler reads the new check mark.
    if (c.kind == ControlKind::CheckBox) c.check = c.check ? 0 : 1;
    if (c.kind == ControlKind::Radio) c.check = 1;
    focusId_ = id;
    SendMessage(WM_COMMAND, WPARAM(uint32_t(id) | uint32_t(uint16_t(BN_CLICKED)) << 16));
}

void CWnd::UserDoubleClick(int id) {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    const ControlState& c = Control(id);
    if (!c.enabled || !c.visible || !c.notify) return;
    SendMessage(WM_COMMAND, WPARAM(uint32_t(id) | uint32_t(uint16_t(STN_DBLCLK)) << 16));
}

void CWnd::UserType(int id, const std::string& text) {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    ControlState& c = Control(id);
    if (!c.enabled || !c.visible || c.readOnly) return;
    focusId_ = id;
    std::string taken = text;
    // Longer input is cut, not refused: with a limit of 5, "abcdefg" becomes "abcde".
    if (c.limit > 0 && int(taken.size()) > c.limit) taken.resize(std::size_t(c.limit));
    // EN_CHANGE is sent only when the stored text really changes.
    if (taken == c.text) return;
    c.text = taken;
    changed();
    SendMessage(WM_COMMAND, WPARAM(uint32_t(id) | uint32_t(uint16_t(EN_CHANGE)) << 16));
}

void CWnd::UserKey(int virtualKey) { SendMessage(WM_KEYDOWN, WPARAM(virtualKey)); }

void CWnd::UserListClick(int id, ListEvent event, bool doubleClick) {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    ControlState& c = Control(id);
    if (!c.enabled || !c.visible) return;
    // A click beside the rows keeps the selection and still reaches the handler, with row and
    // column -1.
    if (event.row >= 0 && event.row < int(c.list.rows.size())) c.list.selected = event.row;
    else event = ListEvent{};
    changed();
    notify(id, doubleClick ? NM_DBLCLK : NM_CLICK, event);
}

void CWnd::UserColumnClick(int id, int column) {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    notify(id, LVN_COLUMNCLICK, ListEvent{-1, column});
}

void CWnd::UserUpDown(int id, int delta) {
    UiGuard guard(UiLock());
    Dispatch dispatch;
    ControlState& c = Control(id);
    if (!c.enabled || !c.visible) return;
    const auto it = upDowns_.find(id);
    // Only the handler acts on the delta; the control's state is not changed here.
    if (it != upDowns_.end()) it->second(delta);
}

bool CWnd::runDueTimers() {
    const uint32_t now = win32::GetTickCount();
    // The due ids are collected first because a tick may set or kill timers, which would disturb a
    // walk over the map.
    dueScratch_.clear();
    for (const auto& [id, timer] : timers_) {
        // The signed view of the difference keeps the test right across a counter wrap: with now
        // 1000 and due 1010 it is -10, not yet due.
        if (int32_t(win32::TickDiff(now, timer.due)) >= 0) dueScratch_.push_back(id);
    }
    for (const int id : dueScratch_) {
        const auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // killed by an earlier tick
        // Re-armed before the tick, so a KillTimer or SetTimer in the handler has the last word.
        // Counting from now drops missed periods: period 10, due 100, now 135 gives one tick and
        // the next at 145.
        it->second.due = now + uint32_t(it->second.period);
        SendMessage(WM_TIMER, WPARAM(id));
        // The handler destroyed the window; the remaining ids must not tick.
        if (!created_) return true;
    }
    return !dueScratch_.empty();
}

bool CWnd::Pump() {
    UiGuard guard(UiLock());
    Dispatch dispatch;  // this window outlives the pump even when a handler lets it go
    bool ran = false;
    for (;;) {
        Posted message;
        {
            // Held only while a message is taken out: a handler that posts would otherwise lock
            // this non-recursive mutex twice. What it posts is delivered in this same loop.
            std::lock_guard<std::mutex> g(postedMutex_);
            if (posted_.empty()) break;
            message = posted_.front();
            posted_.pop_front();
        }
        ran = true;
        SendMessage(message.message, message.wParam, message.lParam);
        if (!created_) return true;
    }
    // Flashing labels change every 500 ms.
    const uint32_t now = win32::GetTickCount();
    // The first pump only starts the flash clock. A flash does not count as work, so it never
    // keeps a modal loop from asking its driver.
    if (!flashStarted_) {
        flashStarted_ = true;
        lastFlash_ = now;
    } else if (win32::TickDiff(now, lastFlash_) >= uint32_t(kFlashPeriodMs)) {
        lastFlash_ = now;
        FlashLabels(*this);
    }
    return runDueTimers() || ran;
}

// ---- CDialog

CDialog::CDialog(int templateId, CWnd* parent) : templateId_(templateId) { parent_ = parent; }

bool CDialog::OnInitDialog() {
    // Loads the members into the controls; an override that skips the base must fill the controls
    // itself.
    UpdateData(false);
    return true;
}

bool CDialog::Create(int templateId, CWnd* parent) {
    UiGuard guard(UiLock());
    templateId_ = templateId;
    modal_ = false;
    ended_ = false;
    // Registered before OnInitDialog, so that its changes already reach the host.
    registerWindow(parent);
    OnInitDialog();
    return true;
}

int RunModalHeadless(CDialog& dialog) {
    while (!dialog.ended_ && dialog.created_) {
        // Pumps every window, not just this dialog, so the timers of the windows behind it keep
        // running. The driver is asked only once a pass finds nothing to do.
        if (PumpMessages()) continue;
        if (dialog.ended_ || !dialog.created_) break;
        // A copy, so the driver may install another one while it runs.
        ModalDriver driver = State().driver;
        if (!driver || !driver(dialog)) dialog.EndDialog(IDCANCEL);
    }
    return dialog.result_;
}

int CDialog::DoModal() {
    UiGuard lock(UiLock());
    modal_ = true;
    ended_ = false;
    // The answer when the window is destroyed without EndDialog. Resetting it with ended_ lets the
    // same object run again.
    result_ = IDCANCEL;
    registerWindow(parent_);
    visible_ = true;
    // OnInitDialog answering FALSE still opens the dialog (only the focus differs).
    OnInitDialog();
    // OnInitDialog may already have called EndDialog; then no loop starts and its code is
    // answered.
    if (!ended_) {
        if (WindowHost* host = CurrentWindowHost()) {
            host->runModal(*this);
        } else {
            RunModalHeadless(*this);
        }
    }
    // Runs OnDestroy before the caller gets the result; does nothing when a handler has already
    // destroyed the window.
    DestroyWindow();
    return result_;
}

void CDialog::EndDialog(int code) {
    if (!modal_) {
        ShowWindow(SW_HIDE);
        return;
    }
    if (ended_) return;
    // Only marks the end: the modal loop sees it after the current handler returns, and DoModal
    // then destroys the window.
    ended_ = true;
    result_ = code;
    changed();
}

void CDialog::OnOK() {
    // A field that fails its check keeps the dialog open.
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnUnhandledCommand(int id, int code) {
    // Other codes, such as EN_CHANGE from an edit field, must not close the dialog.
    if (code != BN_CLICKED) return;
    if (id == IDOK) OnOK();
    if (id == IDCANCEL) OnCancel();
}

bool CDialog::PreTranslateKey(int virtualKey) {
    if (virtualKey == VK_ESCAPE) {
        OnCancel();
        return true;
    }
    if (virtualKey == VK_RETURN) {
        // Enter presses the default button when it can be pressed; otherwise it is inert.
        const int id = DefaultButton();
        const ControlState* c = FindControl(id);
        if (id == 0 || (c && (!c->enabled || !c->visible))) return true;
        // Goes through the normal click, so a handler registered for the button runs just as with
        // the mouse.
        UserClick(id);
        return true;
    }
    return false;
}

bool CDialog::UpdateDataQuietly() {
    UiGuard guard(UiLock());
    CDataExchange dx(*this, true);
    DoDataExchange(dx);
    // Writes nothing when a field failed, so no test is needed before it.
    dx.commit();
    return !dx.failed();
}

bool CDialog::UpdateData(bool saveAndValidate) {
    UiGuard guard(UiLock());
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    if (!saveAndValidate) {
        changed();
        // Loading has already written the controls directly; there is nothing to commit.
        return true;
    }
    if (dx.failed()) {
        // Set before the message box, so the focus is on the failing field when the user returns
        // to the dialog.
        focusId_ = dx.failedId();
        win32::MessageBoxW(this, std::wstring(dx.failureText().begin(), dx.failureText().end()).c_str(),
                           L"TVN Message", win32::MB_ICONWARNING);
        return false;
    }
    dx.commit();
    return true;
}

}  // namespace mfc
