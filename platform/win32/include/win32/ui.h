#pragma once
// The one UI service for message boxes, open-file dialogs and sounds. The default writes each box to stderr and
// answers its default button; tests install a scripted service that records every box.
#include <cstdint>
#include <filesystem>
#include <string>

namespace win32 {

// Message box flags (the Win32 values, so flags given by callers keep their meaning).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The button a box with these flags answers when nobody chooses (the default button).
int DefaultButton(uint32_t flags);

// What an open-file dialog asks: its title, its filter ("Name|*.ext|...|", the Windows
// form), its default extension; the chosen file must exist.
struct OpenFileRequest {
    std::wstring title;
    std::wstring filter;
    std::wstring defaultExtension;
};

// What a save-file dialog asks: also the proposed name, the initial folder and whether an
// existing file needs the user's consent.
struct SaveFileRequest {
    std::wstring title;
    std::wstring filter;
    std::wstring defaultExtension;
    std::wstring defaultName;
    std::filesystem::path initialFolder;
    bool overwritePrompt = true;
};

class UiService {
public:
    virtual ~UiService() = default;
    virtual int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) = 0;
    // A modal open-file dialog: true with the chosen file, false when it was cancelled. Nobody
    // answers a headless dialog: the default cancels. Called from any thread.
    virtual bool openFile(const OpenFileRequest& request, std::filesystem::path& chosen) {
        (void)request;
        (void)chosen;
        return false;
    }
    // Plays a wave file; true when it was played (or accepted to play).
    virtual bool playSound(const std::wstring& file) = 0;
    // A save-file dialog and a folder browser: false when cancelled (the headless default).
    virtual bool saveFile(const SaveFileRequest& request, std::filesystem::path& chosen) {
        (void)request;
        (void)chosen;
        return false;
    }
    virtual bool browseFolder(const std::wstring& title, std::filesystem::path& chosen) {
        (void)title;
        (void)chosen;
        return false;
    }
    // Starts a program without arguments and does not wait for it; true when it started.
    virtual bool startProgram(const std::filesystem::path& program);
};

// Writes boxes to stderr and answers the default button; cancels file dialogs (after writing
// their title); sounds are not played.
class ConsoleUiService final : public UiService {
public:
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override;
    bool openFile(const OpenFileRequest& request, std::filesystem::path& chosen) override;
    bool playSound(const std::wstring& file) override;
};

// Installs a service for the whole process; nullptr restores the console one. Not owned.
void SetUiService(UiService* service);
UiService& CurrentUiService();

int MessageBoxW(void* ownerWindow, const wchar_t* text, const wchar_t* caption, uint32_t flags);
bool PlaySoundW(const wchar_t* file);
bool GetOpenFileName(const OpenFileRequest& request, std::filesystem::path& chosen);
bool GetSaveFileName(const SaveFileRequest& request, std::filesystem::path& chosen);
bool BrowseForFolder(const std::wstring& title, std::filesystem::path& chosen);
bool StartProgram(const std::filesystem::path& program);
// Plays "TVN_Sound/<name>.wav" (relative to the current folder) asynchronously, without a
// default sound.
bool PlayTvnSound(const wchar_t* name);

}  // namespace win32
