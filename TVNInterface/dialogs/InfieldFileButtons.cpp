// The in-field calibration dialog's files: the presence scan that colours the stage boxes and
// enables the buttons, the level log, the delete buttons, Delete All and Import.
#include <fstream>
#include <system_error>

#include "dialogs/InfieldStageFiles.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kQuestionFlags = 0x50014;  // Yes and No, stop icon, foreground, topmost
constexpr const char* kImportBrowserTitle = "Please select a folder for importing data files to current work path :";

// Presence is tested by opening for reading, so a file that exists but cannot be read counts as
// missing. The temporary stream closes again before the return, which leaves no handle of this
// dialog on a file that is then deleted or overwritten.
bool Opens(const std::filesystem::path& file) {
    return bool(std::ifstream(file));
}

}  // namespace

// Unused stages are skipped and so cannot hold Process Data back. If the used stages are 0, 1 and
// 7 and the file of 7 is missing, anyPresent is true and allPresent false: Delete All is enabled
// and Process Data disabled.
void CKelvaneInfieldCalDlg::RefreshFilePresence() {
    const std::filesystem::path folder = workFolder();
    bool anyPresent = false, allPresent = true;
    for (int stage = 0; stage < kStageCount; ++stage) {
        if (!stageUsed(stage)) continue;
        const bool present = Opens(folder / m_fileNames[std::size_t(stage)]);
        EnableControl(kDeleteButtons[stage], present);
        m_filePresent[std::size_t(stage)] = present;
        {
            // The lock covers the label change alone and is released for each stage, so no file is
            // opened while it is held.
            mfc::UiGuard guard(mfc::UiLock());
            Control(kStageBoxes[stage]).label.colour = present ? kDarkGreen : kText;
            Invalidate();
        }
        anyPresent = anyPresent || present;
        allPresent = allPresent && present;
    }
    EnableControl(kDeleteAll, anyPresent);
    // Without the horizontal part the horizontal stages' files may be absent, which would make
    // allPresent false. The scan therefore leaves Process Data and the status line as they are in
    // that case.
    if (mode_ == InfieldMode::NX2 && !m_horizontalPart) return;
    EnableControl(kProcessData, allPresent);
    if (allPresent) ShowStatus(1010, kGreen);
}

// Records exist for stages 1 and 4. A valid stage other than these gets a file with the header
// alone, and that replaces whatever the file held.
void CKelvaneInfieldCalDlg::WriteLevelLog(int stage) {
    if (stage < 0 || stage >= kStageCount) return;
    static const std::vector<TriggeredRecord> kNone;
    const std::vector<TriggeredRecord>& records = stage == 1   ? m_verticalResults
                                                  : stage == 4 ? m_horizontalResults
                                                               : kNone;
    // A file that cannot be written shows as missing in the presence scan.
    WriteLevelLogFile(workFolder() / m_fileNames[std::size_t(stage)], records);
}

void CKelvaneInfieldCalDlg::DeleteStageFile(const std::string& name) {
    const int answer =
        win32::MessageBoxW(this, withName(L"Are you sure you want to delete this file: %s?\n", name).c_str(),
                           L"TVN Error Message", kQuestionFlags);
    if (answer != win32::IDYES) return;
    std::error_code error;
    // remove returns false without an error when the file was not there, so a missing file brings
    // the same box as a failed delete. The scan follows in both cases and sets the buttons by what
    // is on disk.
    if (!std::filesystem::remove(workFolder() / name, error) || error) cannotDeleteBox(name);
    RefreshFilePresence();
}

// Returns the dialog to the state with no stage selected. The timers are stopped here, so a
// running exercise does not go on ticking for a stage that has been dropped.
void CKelvaneInfieldCalDlg::ResetStage() {
    m_stageIndex = kNoStage;
    showPicture(defaultPicture());
    clearTarget();
    enablePathControls();
    KillAllTimers();
    RefreshFilePresence();
    UpdateStagePath();
}

void CKelvaneInfieldCalDlg::OnDeleteStage(int stage) {
    if (stage == 7) KillAllTimers();
    DeleteStageFile(m_fileNames[std::size_t(stage)]);
    CheckDlgButton(kStageBoxes[stage], 0);
    // Stages 1 to 6 leave through ResetStage, which stops the timers and scans the files again.
    // Stages 0 and 7, reference measurements in each mode, take the steps below, which also
    // disable Measure SMR; for 7 the timers were stopped before the question.
    if (stage >= 1 && stage <= 6) {
        ResetStage();
        ShowStatus(1011, kGreen);
        return;
    }
    m_stageIndex = kNoStage;
    showPicture(defaultPicture());
    enablePathControls();
    EnableControl(kMeasureSmr, false);
    UpdateStagePath();
    clearTarget();
    ShowStatus(1011, kGreen);
}

void CKelvaneInfieldCalDlg::OnDeleteAll() {
    const int answer = win32::MessageBoxW(this, L"Are you sure you want to delete all relative files?\n",
                                          L"TVN Message", kQuestionFlags);
    if (answer != win32::IDYES) return;
    const std::filesystem::path folder = workFolder();
    for (int stage = 0; stage < kStageCount; ++stage) {
        // Nexil leaves its unused stages' files alone; the other modes try all eight.
        if (mode_ == InfieldMode::Nexil && !stageUsed(stage)) continue;
        const std::filesystem::path file = folder / m_fileNames[std::size_t(stage)];
        // A file that is not there is passed over before remove is called, so the loop shows the
        // failure box just for a file that was present and could not be deleted.
        if (!Opens(file)) continue;
        CheckDlgButton(kStageBoxes[stage], 0);
        std::error_code error;
        if (!std::filesystem::remove(file, error) || error) cannotDeleteBox(m_fileNames[std::size_t(stage)]);
    }
    RefreshFilePresence();
    ResetStage();
    // The loop above cleared the boxes of the files it found; this clears the rest, including a
    // box that was checked for a stage without a file.
    for (const int box : kStageBoxes) CheckDlgButton(box, 0);
    ShowStatus(1011, kGreen);
}

void CKelvaneInfieldCalDlg::OnImport() {
    std::filesystem::path source;
    if (!win32::BrowseForFolder(win32::FromUtf8(kImportBrowserTitle), source) || source.empty()) return;
    const std::filesystem::path folder = workFolder();
    // One question covers the whole import: the first existing file asks it, and Yes leaves the
    // loop. No copy has been made yet at this point, so No leaves the work folder as it was.
    for (int stage = 0; stage < kStageCount; ++stage) {
        std::error_code error;
        if (!std::filesystem::exists(folder / m_fileNames[std::size_t(stage)], error)) continue;
        const int answer = win32::MessageBoxW(this,
                                              L"One of the data files exist inthe work path.\nClicking YES will import "
                                              L"and overwrite; Clicking NO will not take any action\n",
                                              L"TVN Message", kQuestionFlags);
        if (answer != win32::IDYES) {
            RefreshFilePresence();
            return;
        }
        break;
    }
    for (int stage = 0; stage < kStageCount; ++stage) {
        const std::string& name = m_fileNames[std::size_t(stage)];
        // Names are tried for all eight stages whatever the mode. One that the source folder lacks
        // is skipped, and a file of that name in the work folder stays.
        if (!Opens(source / name)) continue;
        std::error_code error;
        std::filesystem::copy_file(source / name, folder / name, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) continue;  // skipped silently
        const std::filesystem::file_status status = std::filesystem::status(folder / name, error);
        if (error) return;
        using std::filesystem::perms;
        // moveStageFiles takes the write permission off the files it puts into a dated folder, and
        // a copy can carry that over. Adding the owner's write permission lets the imported file
        // be written again by a later measurement.
        if ((status.permissions() & perms::owner_write) == perms::none)
            std::filesystem::permissions(folder / name, perms::owner_write, std::filesystem::perm_options::add, error);
    }
    RefreshFilePresence();
}

}  // namespace TVNSVII
