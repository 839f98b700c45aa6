// The scanner calibration dialog run through the controller against the simulated tracker with
// the line scanner on its KV3: the SMR data of the plane imported, the plane scanned from five
// attitudes through the scan path (task 31, the ring), Process Data, Update PRM; the file written
// holds the simulator's scanner-to-probe transform and is what the scanner's set-up loads.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "ProbeOnSimulator.h"
#include "SimulatedLineClient.h"
#include "SyntheticPlaneLines.h"
#include "TVNSVII/DevController.h"
#include "dialogs/QuarlCalibDlg.h"
#include "mfc/Dialog.h"
#include "scanner/QuarlCalibrationFile.h"
#include "sim/accessories/ScannerHead.h"
#include "tasks/TaskManager.h"
#include "win32/ui.h"

namespace {

namespace scanner = sim::accessories::scanner;
using Dlg = TVNSVII::CQuarlCalibDlg;
// Names the scanner's files as well as the probe, so the fixture, the stale calibration and the
// paths checked at the end must all use the same value.
constexpr int32_t kId = 5032;

// Fills the upper three rows from the simulator's row-major rotation and its translation; the last
// row stays 0 0 0 1 from the identity. This is the truth that the solved transform is compared
// with.
Eigen::Matrix4d SimulatorTransform() {
    const sim::accessories::Rotation r = scanner::ScannerToHeadRotation();
    const sim::accessories::Vec3 t = scanner::ScannerToHeadTranslation();
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = r[size_t(i)];
    for (int i = 0; i < 3; ++i) m(i, 3) = t[size_t(i)];
    return m;
}

// Records the boxes (the default button answers them) and chooses the SMR data file.
class RunUi final : public win32::UiService {
public:
    // Registers itself as the UI service for its lifetime, so it has to exist before the dialog
    // opens and outlive the run.
    RunUi() { win32::SetUiService(this); }
    ~RunUi() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring&, uint32_t flags) override {
        std::lock_guard<std::mutex> guard(mutex_);
        boxes_.push_back(text);
        return win32::DefaultButton(flags);
    }
    // Reads file without the mutex; the test sets it before Run starts the script's thread.
    bool openFile(const win32::OpenFileRequest&, std::filesystem::path& chosen) override {
        chosen = file;
        return true;
    }
    bool playSound(const std::wstring&) override { return true; }
    // Matches the whole text of a box, not a part of it.
    bool saw(const std::wstring& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::find(boxes_.begin(), boxes_.end(), text) != boxes_.end();
    }
    std::string boxes() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string all;
        for (const std::wstring& b : boxes_) all += std::string(b.begin(), b.end()) + " | ";
        return all;
    }
    std::filesystem::path file;

private:
    std::mutex mutex_;
    std::vector<std::wstring> boxes_;
};

class LineScannerCalibrationRun : public simtest::ProbeOnSimulator {
protected:
    LineScannerCalibrationRun() : ProbeOnSimulator(kId) {}
    std::string control(const std::string& line) { return sim_->simulator().accessoryCommand(line); }

    // The dialog on this thread, `script` on its own; the modal loop idles with the UI lock free.
    int Run(const std::function<void(Dlg*)>& script) {
        // Shared by the dialog's thread and the script's thread, hence atomic. Both are locals
        // captured by reference, so the worker must be joined before Run returns.
        std::atomic<Dlg*> shown{nullptr};
        std::atomic<bool> ended{false};
        // Called from the modal loop on the dialog's thread. It publishes the dialog for the
        // script, and returns false once the script has ended, so a script that stops early at a
        // failed assertion does not leave the dialog open.
        mfc::SetModalDriver([&](mfc::CDialog& d) {
            if (auto* dialog = dynamic_cast<Dlg*>(&d)) shown.store(dialog);
            if (ended.load()) return false;
            // Every level of the UI lock is given up during the sleep, as At on the script's
            // thread could not enter otherwise; the same number is taken back afterwards.
            const int levels = mfc::UiLock().releaseAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mfc::UiLock().reacquire(levels);
            return true;
        });
        std::thread worker([&] {
            // If no dialog appears in time the script is skipped, but ended is still set.
            if (tvntest::PollUntil([&] { return shown.load() != nullptr; })) script(shown.load());
            ended.store(true);
        });
        const int result = TVNSVII::CDevController(&device_).openQLCalibDlg();
        ended.store(true);
        worker.join();
        mfc::SetModalDriver(nullptr);
        return result;
    }
    // Runs touch on the dialog under the UI lock. The script's pointer can outlive the dialog, so
    // it is looked up first and not dereferenced when the lookup finds nothing; false then tells
    // the caller that the dialog is gone.
    template <class Touch> static bool At(Dlg* dialog, Touch touch) {
        mfc::UiGuard guard(mfc::UiLock());
        if (mfc::FromHandle(dialog) == nullptr) return false;
        touch(*dialog);
        return true;
    }
    // Polls until holds is true, taking the UI lock afresh for each look. A vanished dialog also
    // ends the wait with true, which saves waiting out the bound, so true alone does not prove the
    // condition; a later At reports the missing dialog.
    template <class Holds> static bool Until(Dlg* dialog, Holds holds, uint32_t boundMs = 60000) {
        return tvntest::PollUntil(
            [&] {
                bool held = false;
                return !At(dialog, [&](Dlg& d) { held = holds(d); }) || held;
            },
            boundMs);
    }
    // True once the given direction is the current one and has at least the wanted number of
    // lines. The tables are shared with the code that fills them, so both values are read under
    // one hold of their mutex.
    static bool DirectionHolds(int direction, int lines) {
        TVNSVII::QuarlCalibTables& t = TVNSVII::QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        return t.directions.current == direction && t.directions.count[direction] >= lines;
    }
};

TEST_F(LineScannerCalibrationRun, TheDialogRecoversTheScannersTransformAndWritesItsFile) {
    std::string error;
    ASSERT_TRUE(scanner::WriteScannerFiles(folder_.path(), kId, &error)) << error;
    const Eigen::Matrix4d truth = SimulatorTransform();
    // Off from the truth by about 1.4 degrees and sqrt(1.5² + 1² + 2²) = 2.7 mm, far beyond the
    // tolerances at the end, so a run that left the file as it was would fail.
    const Eigen::Matrix4d stale = truth * tvntest::RigidMatrix({0.8, -0.6, 1.0}, {1.5, -1.0, 2.0});
    TVNSVII::QuarlCalibrationResult file;
    for (int i = 0; i < 16; ++i) file.matrix[i] = stale(i / 4, i % 4);
    // Written before the connection and setModel, so the scanner's set-up starts from the stale
    // transform.
    ASSERT_TRUE(TVNSVII::writeQuarlCalibration(folder_.path(), kId, file));

    const TVNSVII::TaskCompletionRecord r = Connect(tvntest::addresses::kLineScannerCalibrationRun, TVNSVII::TVN_QUARL);
    ASSERT_EQ(r.success, 1) << r.result;
    ASSERT_EQ(device_.setModel(TVNSVII::TVN_QUARL), 0);
    ASSERT_NO_FATAL_FAILURE(TrackTheProbe());
    simtest::SimulatedLineClient client([this](const std::string& line) { return control(line); });
    TVNSVII::CTaskManager& tasks = TVNSVII::CTVNSVIIDeviceTestPeer::taskManager(device_);
    tasks.attachQuarlClient(&client);

    // The plane 260 mm below the reflector, its SMR data as a file to import.
    const sim::accessories::Vec3 reflector = sim::accessories::TrackerPosition(state().reflector);
    const double height = reflector[2] - 260.0;
    ASSERT_EQ(control("scene plane " + std::to_string(reflector[0]) + " " + std::to_string(reflector[1]) + " " +
                      std::to_string(height) + " 0 0 1"),
              "ok");
    RunUi ui;
    ui.file = folder_.path() / "plane-smr.txt";
    {
        // The inner scope closes the stream, so the points are on disk before the dialog imports
        // them.
        std::ofstream smr(ui.file);
        smr.precision(15);
        smr << "0  9\n";
        // A 3 by 3 grid with 100 mm spacing around the reflector: i = 0 gives offsets (-100,
        // -100), i = 4 gives (0, 0) and i = 8 gives (100, 100).
        for (int i = 0; i < 9; ++i)
            smr << reflector[0] + 100.0 * (i % 3 - 1) << "   " << reflector[1] + 100.0 * (i / 3 - 1) << "   " << height << "\n";
    }
    // An imported run writes into the output folder of the last one; here this case's.
    std::filesystem::create_directory(folder_.path() / "QLCAL_run");
    {
        TVNSVII::QuarlCalibTables& t = TVNSVII::QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        t.prefix = (folder_.path() / "QLCAL_run").string() + "/";
    }

    // A line on a known plane gives two conditions, one for its direction and one for its
    // distance, and holding still repeats them. One attitude therefore cannot fix the six unknowns
    // of the transform; five give up to ten.
    const double attitudes[5][3] = {{0, 0, 0}, {25, 0, 0}, {-25, 0, 0}, {0, 0, 25}, {0, 0, -25}};
    // A failed assertion in here leaves the script only, not the test; Run then closes the dialog
    // and the checks below still execute.
    const int result = Run([&](Dlg* dialog) {
        ASSERT_TRUE(At(dialog, [](Dlg& d) { d.UserClick(Dlg::kImportFile); }));
        ASSERT_TRUE(Until(dialog, [](Dlg& d) { return d.Control(Dlg::kStartScan).enabled; }));
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            // The probe turned with the button up, then scanning held still at its attitude.
            ASSERT_EQ(probe("button release"), "ok");
            // Waits for the running scan to end before the probe turns, so that no line of the old
            // direction is taken during the move.
            ASSERT_TRUE(tvntest::PollUntil([&] { return !device_.isScanning(); }));
            ASSERT_EQ(probe("attitude " + std::to_string(attitudes[k][0]) + " " + std::to_string(attitudes[k][1]) + " " +
                            std::to_string(attitudes[k][2])),
                      "ok");
            ASSERT_NO_FATAL_FAILURE(PassControllerTime(500));
            ASSERT_EQ(probe("button press"), "ok");
            ASSERT_TRUE(At(dialog, [](Dlg& d) { d.UserClick(Dlg::kStartScan); }));
            // Each Start Scan is expected to open the next direction, so round k waits for
            // direction k; the five rounds collect at least 800 lines.
            ASSERT_TRUE(tvntest::PollUntil([&] { return DirectionHolds(k, 160); }, 90000))
                << "lines " << client.lines.load() << " task " << device_.getCurrentTask();
        }
        ASSERT_EQ(probe("button release"), "ok");
        ASSERT_TRUE(At(dialog, [](Dlg& d) { d.UserClick(Dlg::kStopScan); }));
        ASSERT_TRUE(At(dialog, [](Dlg& d) { d.UserClick(Dlg::kProcessData); }));
        // Waits for both signs of work to clear, the processing state and the process timer,
        // before looking for the result box.
        ASSERT_TRUE(Until(dialog, [](Dlg& d) { return !d.processing() && !d.HasTimer(Dlg::kProcessTimer); }, 120000));
        ASSERT_TRUE(ui.saw(L"You can successfully apply the new calibration result.")) << ui.boxes();
        // Comes last, after the success box, because it is the step that puts the solved transform
        // into the file read below.
        ASSERT_TRUE(At(dialog, [](Dlg& d) { d.UserClick(Dlg::kUpdatePrm); }));
    });
    EXPECT_EQ(result, 0);
    // The task manager was given the address of a local client, so it is detached before that
    // client goes out of scope.
    tasks.attachQuarlClient(nullptr);

    TVNSVII::QuarlCalibration written;
    ASSERT_EQ(TVNSVII::readQuarlCalibration(TVNSVII::quarlCalibrationPath(folder_.path(), kId), written), 0);
    Eigen::Matrix4d solved = Eigen::Matrix4d::Identity();
    // The file holds the upper three rows, 12 values by row; the identity supplies the last row.
    for (int i = 0; i < 12; ++i) solved(i / 4, i % 4) = written.scannerToProbe[size_t(i)];
    EXPECT_LT(tvntest::DistanceBetween(solved, truth), 0.05);
    EXPECT_LT(tvntest::AngleBetween(solved, truth), 0.01);
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / (std::to_string(kId) + "-Quarl-BackUp.txt")));

    // The scanner's set-up loads it: the scan places its lines with it.
    ASSERT_EQ(device_.setModel(TVNSVII::TVN_QUARL), 0);
    double loaded[16];
    // Compared with the solved matrix rather than the truth, as this checks the loading and not
    // the accuracy.
    tasks.getQuarlCalibMatrix(loaded);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(loaded[i], solved(i / 4, i % 4), 1e-5) << i;
}

}  // namespace
