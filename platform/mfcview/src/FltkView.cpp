/*
 * Shows the live models as FLTK windows from one UI thread. The runtime reports created, changed
 * and destroyed models to the host, which only marks entries and wakes the thread; the thread's
 * turn() then pumps messages and brings the windows into line. Windows are made and deleted on
 * that thread alone. Where both locks are needed, the UI lock is taken before the host's own
 * mutex, and model code is run without that mutex held.
 */
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ModelWindow.h"
#include "mfcview/View.h"

namespace mfcview {

namespace {

constexpr double kTurnSeconds = 0.01;  // the loop pumps the models at least this often

// The window manager's "keep above" state, asked for through the root window.
void KeepAbove(ModelWindow& window) {
    Display* display = fl_display;
    const Window xid = fl_xid(&window);
    // A window that has not been shown has no X id to send.
    if (!display || !xid) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    // The request goes to the root window with these masks because that is where a window manager
    // listens for state changes of mapped windows.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

class FltkHost final : public mfc::WindowHost {
public:
    bool start() {
        std::promise<bool> opened;
        auto ready = opened.get_future();
        // Set before the thread starts, or its loop could end at once.
        run_ = true;
        thread_ = std::thread([this, &opened] { loop(opened); });
        // On a timeout or a failed open, stop() joins the thread before this function returns, so
        // the promise it holds by reference is still alive.
        if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready || !ready.get()) {
            stop();
            return false;
        }
        // Registered only now, when the toolkit is open and the screen size and base units are
        // set.
        mfc::SetWindowHost(this);
        return true;
    }

    // Unregisters the host first, then ends and joins the thread. The caller must not hold the UI
    // lock, which the thread needs for its last turn and clean-up, and must not be the UI thread
    // itself.
    void stop() {
        mfc::SetWindowHost(nullptr);
        run_ = false;
        Fl::awake();
        if (thread_.joinable()) thread_.join();
    }

    void created(mfc::CWnd& model) override {
        std::lock_guard<std::mutex> guard(m_);
        // The entry has no window yet; sync() makes it on the UI thread.
        entries_[&model].dirty = true;
        Fl::awake();
    }

    void destroyed(mfc::CWnd& model) override {
        std::lock_guard<std::mutex> guard(m_);
        const auto it = entries_.find(&model);
        if (it == entries_.end()) return;
        if (it->second.view) {
            it->second.view->model = nullptr;  // the UI lock is held: the view reads it under it
            // This may be another thread, so the window is only queued here for turn() to delete.
            orphans_.push_back(it->second.view);
        }
        entries_.erase(it);
        Fl::awake();
    }

    void changed(mfc::CWnd& model) override {
        {
            std::lock_guard<std::mutex> guard(m_);
            const auto it = entries_.find(&model);
            if (it != entries_.end()) it->second.dirty = true;
        }
        // Wakes threads waiting in runModal, as the change may be the end of their dialog.
        ended_.notify_all();
        Fl::awake();
    }

    // Blocks until the dialog has ended or the view stops, with its owners disabled meanwhile. The
    // UI thread runs a nested loop, since nothing else would serve the windows; another thread
    // just waits.
    void runModal(mfc::CDialog& dialog) override {
        setOwnersDisabled(dialog, true);
        if (std::this_thread::get_id() == uiThread_) {
            // Nested loop: the other windows keep running meanwhile, and other threads reach the
            // windows while the loop waits.
            while (!finished(dialog) && run_) {
                // The lock can be held several levels deep by the callers, so all levels are given
                // up for the wait and the same number restored.
                const int levels = mfc::UiLock().releaseAll();
                Fl::wait(kTurnSeconds);
                mfc::UiLock().reacquire(levels);
                turn();
            }
        } else {
            const int levels = mfc::UiLock().releaseAll();
            std::unique_lock<std::mutex> lock(m_);
            while (run_) {
                // finished() takes the UI lock, so the mutex is let go first to keep the lock
                // order.
                lock.unlock();
                const bool done = finished(dialog);
                lock.lock();
                if (done) break;
                // The timeout covers ends that send no notice, such as destroyed() or a stop of
                // the view.
                ended_.wait_for(lock, std::chrono::milliseconds(50));
            }
            // Released before the UI lock is taken back, for the same order.
            lock.unlock();
            mfc::UiLock().reacquire(levels);
        }
        setOwnersDisabled(dialog, false);
    }

    unsigned long windowId(const mfc::CWnd& model) {
        std::lock_guard<std::mutex> guard(m_);
        const auto it = entries_.find(const_cast<mfc::CWnd*>(&model));
        // The id recorded by the last sync(), 0 for a model that is unknown or not shown.
        return it != entries_.end() ? it->second.xid : 0;
    }

    void pressCloseBox(const mfc::CWnd& model) {
        std::lock_guard<std::mutex> guard(m_);
        // Only the address is queued; turn() looks it up before use, so a model destroyed in
        // between is dropped.
        pressed_.push_back(const_cast<mfc::CWnd*>(&model));
        Fl::awake();
    }

private:
    struct Entry {
        ModelWindow* view = nullptr;
        bool dirty = true;
        bool disabled = false;
        unsigned long xid = 0;
    };

    static bool finished(mfc::CDialog& dialog) {
        mfc::UiGuard ui(mfc::UiLock());
        return dialog.HasEnded() || !dialog.IsWindow();
    }

    void setOwnersDisabled(mfc::CDialog& dialog, bool disabled) {
        mfc::UiGuard ui(mfc::UiLock());
        std::lock_guard<std::mutex> guard(m_);
        // The whole chain of parents is disabled, not just the direct owner.
        for (mfc::CWnd* owner = dialog.GetParent(); owner; owner = owner->GetParent()) {
            const auto it = entries_.find(owner);
            if (it != entries_.end()) it->second.disabled = disabled, it->second.dirty = true;
        }
        Fl::awake();
    }

    void loop(std::promise<bool>& opened) {
        // Written before the promise is set, so it is known once start() returns; runModal
        // compares against it.
        uiThread_ = std::this_thread::get_id();
        // Try the server first: the toolkit's own open ends the process when it fails.
        Display* probe = XOpenDisplay(nullptr);
        if (!probe) {
            opened.set_value(false);
            return;
        }
        XCloseDisplay(probe);
        Fl::lock();  // makes Fl::awake() usable from other threads
        fl_open_display();
        mfc::SetScreenRect(mfc::Rect{0, 0, Fl::w(), Fl::h()});
        // The base units of the font the view draws the dialogs with.
        fl_font(FL_HELVETICA, 11);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        // Average width over the 52 letters, rounded to the nearest pixel: a total of 320 gives
        // 6.15 and so 6, one of 340 gives 6.54 and so 7.
        mfc::SetDialogBaseUnits(mfc::BaseUnits{int(fl_width(alphabet) / 52.0 + 0.5), fl_height()});
        opened.set_value(true);
        while (run_) {
            Fl::wait(kTurnSeconds);
            turn();
        }
        mfc::UiGuard ui(mfc::UiLock());
        std::lock_guard<std::mutex> guard(m_);
        for (auto& [model, entry] : entries_) {
            if (entry.view) entry.view->model = nullptr, orphans_.push_back(entry.view);
        }
        entries_.clear();
        // Deleted directly, because Fl::delete_widget would need another pass of the loop that has
        // just ended.
        for (ModelWindow* view : orphans_) delete view;
        orphans_.clear();
        Fl::unlock();
    }

    // One turn of the UI thread: the models' messages and timers, then their windows.
    void turn() {
        mfc::UiGuard ui(mfc::UiLock());
        // Runs before the mutex is taken: a message handler can create or change models, or open a
        // modal dialog that enters turn() again.
        mfc::PumpMessages();
        std::vector<mfc::CWnd*> pressed;
        {
            std::lock_guard<std::mutex> guard(m_);
            // Taken out in one go, so the presses run without the mutex.
            pressed.swap(pressed_);
        }
        for (mfc::CWnd* model : pressed) {
            ModelWindow* view = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_);
                // Looked up afresh for each press, since an earlier one may have destroyed this
                // model.
                const auto it = entries_.find(model);
                if (it != entries_.end()) view = it->second.view;
            }
            if (view) view->pressCloseBox();
        }
        std::lock_guard<std::mutex> guard(m_);
        for (ModelWindow* view : orphans_) {
            view->hide();
            Fl::delete_widget(view);  // deleted by the toolkit once its events are done
        }
        orphans_.clear();
        for (auto& [model, entry] : entries_) sync(*model, entry);
    }

    void sync(mfc::CWnd& model, Entry& entry) {
        const mfc::Rect& r = model.GetWindowRect();
        if (!entry.view) entry.view = new ModelWindow(&model, r, model.GetWindowText().c_str());
        ModelWindow& view = *entry.view;
        // Set on every turn, ahead of the dirty check.
        view.inputDisabled = entry.disabled;
        if (!entry.dirty) return;
        entry.dirty = false;
        if (model.GetWindowText() != (view.label() ? view.label() : "")) view.copy_label(model.GetWindowText().c_str());
        // An empty rectangle is not passed on; the window keeps its last size.
        if (r.width() > 0 && r.height() > 0 &&
            (r.left != view.x() || r.top != view.y() || r.width() != view.w() || r.height() != view.h())) {
            // Stops ModelWindow::resize from sending the model its own rectangle back.
            view.syncing = true;
            view.resize(r.left, r.top, r.width(), r.height());
            view.syncing = false;
        }
        const bool visible = model.IsWindow() && model.IsWindowVisible();
        if (visible && !view.shown()) {
            view.show();
            // Hiding a window destroys its X window, so the new one needs the keep-above request
            // again.
            view.topmostSet = false;
        } else if (!visible && view.shown()) {
            view.hide();
        }
        if (view.shown() && model.IsTopmost() && !view.topmostSet) {
            KeepAbove(view);
            view.topmostSet = true;
        }
        entry.xid = view.shown() ? static_cast<unsigned long>(fl_xid(&view)) : 0;
        view.redraw();
    }

    // Guards entries_, orphans_ and pressed_. It is not recursive, so nothing called under it may
    // come back into the host.
    std::mutex m_;
    std::condition_variable ended_;
    std::map<mfc::CWnd*, Entry> entries_;
    std::vector<ModelWindow*> orphans_;
    std::vector<mfc::CWnd*> pressed_;
    std::atomic<bool> run_{false};
    std::thread thread_;
    std::thread::id uiThread_;
};

// Guards g_host and makes starting, stopping and the test calls exclude one another.
std::mutex g_startLock;
FltkHost* g_host = nullptr;

}  // namespace

bool StartIfDisplay() {
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_host) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    // The runtime's state outlives the UI thread: it exists before Stop is registered for exit.
    mfc::ScreenRect();
    auto* host = new FltkHost;
    if (!host->start()) {
        // start() has already joined the thread on failure.
        delete host;
        return false;
    }
    g_host = host;
    // A static, so the exit handler is registered once however often the view is stopped and
    // started.
    static const bool stopAtExit = std::atexit([] { Stop(); }) == 0;
    (void)stopAtExit;
    return true;
}

bool Running() {
    std::lock_guard<std::mutex> guard(g_startLock);
    return g_host != nullptr;
}

void Stop() {
    std::lock_guard<std::mutex> guard(g_startLock);
    // A second call does nothing, so the exit handler may follow an explicit Stop.
    if (!g_host) return;
    g_host->stop();
    delete g_host;
    g_host = nullptr;
}

unsigned long WindowId(const mfc::CWnd& model) {
    std::lock_guard<std::mutex> guard(g_startLock);
    return g_host ? g_host->windowId(model) : 0;
}

void PressCloseBox(const mfc::CWnd& model) {
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_host) g_host->pressCloseBox(model);
}

}  // namespace mfcview
