// Process Data of the in-field calibration dialog: the stage files checked, moved into a dated
// folder, then the analysis program started from the configured folder (KV3, Nexil) or the NX2
// corrections computed and written into the probe's parameter file.
#include <ctime>
#include <fstream>
#include <system_error>

#include "PrmFileReader/ProbePrmReader.h"
#include "dialogs/InfieldCalculator.h"
#include "dialogs/InfieldStageFiles.h"
#include "dialogs/KelvaneInfieldCalDlg.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr uint32_t kErrorFlags = 0x50010, kSectionFlags = 0x50014, kCopyFlags = 0x50040, kDoneFlags = 0x50030;
constexpr const char* kKV3Program = "InFieldCalGUI.exe";
constexpr const char* kNexilProgram = "InFieldCalGUINexil.exe";

}  // namespace

// The clock is read once, so the folder created here is the very one that moveStageFiles fills and
// the analysis program is started in. The checks come before the move because a refused run should
// leave the stage files in the work folder.
void CKelvaneInfieldCalDlg::OnProcessData() {
    const std::filesystem::path folder = workFolder();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::filesystem::path dated = folder / DatedFolderName(local);
    std::error_code error;
    std::filesystem::create_directories(dated, error);

    // NX2 skips this check: InfieldRequiredSections gives 0 for its stages, and
    // updateParameterFile tests the collected records instead.
    if (mode_ != InfieldMode::NX2 && !checkStageFiles()) return;

    if (mode_ == InfieldMode::NX2) {
        const int answer =
            win32::MessageBoxW(this, L"Do you want to proceed to update the prm file with this calculation?",
                               L"TVN Message", win32::MB_YESNO | win32::MB_ICONQUESTION);
        // Answering No declines the parameter update, not the processing: the files are still
        // moved into the dated folder, and just the closing message is left out.
        const bool update = answer == win32::IDYES;
        // The update runs before the move. When it is refused, the stage files are still in the
        // work folder and Process Data can be tried again.
        if (update && !updateParameterFile()) return;
        if (!moveStageFiles(dated)) return;
        RefreshFilePresence();
        for (const int box : kStageBoxes) CheckDlgButton(box, 0);
        if (update)
            win32::MessageBoxW(this, L"Calibration successful. Prm file is updated with the new calibration",
                               L"TVN Message", win32::MB_ICONINFORMATION | win32::MB_TOPMOST);
        return;
    }

    // The files are moved before the program starts, so that it finds them all.
    if (!moveStageFiles(dated)) return;
    // The scan must follow the move, since it is what disables the delete buttons of files that
    // have just left the work folder.
    RefreshFilePresence();
    for (const int box : kStageBoxes) CheckDlgButton(box, 0);

    const std::string name = mode_ == InfieldMode::Nexil ? kNexilProgram : kKV3Program;
    const std::filesystem::path programFolder = s_->analysisProgramFolder();
    const std::filesystem::path program = programFolder / name;
    // With no folder configured, the path would be the bare program name and would be looked up in
    // the current directory. Requiring an absolute folder rules that out, and the short circuit
    // below then never calls startProgram.
    const bool found = !programFolder.empty() && programFolder.is_absolute() && bool(std::ifstream(program));
    // A program that is missing and one that fails to start share this box. The stage files are in
    // the dated folder by now in either case.
    if (!found || !s_->startProgram(program, dated))
        win32::MessageBoxW(this,
                           withName(L"%s does not exist, make sure that Trevik is installed properly", name).c_str(),
                           L"TVN Error Message", kErrorFlags);
    win32::MessageBoxW(this,
                       L"In-Field calibration data collection is done and all the relative files were moved into a "
                       L"new IFC_(dayMonthYearTime) folder. Please wait to launch In-Field analysis windows.\n",
                       L"TVN Message", kDoneFlags);
    ShowStatus(1012, kGreen);
}

// Stops at the first stage that fails, so the user sees one box at a time. Nothing is changed on
// disk, which is why it can run ahead of the move.
bool CKelvaneInfieldCalDlg::checkStageFiles() {
    const std::filesystem::path folder = workFolder();
    for (int stage = 0; stage < kStageCount; ++stage) {
        if (!stageUsed(stage)) continue;
        const std::string& name = m_fileNames[std::size_t(stage)];
        int starts = 0, stops = 0;
        if (!CountScanSections(folder / name, starts, stops)) {
            win32::MessageBoxW(
                this,
                withName(L"There is no such a file or the file has error and can't be accessed : %s", name).c_str(),
                L"TVN Error Message", kErrorFlags);
            return false;
        }
        const int required = InfieldRequiredSections(mode_, stage);
        // The file has already been opened by CountScanSections above, so a reference file must
        // still exist and be readable even though its sections are not counted.
        if (required == 0) continue;  // a reference file
        // The count must match exactly. For stage 2 in KV3 mode 5 are required: 5 starts with 5
        // stops pass, 5 with 4 fail because a scan was not finished, and 6 with 6 fail as well.
        if (starts != stops || starts != required) {
            win32::MessageBoxW(this, withName(L"There is no enough data section in file : %s", name).c_str(),
                               L"TVN Error Message", kSectionFlags);
            return false;
        }
    }
    return true;
}

// Each file is copied first and its original removed last, so a failed copy leaves the original in
// place. A failure part of the way returns false with the earlier stages already moved.
bool CKelvaneInfieldCalDlg::moveStageFiles(const std::filesystem::path& dated) {
    const std::filesystem::path folder = workFolder();
    for (int stage = 0; stage < kStageCount; ++stage) {
        if (!stageUsed(stage)) continue;
        const std::string& name = m_fileNames[std::size_t(stage)];
        std::error_code error;
        std::filesystem::copy_file(folder / name, dated / name, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) {
            if (mode_ == InfieldMode::NX2) continue;  // the horizontal files may not exist
            win32::MessageBoxW(this, withName(L"Could not copy the file : %s .\n", name).c_str(), L"TVN Error Message",
                               kCopyFlags);
            return false;
        }
        const std::filesystem::file_status status = std::filesystem::status(dated / name, error);
        if (error) return false;
        using std::filesystem::perms;
        constexpr perms kWrite = perms::owner_write | perms::group_write | perms::others_write;
        // The archived copy is made read-only for everybody, for example mode 644 becomes 444.
        // OnImport gives the owner's write permission back when such a file is brought into a work
        // folder.
        if ((status.permissions() & kWrite) != perms::none)
            std::filesystem::permissions(dated / name, kWrite, std::filesystem::perm_options::remove, error);
        // The copy is complete here, so an original that cannot be removed is reported and the
        // loop goes on; the method still returns true.
        if (!std::filesystem::remove(folder / name, error) || error) cannotDeleteBox(name);
    }
    return true;
}

// Works in three steps: check that enough records were collected, compute on copies of the two
// tables, then put the results into the reader and save. Each refusal before the save leaves the
// reader's tables untouched.
bool CKelvaneInfieldCalDlg::updateParameterFile() {
    ProbePrmReader* reader = s_->parameterReader();
    // Shows the reason and returns false, so that each failing step can end the method with a
    // single return statement.
    auto refuse = [this](const std::string& why) {
        win32::MessageBoxW(this, win32::FromUtf8("The prm file is not updated: " + why).c_str(), L"TVN Error Message",
                           kErrorFlags);
        return false;
    };
    if (!reader) return refuse("there is no probe parameter file");
    // The result lists live in this dialog only: a dialog reopened on the files of an earlier
    // run has none.
    if (m_verticalResults.size() < InfieldCalculator::kVerticalRecords)
        return refuse("the vertical exercise has not collected its 17 positions");
    // With m_horizontalPart at 0 the horizontal list may be short or empty; it is not tested, and
    // the calculation is told through withHorizontal.
    const bool withHorizontal = m_horizontalPart != 0;
    if (withHorizontal && m_horizontalResults.size() < InfieldCalculator::kHorizontalRecords)
        return refuse("the horizontal exercise has not collected its 5 positions");

    // Copies, because ComputeInfieldUpdate gets them as its working tables and may fail. The
    // reader's own tables are replaced only after it has succeeded.
    prmfile::DoubleTable levelVectors = reader->levelVectors, thirdOrder = reader->thirdOrderCorrection2D;
    std::string why;
    if (!ComputeInfieldUpdate(m_verticalResults, m_horizontalResults, withHorizontal, levelVectors, thirdOrder, why))
        return refuse(why);
    // The backup is requested while the reader still holds the old tables; after the two moves
    // below it would hold the new ones.
    reader->SaveBackupPrmFile();
    const prmfile::DoubleTable oldLevelVectors = reader->levelVectors, oldThirdOrder = reader->thirdOrderCorrection2D;
    reader->levelVectors = std::move(levelVectors);
    reader->thirdOrderCorrection2D = std::move(thirdOrder);
    if (const int code = reader->SavePrmFile()) {
        // What the probe uses stays what the file holds.
        reader->levelVectors = oldLevelVectors;
        reader->thirdOrderCorrection2D = oldThirdOrder;
        return refuse("the file could not be written (error " + std::to_string(code) + ")");
    }
    // Reached only when the save returned 0. After a failed save the old tables are back, so there
    // is nothing for the sampler to read again.
    s_->invalidateProbeParameters();
    return true;
}

}  // namespace TVNSVII
