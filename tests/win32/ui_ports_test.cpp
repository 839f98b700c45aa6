// The UI service's other ports: sounds under "TVN_Sound/", the save and folder dialogs (cancelled
// headless), and the program starter.
#include <gtest/gtest.h>

#include <vector>

#include "win32/ui.h"

namespace {

// Registers itself for its own lifetime and keeps the requested sound files in call order. The
// destructor sets nullptr instead of restoring an earlier service, so instances must not be
// nested.
class Recording final : public win32::UiService {
public:
    Recording() { win32::SetUiService(this); }
    ~Recording() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring&, const std::wstring&, uint32_t flags) override { return win32::DefaultButton(flags); }
    bool playSound(const std::wstring& file) override {
        sounds.push_back(file);
        return true;
    }
    std::vector<std::wstring> sounds;
};

TEST(UiPorts, SoundsDialogsAndPrograms) {
    {
        Recording ui;
        EXPECT_TRUE(win32::PlayTvnSound(L"MeasureDone"));
        EXPECT_EQ(ui.sounds, (std::vector<std::wstring>{L"TVN_Sound/MeasureDone.wav"}));
        std::filesystem::path chosen;
        EXPECT_FALSE(win32::GetSaveFileName(win32::SaveFileRequest{}, chosen));
        EXPECT_FALSE(win32::BrowseForFolder(L"Work folder", chosen));
        // Both dialogs share this path, so it also shows that neither cancelled call wrote a
        // result.
        EXPECT_TRUE(chosen.empty());
    }
    EXPECT_TRUE(win32::StartProgram("/bin/true"));
    EXPECT_FALSE(win32::StartProgram("/nonexistent/program"));
    // A shell would run /bin/true and could report success; failure here means the whole string
    // was taken as one program path.
    EXPECT_FALSE(win32::StartProgram("/bin/true; touch /tmp/x"));  // no shell
}

}  // namespace
