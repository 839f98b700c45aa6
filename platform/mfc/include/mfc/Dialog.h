#pragma once
// The dialog runtime: windows and dialogs as headless models. A dialog keeps its controls' state
// by resource id, dispatches posted messages, timers and user input to its handlers on the UI
// thread, and runs modally or modeless. A view (WindowHost) may draw the models in real windows;
// without one, modal loops run on the calling thread and ask the installed modal driver (tests)
// for input, and cancel when there is none.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <string>
#include <vector>

#include "mfc/Controls.h"

namespace mfc {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_CHILD_CLOSED = WM_USER + 100;  // a child or calibration dialog closed

// Notification codes.
constexpr int BN_CLICKED = 0;
constexpr int STN_DBLCLK = 1;
constexpr int EN_CHANGE = 0x0300;
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;
constexpr int LVN_COLUMNCLICK = -108;
constexpr int UDN_DELTAPOS = -722;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDIGNORE = 5;

constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_F7 = 0x76;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr int kMinimumTimerPeriodMs = 10;  // shorter periods ran at 10 ms
constexpr int kIconId = 7134;              // every dialog's big and small icon

// A list click: row (item), column (sub-item); -1 when none.
struct ListEvent {
    int row = -1;
    int column = -1;
};

class CDataExchange;
class WindowHost;

// The UI lock: the view's thread holds it while it dispatches and draws; other threads take it
// around their calls on windows. Recursive; a modal loop lets go of all its levels while it
// waits, so that other threads and the view's thread can reach the windows meanwhile.
class UiMutex {
public:
    void lock();
    void unlock();
    bool try_lock();
    // All levels the calling thread holds, released; 0 when it holds none.
    int releaseAll();
    void reacquire(int levels);

private:
    std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_;
    int levels_ = 0;
};
UiMutex& UiLock();
using UiGuard = std::lock_guard<UiMutex>;

// A window derived from CWnd that runs modeless destroys its window in its own destructor, so
// that no message reaches it while its members go.
class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Window state.
    bool IsWindow() const { return created_; }
    bool IsWindowVisible() const { return visible_; }
    void ShowWindow(int command);
    void SetWindowText(const std::string& text);
    const std::string& GetWindowText() const { return caption_; }
    // Places the window (pixels); a size change sends WM_SIZE with the new client size.
    void SetWindowPos(int x, int y, int width, int height, bool topmost);
    void MoveWindow(const Rect& rect);
    const Rect& GetWindowRect() const { return rect_; }
    Rect GetClientRect() const { return Rect{0, 0, rect_.width(), rect_.height()}; }
    bool IsTopmost() const { return topmost_; }
    CWnd* GetParent() const { return parent_; }
    int GetIconId() const { return iconId_; }
    void SetIcon(int iconId) { iconId_ = iconId; }
    void DestroyWindow();

    // Controls by id (created on first use). The references are read and written with the UI
    // lock held (handlers run with it; the members below take it).
    ControlState& Control(int id);
    const ControlState* FindControl(int id) const;
    const std::map<int, ControlState>& Controls() const { return controls_; }
    void EnableControl(int id, bool enabled) {
        UiGuard guard(UiLock());
        Control(id).enabled = enabled;
        changed();
    }
    void ShowControl(int id, bool visible) {
        UiGuard guard(UiLock());
        Control(id).visible = visible;
        changed();
    }
    void SetDlgItemText(int id, const std::string& text);
    const std::string& GetDlgItemText(int id) { return Control(id).text; }
    void CheckDlgButton(int id, int check) {
        UiGuard guard(UiLock());
        Control(id).check = check;
        changed();
    }
    int IsDlgButtonChecked(int id) { return Control(id).check; }
    int GetFocusId() const { return focusId_; }
    void SetFocus(int id) {
        UiGuard guard(UiLock());
        focusId_ = id;
    }
    // Tells the view to redraw.
    void Invalidate() { changed(); }
    // Bitmaps painted onto the dialog (recorded; a repaint clears them).
    void PaintBitmap(int bitmapId, int x, int y, int width, int height);
    void ClearPaintedBitmaps();
    const std::vector<BitmapPaint>& PaintedBitmaps() const { return bitmaps_; }

    // Timers: a second SetTimer replaces the first; killing an idle id does nothing. Ticks
    // run between handlers, at most one per id per pump (coalesced).
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    bool HasTimer(int id) const { return timers_.count(id) != 0; }
    int TimerPeriod(int id) const;

    // Thread-safe: delivered on the UI thread after the running handler.
    void PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Delivered now, on the calling thread.
    void SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // User input (the view and tests): each runs the handlers as the window would.
    void UserClick(int id);
    void UserDoubleClick(int id);
    void UserType(int id, const std::string& text);  // honours limit and read-only; EN_CHANGE
    void UserKey(int virtualKey);
    void UserClose() { SendMessage(WM_CLOSE); }
    void UserListClick(int id, ListEvent event, bool doubleClick = false);
    void UserColumnClick(int id, int column);
    void UserUpDown(int id, int delta);

    // Runs one pump of this window: posted messages, then due timers. True when anything ran.
    bool Pump();

protected:
    // Handler table, filled by the constructors of dialogs.
    void OnCommand(int id, int code, std::function<void()> handler);
    void OnNotify(int id, int code, std::function<void(const ListEvent&)> handler);
    void OnUpDown(int id, std::function<void(int delta)> handler);

    virtual void WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnTimer(int id) { (void)id; }
    virtual void OnSize(int width, int height) { (void)width, (void)height; }
    virtual void OnClose() { ShowWindow(SW_HIDE); }
    virtual void OnDestroy() {}
    // Other messages (WM_USER + n ...).
    virtual void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { (void)message, (void)wParam, (void)lParam; }
    // True when the key was handled and goes no further.
    virtual bool PreTranslateKey(int virtualKey) { (void)virtualKey; return false; }
    // A command without an entry in the handler table.
    virtual void OnUnhandledCommand(int id, int code) { (void)id, (void)code; }

    void registerWindow(CWnd* parent);
    void changed();

    std::string caption_;
    CWnd* parent_ = nullptr;
    bool created_ = false;
    bool visible_ = false;
    bool topmost_ = false;
    Rect rect_;
    int iconId_ = 0;
    int focusId_ = 0;
    std::map<int, ControlState> controls_;
    std::vector<BitmapPaint> bitmaps_;

private:
    friend class CDialog;
    struct Timer {
        int period;
        uint32_t due;
    };
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    void command(int id, int code);
    void notify(int id, int code, const ListEvent& event);
    bool runDueTimers();

    std::map<std::pair<int, int>, std::function<void()>> commands_;
    std::map<std::pair<int, int>, std::function<void(const ListEvent&)>> notifications_;
    std::map<int, std::function<void(int)>> upDowns_;
    std::map<int, Timer> timers_;
    std::mutex postedMutex_;
    std::deque<Posted> posted_;
    std::vector<int> dueScratch_;
    uint32_t lastFlash_ = 0;
    bool flashStarted_ = false;
};

class CDialog : public CWnd {
public:
    CDialog(int templateId, CWnd* parent);
    int TemplateId() const { return templateId_; }

    // Modal: OnInitDialog, events until EndDialog, OnDestroy; answers the EndDialog code.
    int DoModal();
    // Modeless: created hidden (unless the template is visible), then shown by the opener.
    bool Create(int templateId, CWnd* parent);
    // Ends a modal run with code (the first call counts), or hides a modeless window.
    void EndDialog(int code);
    bool IsModal() const { return modal_; }
    bool HasEnded() const { return ended_; }
    int Result() const { return result_; }

    // Data exchange: true when every value passed its checks; on failure the standard message,
    // the focus on the field and every member unchanged.
    bool UpdateData(bool saveAndValidate = true);
    // Saving without the message on failure (the members still change only when all passed).
    bool UpdateDataQuietly();

protected:
    virtual bool OnInitDialog();  // base: data exchange into the controls
    virtual void DoDataExchange(CDataExchange& dx) { (void)dx; }
    virtual void OnOK();
    virtual void OnCancel();
    void OnClose() override { OnCancel(); }
    bool PreTranslateKey(int virtualKey) override;
    void OnUnhandledCommand(int id, int code) override;
    // The button that Enter presses; 0 when Enter is inert.
    virtual int DefaultButton() const { return IDOK; }

private:
    friend int RunModalHeadless(CDialog& dialog);
    friend class WindowHost;
    int templateId_;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

// The view: draws windows, feeds user input, runs modal loops. Installed once per process.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void created(CWnd& window) = 0;
    virtual void destroyed(CWnd& window) = 0;  // synchronous: no reference kept afterwards
    virtual void changed(CWnd& window) = 0;    // redraw soon (any thread, UI lock held)
    // Runs a modal dialog to its end (InitDialog already done); answers when it ended. It lets
    // go of the UI lock (every level) while it waits.
    virtual void runModal(CDialog& dialog) = 0;

protected:
    static bool initDialog(CDialog& dialog) { return dialog.OnInitDialog(); }
};
void SetWindowHost(WindowHost* host);  // nullptr: headless
WindowHost* CurrentWindowHost();

// Headless modal input: called whenever a modal loop has nothing left to do; it may click, type,
// advance the virtual clock. Answering false (or no driver installed) cancels the dialog.
using ModalDriver = std::function<bool(CDialog&)>;
void SetModalDriver(ModalDriver driver);

// Runs every live window's posted messages and due timers, then the deferred deletions; the
// headless message loop (tests call it after moving the virtual clock). True when anything ran.
bool PumpMessages();
// Deletes a window after the event being handled (a window closed from its own handler), or at
// once when no handler runs.
void DeleteLater(std::unique_ptr<CWnd> window);
// The live window behind a handle an application passed in; null for anything else.
CWnd* FromHandle(void* handle);

// Dialog base units: the average character width and height of the dialogs' font in pixels;
// 6 x 13 (8-point text at 96 dots per inch) unless the view sets those of the font it uses.
struct BaseUnits {
    int x = 6, y = 13;
};
BaseUnits DialogBaseUnits();
void SetDialogBaseUnits(BaseUnits units);
// A template rectangle (dialog units, left, top, right, bottom) in pixels.
Rect DluToPixels(const Rect& dlu);

// One control of a dialog template: its place and size in dialog units, its icon if any.
struct TemplateControl {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, w, h;
    int icon = 0;
};
// Gives each control of the template its kind, text, pixel rectangle and icon.
void PlaceControls(CWnd& window, std::span<const TemplateControl> controls);
// One control of a layout designed in pixels.
struct PixelControl {
    int id;
    ControlKind kind;
    const char* text;
    Rect rect;
    int icon = 0;
};
void PlaceControls(CWnd& window, std::span<const PixelControl> controls);

// Screen size in pixels (the view's display; headless 1920 x 1080 unless set).
Rect ScreenRect();
void SetScreenRect(const Rect& rect);

}  // namespace mfc
