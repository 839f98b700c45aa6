/*
 * Takes the user's place in tests by registering itself as the UI service for as long as it lives.
 * Calls from the code under test are recorded under a mutex, and the test reads them back as
 * copies, so the two may run on different threads. Message boxes return their default button, and
 * the open-file dialog returns the path set by choose().
 */
#pragma once
// A UI service that records every message box and answers the open-file dialog from a script.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "win32/ui.h"

namespace accessorytest {

class ScriptedUi final : public win32::UiService {
public:
    struct Box {
        std::wstring text, caption;
        uint32_t flags;
    };
    // One instance at a time: a second one would replace the first, and its destructor would leave
    // no service set.
    ScriptedUi() { win32::SetUiService(this); }
    ~ScriptedUi() override { win32::SetUiService(nullptr); }

    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        std::lock_guard<std::mutex> guard(mutex_);
        boxes_.push_back({text, caption, flags});
        return win32::DefaultButton(flags);
    }
    bool openFile(const win32::OpenFileRequest& request, std::filesystem::path& chosen) override {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before the answer is looked at, so cancelled dialogs count too.
        dialogs_.push_back(request);
        if (answer_.empty()) return false;
        chosen = answer_;
        return true;
    }
    bool playSound(const std::wstring&) override { return true; }

    // The file the dialog chooses; empty: the dialog is cancelled.
    void choose(const std::filesystem::path& file) {
        std::lock_guard<std::mutex> guard(mutex_);
        answer_ = file;
    }
    std::vector<Box> boxes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return boxes_;
    }
    std::vector<win32::OpenFileRequest> dialogs() {
        std::lock_guard<std::mutex> guard(mutex_);
        return dialogs_;
    }

private:
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::vector<win32::OpenFileRequest> dialogs_;
    std::filesystem::path answer_;
};

}  // namespace accessorytest
