/*
 * Collects the scanner's lines on a worker thread, sorts them by scan direction and hands the
 * resulting files to the solver on a second thread. A worker turn takes a line from the services,
 * saves it raw, fits it, and writes it with the SMR plane to the plane output file if the
 * direction table accepts it. Closed raw files become solver input records in the process-wide
 * tables, which runCalibration copies. Two locks guard the shared state: lines_ for files and line
 * store, and the tables' mutex. Where both are held, lines_ is taken first.
 */
#include "dialogs/QuarlCalibModel.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "GeometryLib/LeastSqFit.h"
#include "dialogs/QuarlCalibMath.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr const wchar_t* kCaption = L"Quarl Calibration";
constexpr const wchar_t* kErrorCaption = L"TVN Error Message";
constexpr uint32_t kWarningFlags = win32::MB_ICONWARNING | win32::MB_TOPMOST;
constexpr int kFirstRegistered = 151;  // a direction with fewer lines is no solver input
constexpr int kSoundEvery = 10;
constexpr const char* kMeter = "IFM";
constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Takes the pointer by reference and nulls it, so closing twice does no harm.
void Close(std::FILE*& f) {
    if (f) std::fclose(f);
    f = nullptr;
}
}  // namespace

QuarlCalibModel::QuarlCalibModel(std::unique_ptr<QuarlCalibServices> services) : services_(std::move(services)) {
    std::memcpy(matrix_, kIdentity, sizeof matrix_);
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.reset();
    ReadCalSettings("CalSettings.txt", t.settings);
    if (t.settings.oneCalibFile) store_.reserve(kLineStoreLines);
}

// Both threads use this object, so they are told to stop and then awaited without a time limit
// before the files are closed and the members go. The cancel comes before the joins so that a
// running solve does not hold up the destructor for its full length.
QuarlCalibModel::~QuarlCalibModel() {
    run_ = false;
    if (services_) services_->cancelCalibration();
    calibration_.Join(win32::INFINITE);
    worker_.Join(win32::INFINITE);
    std::lock_guard<std::mutex> guard(lines_);
    Close(raw_);
    Close(plane_);
    Close(lineFile_);
}

std::filesystem::path QuarlCalibModel::calibrationFile(int id) const {
    return prmFolder_ / (std::to_string(id) + "-Quarl.txt");
}

void QuarlCalibModel::readCalibrationFile(int id) {
    std::FILE* f = std::fopen(calibrationFile(id).string().c_str(), "r");
    if (!f) return;
    // The 16 leading numbers are read to get past them and are then dropped; matrix_ is not
    // touched. The blank in the format also eats the line end, so that fgets starts at the first
    // text line.
    float current[16];
    for (float& v : current)
        if (std::fscanf(f, "%f ", &v) != 1) break;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        float c[3], v = 0.0f;
        if (std::sscanf(line, "c=%f %f %f", &c[0], &c[1], &c[2]) == 3) setSmrPosition(c);
        else if (std::sscanf(line, "Error2Pass=%f", &v) == 1) errors_[1] = v;
        else if (std::sscanf(line, "ErrorFinalCheck=%f", &v) == 1 && v > 0.0f) errors_[2] = v;
    }
    std::fclose(f);
}

bool QuarlCalibModel::oneCalibFile() {
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.settings.oneCalibFile;
}

void QuarlCalibModel::resetMatrix() {
    std::memcpy(matrix_, kIdentity, sizeof matrix_);
    success_ = false;  // a reset matrix is nothing to write
}

void QuarlCalibModel::setMatrix(const double m[16]) { std::memcpy(matrix_, m, sizeof matrix_); }

// Folder name and prefix change under one lock, so outputFile cannot pick up the prefix halfway
// through a change.
void QuarlCalibModel::createOutputFolder(const std::tm& local) {
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.folderName = OutputFolderName(local);
    t.prefix = CreateOutputFolder(prmFolder_, t.folderName);
}

std::string QuarlCalibModel::outputFile(const std::string& name) const {
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.prefix + name;
}

bool QuarlCalibModel::writePlaneSmrData() {
    // outputFile locks the tables' mutex itself, so it has to be called before the lock below; a
    // std::mutex cannot be taken twice by one thread.
    const std::string name = outputFile("Plane_T_SMR_Data.txt");
    {
        QuarlCalibTables& t = QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        // Restarts the list of line files. Slot 0 now carries the SMR file's path, from which
        // workerBegin and registerFile copy it into their records.
        t.inputs.writeIndex = 0;
        FillSolverInput(t.inputs.lineFiles[0], "", name, "", "");
    }
    return WritePlaneSmrData(name, sets_);
}

// The worker.

bool QuarlCalibModel::startWorker(std::function<void(int)> onLines) {
    if (worker_.Running()) {
        run_ = true;
        return false;
    }
    worker_.Join(0);
    onLines_ = std::move(onLines);
    // Set before the thread starts, because the loop tests the flag right after workerBegin.
    run_ = true;
    workerStarted_ = worker_.Start([this] {
        if (workerBegin())
            while (run_) workerTurn();
        // Runs even when workerBegin failed, so files it may have opened are closed.
        workerEnd();
        run_ = false;  // a later Start Scan starts a worker again
    });
    if (!workerStarted_) run_ = false;
    return workerStarted_;
}

// True tells that a worker had been started, not that it has ended. If it outlasts the join limit,
// workerStarted_ stays true and a later call can wait for it again.
bool QuarlCalibModel::stopWorker() {
    if (!workerStarted_) return false;
    run_ = false;
    worker_.Join(kJoinLimitMs);
    workerStarted_ = worker_.Running();
    return true;
}

bool QuarlCalibModel::workerBegin() {
    if (services_->ADMAutoSet(true) != 0 || services_->QLScan() != 0) return false;
    captured_ = 0;
    QuarlCalibTables& t = QuarlTables();
    bool oneFile, toMemory;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        oneFile = t.settings.oneCalibFile;
        toMemory = t.settings.saveToMemory;
    }
    std::lock_guard<std::mutex> guard(lines_);
    if (oneFile) {
        store_.clear();
        storeDirections_.clear();
    } else {
        // A raw file left open by an earlier run is registered before openRawFile replaces its
        // name and direction.
        if (raw_) {
            const std::string closed = rawName_;
            closeRawFile();
            registerFile(closed, rawDirection_);
        }
        openRawFile();
    }
    if (toMemory) {
        // Numbered per run, so that earlier runs stay solver inputs.
        char name[64];
        std::snprintf(name, sizeof name, "Line_Scan_Output(%02d).dat", lineFileRuns_++);
        const std::string path = outputFile(name);
        {
            std::lock_guard<std::mutex> tables(t.mutex);
            if (t.inputs.writeIndex < SolverInputTable::kLineFiles) {
                data_file_description& r = t.inputs.lineFiles[t.inputs.writeIndex++];
                // Copied out first because r can be slot 0 itself, whose SMR path would otherwise
                // be read while the record is being filled.
                const std::string smr = t.inputs.lineFiles[0].smrFilePath;
                FillSolverInput(r, path, smr, "", "");
            }
        }
        Close(lineFile_);
        lineFile_ = std::fopen(path.c_str(), "wb");
    }
    planeOutput_ = outputFile("Plane_T_Output.txt");
    Close(plane_);
    plane_ = std::fopen(planeOutput_.c_str(), "w");
    // The run goes on without this file: raw lines are still saved, but fitAndCount returns before
    // counting them.
    if (!plane_)
        win32::MessageBoxW(nullptr, L"Calibration output is not opened!", kErrorCaption, kWarningFlags);
    std::lock_guard<std::mutex> tables(t.mutex);
    t.directionComplete = false;
    return true;
}

// The raw file stays open on purpose of its users: switchRawDataFile, the next workerBegin or the
// destructor closes it.
void QuarlCalibModel::workerEnd() {
    std::lock_guard<std::mutex> guard(lines_);
    Close(plane_);
    Close(lineFile_);
}

// Handles at most one line and sleeps in between, so that the loop in startWorker sees a cleared
// run flag soon. The callback runs on the worker thread and gets the total of accepted lines, even
// if this line was not accepted.
void QuarlCalibModel::workerTurn() {
    if (!services_->isScanning()) {
        win32::Sleep(1);
        return;
    }
    auto line = std::make_unique<QuarlData>();
    if (!services_->getNextQuarlData(*line)) {
        win32::Sleep(1);
        return;
    }
    if (line->count > 0) fitAndCount(*line);
    win32::Sleep(10);
    if (onLines_) onLines_(captured_);
}

void QuarlCalibModel::fitAndCount(const QuarlData& line) {
    const uint32_t n = std::min<uint32_t>(line.count, kScanLinePoints);
    QuarlCalibTables& t = QuarlTables();
    int direction;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        // Read before AddScanDirection, which may move on to the next direction below.
        direction = t.directions.current;
    }
    std::lock_guard<std::mutex> guard(lines_);
    // Saved before the fits, so the raw data also holds lines that are rejected further down.
    writeLine(line, direction);
    if (!plane_) return;
    // Row-major pose of the line: the rotation fills the left 3 x 3 block, the translation
    // elements 3, 7 and 11. Its inverse carries the plane of the SMR points into the frame of this
    // pose.
    double pose[16] = {line.rotation[0], line.rotation[1], line.rotation[2], line.translation[0],
                       line.rotation[3], line.rotation[4], line.rotation[5], line.translation[1],
                       line.rotation[6], line.rotation[7], line.rotation[8], line.translation[2],
                       0, 0, 0, 1};
    if (!InvertMatrix4x4(pose)) {
        std::fputs("Transform Matrix Can't be Inversed!\r\n", plane_);
        // A pose without an inverse ends the whole run, whereas a failed fit below just skips the
        // line.
        run_ = false;
        return;
    }
    std::vector<GeometryLib::Point3D> points;
    points.reserve(n);
    for (uint32_t i = 0; i < n; ++i) points.emplace_back(line.points[i][0], line.points[i][1], line.points[i][2]);
    GeometryLib::Point3D p0, p1, normal, centre;
    if (!GeometryLib::LeastSqFit::fitLine(points, p0, p1)) return;
    std::vector<GeometryLib::Point3D> smr;
    for (int i = 0; i < sets_.count[0]; ++i)
        smr.emplace_back(sets_.points[0][i][0], sets_.points[0][i][1], sets_.points[0][i][2]);
    // A plane needs three points; they come from set 0.
    if (smr.size() < 3 || !GeometryLib::LeastSqFit::fitPlane(smr, normal, centre)) return;
    GeometryLib::Point3D u = p1 - p0;
    u.normalize();
    double c[3] = {centre.x, centre.y, centre.z}, v[3] = {normal.x, normal.y, normal.z};
    // The centre is rotated and shifted, the normal rotated without a shift.
    TransformPoints(c, v, pose, 1);
    bool advanced = false, completeBefore;
    bool added, oneFile;
    {
        std::lock_guard<std::mutex> tables(t.mutex);
        added = AddScanDirection(t.directions, GeometryLib::Point3D(v[0], v[1], v[2]), advanced);
        completeBefore = t.directionComplete;
        oneFile = t.settings.oneCalibFile;
    }
    // A line the table turns down gets no number and no entry in the plane file.
    if (!added) return;
    // The line that opened a new direction was stored under the old number. With stored directions
    // 2, 2, 2 and an advance, the last becomes 3, and writeRawDataFiles starts a new file at it.
    if (advanced && oneFile && !storeDirections_.empty()) storeDirections_.back() = direction + 1;
    if (advanced && !oneFile) {
        const std::string closed = rawName_;
        const int closedDirection = rawDirection_;
        closeRawFile();
        // Has to come before openRawFile, which overwrites rawName_ and rawDirection_.
        registerFile(closed, closedDirection);
        openRawFile();
    }
    // Numbering starts at 1, and the three records below share the number, which ties line, end
    // point and plane together.
    const int k = ++captured_;
    std::fprintf(plane_, "Lines      %d    %.10g    %.10g    %.10g    %.10g    %.10g    %.10g\n", k, p0.x, p0.y,
                 p0.z, u.x, u.y, u.z);
    std::fprintf(plane_, "Endpt      %d    %.10g    %.10g    %.10g\n", k, p1.x, p1.y, p1.z);
    std::fprintf(plane_, "Plane      %d    %.10g    %.10g    %.10g    %.10g    %.10g    %.10g\n", k, c[0], c[1],
                 c[2], v[0], v[1], v[2]);
    if (k % kSoundEvery == 0) {
        if (!completeBefore) {
            win32::PlayTvnSound(L"rmTriggered");
        } else {
            win32::PlayTvnSound(L"MeasureDone");
            std::lock_guard<std::mutex> tables(t.mutex);
            t.directionComplete = false;
        }
    }
}

// Raw line files.

void QuarlCalibModel::writeLine(const QuarlData& line, int direction) {
    QuarlCalibTables& t = QuarlTables();
    bool oneFile;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        oneFile = t.settings.oneCalibFile;
    }
    if (oneFile) {
        store_.push_back(line);
        storeDirections_.push_back(direction);
        return;
    }
    std::FILE* f = lineFile_ ? lineFile_ : raw_;
    if (f) std::fwrite(&line, sizeof line, 1, f);
}

// The caller holds lines_. The number goes up after a successful open, so a failed attempt leaves
// it for the next one. The direction current at opening is remembered for the later registration.
bool QuarlCalibModel::openRawFile() {
    char name[64];
    std::snprintf(name, sizeof name, "ScanRawData(%02d).dat", rawNumber_);
    rawName_ = outputFile(name);
    raw_ = std::fopen(rawName_.c_str(), "wb");
    if (!raw_) return false;
    ++rawNumber_;
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    rawDirection_ = t.directions.current;
    return true;
}

void QuarlCalibModel::closeRawFile() { Close(raw_); }

// Enters a closed file in the solver's direction records. For directions up to 9 the line count
// decides: 150 lines are turned away, 151 are enough. A higher direction takes over the record of
// the earlier direction it matches and resets that one's deviation to 0; without a match nothing
// is registered.
void QuarlCalibModel::registerFile(const std::string& path, int d) {
    QuarlCalibTables& t = QuarlTables();
    std::lock_guard<std::mutex> guard(t.mutex);
    const std::string smr = t.inputs.lineFiles[0].smrFilePath;
    int target = d;
    if (d <= 9) {
        if (t.directions.count[d] < kFirstRegistered) return;
    } else {
        target = FindMatchingDirection(t.directions, d, t.std, t.settings.maxStd);
        if (target < 0) return;
        t.std[target] = 0.0;
    }
    FillSolverInput(t.inputs.directions[target], path, smr, DirectionTag(target), kMeter);
}

bool QuarlCalibModel::switchRawDataFile(bool openNext) {
    std::lock_guard<std::mutex> guard(lines_);
    if (raw_) {
        const std::string closed = rawName_;
        closeRawFile();
        registerFile(closed, rawDirection_);
    }
    // The result speaks of opening the next file; whether the closed one was registered does not
    // show in it.
    return !openNext || openRawFile();
}

bool QuarlCalibModel::writeRawDataFiles() {
    std::lock_guard<std::mutex> guard(lines_);
    if (!openRawFile()) return true;
    if (store_.empty()) {
        closeRawFile();
        return true;
    }
    // Cuts the store wherever the direction changes: stored directions 1, 1, 2, 2 give two files,
    // the second beginning at index 2. The stored number is passed to registerFile, because
    // rawDirection_ would hold the table's current direction, not the one of these lines.
    int direction = storeDirections_.front();
    for (std::size_t i = 0; i < store_.size(); ++i) {
        if (storeDirections_[i] != direction) {
            const std::string closed = rawName_;
            closeRawFile();
            registerFile(closed, direction);
            direction = storeDirections_[i];
            if (!openRawFile()) return true;
        }
        std::fwrite(&store_[i], sizeof store_[i], 1, raw_);
    }
    // The last group has no change of direction after it, so it is closed and registered here.
    const std::string closed = rawName_;
    closeRawFile();
    registerFile(closed, direction);
    return true;
}

// The solve.

void QuarlCalibModel::runCalibration() {
    int id = 0;
    services_->getAccID(id);
    double trial[16] = {};
    // Exactly 100 lines are refused; 101 are the least that get through.
    if (captured_ <= kMinimumLines) {
        success_ = false;
        win32::MessageBoxW(nullptr, L"Lines captured are not enough. Unable to complete calibration!", kCaption,
                           win32::MB_OK);
        return;
    }
    QuarlCalibTables& t = QuarlTables();
    // Copied so that the mutex is not held while the solver works, which would block the dialog
    // and outputFile.
    QuarlCalSettings settings;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        settings = t.settings;
    }
    if (settings.initGuess) {
        success_ = services_->calibrate(planeOutput_, id, trial);
        // The first guess replaces the start matrix on success; after a failure the solve below
        // starts from the matrix already set.
        if (success_) setMatrix(trial);
    }
    // The solver works on copies of the tables, so that the dialog's reads never race it.
    std::array<double, 10> std{};
    std::vector<data_file_description> records;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        std = t.std;
        // With a line file per run, the records up to writeIndex are in use; in the other modes
        // the whole direction table is passed.
        if (!settings.oneCalibFile && settings.saveToMemory)
            records.assign(t.inputs.lineFiles.begin(), t.inputs.lineFiles.begin() + t.inputs.writeIndex);
        else
            records.assign(t.inputs.directions.begin(), t.inputs.directions.end());
    }
    // Element 0 hands the permitted deviation to the solver, so the value from the tables is
    // replaced in the copy.
    std[0] = settings.maxStd;
    double m[16];
    std::memcpy(m, matrix_, sizeof m);
    success_ = services_->calibratePro(records.data(), int(records.size()), id, m, std.data());
    // The matrix is taken over whether or not the solve succeeded, so success_ has to be consulted
    // before it is used.
    setMatrix(m);
    std::lock_guard<std::mutex> guard(t.mutex);
    t.std = std;
}

bool QuarlCalibModel::startCalibration() {
    // Waits without limit for an earlier solve, so two never run at once, but the calling thread
    // can block here.
    calibration_.Join(win32::INFINITE);
    calibrationStarted_ = calibration_.Start([this] { runCalibration(); });
    return calibrationStarted_;
}

bool QuarlCalibModel::calibrationEnded(uint32_t waitMs) { return calibration_.Join(waitMs); }

}  // namespace TVNSVII
