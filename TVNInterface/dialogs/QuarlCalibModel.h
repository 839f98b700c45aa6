#pragma once
// The data side of the scanner calibration dialog: the SMR point sets, the calibration matrix,
// the line worker that takes the scanner's lines while the surface is scanned, the raw line files
// and the solver's input records, the final solve and the sphere check. The worker and the solve
// run on threads of their own that are joined, never killed.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/QuarlCalibFiles.h"
#include "dialogs/QuarlCalibServices.h"
#include "dialogs/QuarlCalibTables.h"
#include "win32/thread.h"

namespace TVNSVII {

class QuarlCalibModel {
public:
    static constexpr int kMinimumLines = 100;  // Process Data needs this many, the solve more
    static constexpr int kSphereLines = 200;
    static constexpr int kSphereAccepted = 10;  // the offset needs more accepted lines
    static constexpr double kSphereFar = 10.0;
    static constexpr uint32_t kSphereQuietLimitMs = 60000;  // the sphere scan ends without lines
    static constexpr uint32_t kJoinLimitMs = 5000;
    static constexpr std::size_t kLineStoreLines = 3000;

    // Clears the process-wide tables and reads "CalSettings.txt" from the current folder.
    explicit QuarlCalibModel(std::unique_ptr<QuarlCalibServices> services);
    ~QuarlCalibModel();
    QuarlCalibModel(const QuarlCalibModel&) = delete;
    QuarlCalibModel& operator=(const QuarlCalibModel&) = delete;

    QuarlCalibServices* services() { return services_.get(); }
    void setPrmFolder(const std::filesystem::path& folder) { prmFolder_ = folder; }
    const std::filesystem::path& prmFolder() const { return prmFolder_; }
    std::filesystem::path calibrationFile(int id) const;

    // The existing calibration file's "c=", "Error2Pass=" and "ErrorFinalCheck=" lines.
    void readCalibrationFile(int id);
    void resetMatrix();
    const double* matrix() const { return matrix_; }
    void setMatrix(const double m[16]);
    const float* smrPosition() const { return smr_; }
    void setSmrPosition(const float p[3]) { smr_[0] = p[0], smr_[1] = p[1], smr_[2] = p[2]; }
    double errorValue(int i) const { return errors_[i]; }
    SmrPointSets& smrSets() { return sets_; }
    bool solverSucceeded() const { return success_; }
    static bool oneCalibFile();
    void clearSolverSuccess() { success_ = false; }

    // Output folder and files (their names in the folder of the last CreateOutputFolder).
    void createOutputFolder(const std::tm& local);
    std::string outputFile(const std::string& name) const;
    bool writePlaneSmrData();
    const std::string& planeOutputPath() const { return planeOutput_; }

    // The line worker: begin (scanner scan, files), turns while the run flag is set, end.
    bool startWorker(std::function<void(int lines)> onLines);
    // Clears the run flag and joins the worker; true when a worker had been started.
    bool stopWorker();
    bool workerStarted() const { return workerStarted_; }
    bool running() const { return run_; }
    void setRunning(bool on) { run_ = on; }
    bool workerBegin();
    void workerTurn();
    void workerEnd();
    int capturedLines() const { return captured_; }

    // Closes the open raw file, registers it, and with openNext creates the next one.
    bool switchRawDataFile(bool openNext);
    // Single-file mode: the stored lines, one file per direction.
    bool writeRawDataFiles();

    // The final solve (the calibration thread's body).
    void runCalibration();
    bool startCalibration();
    // Waits up to waitMs for the solve; true when it has ended (or none ran).
    bool calibrationEnded(uint32_t waitMs);

    // The sphere check's scan (the run flag set by the caller) and its offset.
    bool runSphereScan();
    bool computeSphereOffset(const std::vector<const QuarlData*>& lines, const float smr[3], const double& size,
                             float offset[3]);

private:
    void registerFile(const std::string& path, int direction);
    void closeRawFile();
    bool openRawFile();
    void writeLine(const QuarlData& line, int direction);
    void fitAndCount(const QuarlData& line);

    std::unique_ptr<QuarlCalibServices> services_;
    std::filesystem::path prmFolder_ = "C:/Program Files/Tolvane/PRM Files";
    float smr_[3] = {};
    double sphereSize_ = 19.05;
    double matrix_[16] = {};
    double errors_[3] = {1e10, 0.3, 0.4};
    SmrPointSets sets_;
    std::atomic<bool> run_{false};
    std::atomic<bool> success_{false};
    std::atomic<int> captured_{0};
    bool workerStarted_ = false;
    win32::Thread worker_;
    win32::Thread calibration_;
    bool calibrationStarted_ = false;
    std::function<void(int)> onLines_;

    // The worker's files and line store; Process Data takes the lock before it writes them out.
    std::mutex lines_;
    std::string planeOutput_;
    std::FILE* plane_ = nullptr;
    std::FILE* lineFile_ = nullptr;
    std::FILE* raw_ = nullptr;
    std::string rawName_;
    int rawDirection_ = 0;
    int rawNumber_ = 0;
    int lineFileRuns_ = 0;
    std::vector<QuarlData> store_;
    std::vector<int> storeDirections_;
};

}  // namespace TVNSVII
