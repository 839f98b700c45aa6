/*
 * Drives the calibration from SMR capture to the written result file, with one timer for each
 * waiting step. The SMR timer collects points until the plane is captured, then onStartScan starts
 * the line worker and the prompt timer guides the user through the directions; onProcessData ends
 * the worker, starts the solve and polls it until showResult. Points, matrix and files live in
 * model_, while the direction counts and spreads sit in QuarlTables() and are read under its
 * mutex. planePhase_, promptStep_ and processing_ record how far the user has come, and updatePrm
 * uses processing_ to choose between leaving and saving.
 */
#include "dialogs/QuarlCalibDlg.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "TVNSVII/TVNSVIIDevice.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "device/ErrorMessages.h"
#include "mfc/Kits.h"
#include "scanner/QuarlCalibrationFile.h"
#include "win32/clock.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr const wchar_t* kCaption = L"Quarl Calibration";
constexpr const char* kDirectionText = "Scan the surface as shown in the below picture: Direction ";
constexpr int kPromptPoints = 15;
constexpr int kHiddenStart = 7034, kHiddenStop = 7063, kHiddenLoad = 7065;
// Upper limit for the standard deviation on each axis while the SMR is held still, in the units of
// the measured points.
constexpr double kStableSpread = 2.0;
// The SMR must be farther than this from the origin of the measured coordinates before a still SMR
// counts as being on the surface.
constexpr double kSurfaceDistance = 300.0;
constexpr uint32_t kRefreshMs = 300;
constexpr uint32_t kApproachQuietMs = 2000;
constexpr int kCompleteLines = 150;  // a direction with more is shown complete
constexpr mfc::Rect kTemplate{0, 0, 390, 420};
constexpr uint32_t kTrackMode = 2;
constexpr uint32_t kSphereSmrSamples = 3;
constexpr int kSphereSmrKind = 1;
constexpr uint32_t kSphereSmrWaitMs = 4000;
constexpr uint32_t kSphereSmrLimitMs = 10000;
constexpr uint32_t kSphereSmrPollMs = 100;

const mfc::TemplateControl kControls[] = {
    {CQuarlCalibDlg::kTopLabel, mfc::ControlKind::Static, "", 7, 15, 376, 23, 0},
    {CQuarlCalibDlg::kPicture, mfc::ControlKind::Picture, "", 7, 42, 233, 228, 0},
    {CQuarlCalibDlg::kProgress, mfc::ControlKind::Progress, "", 250, 42, 133, 10, 0},
    {CQuarlCalibDlg::kMeasureSmr, mfc::ControlKind::Button, "Measure SMR", 250, 60, 133, 25, 7109},
    {CQuarlCalibDlg::kImportFile, mfc::ControlKind::Button, "Import File", 250, 90, 133, 25, 7108},
    {CQuarlCalibDlg::kStartScan, mfc::ControlKind::Button, "Start Scan", 250, 120, 133, 25, 0},
    {CQuarlCalibDlg::kStopScan, mfc::ControlKind::Button, "Stop Scan", 250, 150, 133, 25, 0},
    {CQuarlCalibDlg::kProcessData, mfc::ControlKind::Button, "Process Data", 250, 180, 133, 25, 0},
    {CQuarlCalibDlg::kMeasureSphere, mfc::ControlKind::Button, "Measure Sphere", 250, 210, 133, 25, 0},
    {CQuarlCalibDlg::kSphereCheck, mfc::ControlKind::CheckBox, "Measure Sphere", 374, 245, 9, 10, 0},
    {kHiddenStart, mfc::ControlKind::Button, "Start Scan", 250, 245, 40, 14, 0},
    {kHiddenStop, mfc::ControlKind::Button, "Stop Scan", 292, 245, 40, 14, 0},
    {kHiddenLoad, mfc::ControlKind::Button, "Load from file", 334, 245, 38, 14, 0},
    {CQuarlCalibDlg::kBottomLabel, mfc::ControlKind::Static, "", 7, 333, 376, 43, 0},
    {CQuarlCalibDlg::kUpdatePrm, mfc::ControlKind::Button, "Update PRM", 250, 385, 65, 25, 7009},
    {CQuarlCalibDlg::kCancel, mfc::ControlKind::Button, "Cancel", 318, 385, 65, 25, 0},
};

// Text beyond 511 characters is cut. The values go to a C variadic function, so strings must be
// passed as c_str().
std::string Printf(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A failed query becomes -1, which callers test with id < 0 or id >= 0 before using a calibration
// file.
int AccessoryId(QuarlCalibServices& services) {
    int id = 0;
    return services.getAccID(id) == 0 ? id : -1;
}

}  // namespace

CQuarlCalibDlg::CQuarlCalibDlg(CTVNSVIIDevice* device, mfc::CWnd* parent)
    : CQuarlCalibDlg(DeviceQuarlCalibServices(device), parent) {}

CQuarlCalibDlg::CQuarlCalibDlg(std::unique_ptr<QuarlCalibServices> services, mfc::CWnd* parent)
    : mfc::CDialog(kTemplateId, parent), model_(std::move(services)) {
    caption_ = "Quarl Calibration";
    layOut();
    SetIcon(mfc::kIconId);
    OnCommand(kMeasureSmr, mfc::BN_CLICKED, [this] { onMeasureSmr(); });
    OnCommand(kStartScan, mfc::BN_CLICKED, [this] { onStartScan(); });
    OnCommand(kStopScan, mfc::BN_CLICKED, [this] { onStopScan(); });
    OnCommand(kImportFile, mfc::BN_CLICKED, [this] { onImportFile(); });
    OnCommand(kProcessData, mfc::BN_CLICKED, [this] { onProcessData(); });
    OnCommand(kMeasureSphere, mfc::BN_CLICKED, [this] { MeasureSphereSmr(); });
    OnCommand(kUpdatePrm, mfc::BN_CLICKED, [this] { updatePrm(); });
}

CQuarlCalibDlg::~CQuarlCalibDlg() {
    model_.stopWorker();  // no line message after the window has gone
    DestroyWindow();
}

void CQuarlCalibDlg::layOut() {
    rect_ = mfc::DluToPixels(kTemplate);
    mfc::PlaceControls(*this, kControls);
    // These four are placed but not shown; kSphereCheck is still set by planeCaptureComplete.
    for (const int id : {kSphereCheck, kHiddenStart, kHiddenStop, kHiddenLoad}) Control(id).visible = false;
    Control(kPicture).pictureId = kDataPicture;
}

void CQuarlCalibDlg::SetPrmFolder(const wchar_t* folder) {
    model_.setPrmFolder(folder ? std::filesystem::path(win32::ToUtf8(folder)) : std::filesystem::path());
}

// The lock covers just the style fields and is released at the end of the inner block, before
// SetDlgItemText runs.
void CQuarlCalibDlg::label(int id, const std::string& text, mfc::COLORREF highlight, int points) {
    {
        mfc::UiGuard guard(mfc::UiLock());
        mfc::LabelStyle& s = Control(id).label;
        s.relief = mfc::LabelStyle::Relief::Raised;
        s.highlight = highlight;
        s.face = "Courier";
        s.points = points;
        s.weight = 700;
    }
    SetDlgItemText(id, text);
}

void CQuarlCalibDlg::setPromptTexts(const std::string& top, const std::string& bottom) {
    label(kTopLabel, top, kGreen, kPromptPoints);
    label(kBottomLabel, bottom, kBlue, kPromptPoints);
}

void CQuarlCalibDlg::picture(int id) {
    mfc::UiGuard guard(mfc::UiLock());
    Control(kPicture).pictureId = id;
    changed();
}

// Ids in neither list keep their state. The off list is applied last, so an id in both would end
// up disabled.
void CQuarlCalibDlg::enable(std::initializer_list<int> on, std::initializer_list<int> off) {
    for (const int id : on) EnableControl(id, true);
    for (const int id : off) EnableControl(id, false);
}

// The button goes off together with the matrix, so that Update PRM is not offered for a result
// that has been cleared.
void CQuarlCalibDlg::resetMatrix() {
    model_.resetMatrix();
    EnableControl(kUpdatePrm, false);
}

bool CQuarlCalibDlg::OnInitDialog() {
    SetIcon(mfc::kIconId);
    model_.smrSets().clear();
    model_.resetMatrix();
    const int id = AccessoryId(*model_.services());
    // Without an accessory id no file can be chosen, and the dialog opens with the matrix as just
    // reset.
    if (id >= 0) model_.readCalibrationFile(id);
    processing_ = false;
    label(kTopLabel, "Take SMR measurement first...", kGreen, kPromptPoints);
    enable({kMeasureSmr, kImportFile}, {kStartScan, kStopScan, kProcessData, kUpdatePrm});
    return true;
}

// SMR capture.

void CQuarlCalibDlg::onMeasureSmr() {
    SetDlgItemText(kTopLabel, "");
    model_.smrSets().count[0] = 0;
    picture(kSmrPicture);
    enable({kImportFile}, {kMeasureSmr, kStartScan, kStopScan, kProcessData});
    QuarlCalibServices& s = *model_.services();
    if (const int code = s.startDynaDisMeasure(50.0f)) s.DisplayTVNErrorMessage(code);
    // False means the approach phase: points are used only to detect that the SMR has come to rest
    // on the surface, not to describe the plane.
    planePhase_ = false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    model_.createOutputFolder(local);
    // Starts the quiet time from now; otherwise the first tick without a point would measure it
    // from an older point or from 0.
    lastPointTime_ = win32::GetTickCount();
    SetTimer(kSmrTimer, kSmrPeriodMs);
    resetMatrix();
    // With 0 the icons all show "not started" and promptStep_ is not advanced.
    DrawDirectionIcons(0);
}

// Handles one poll of the tracker. A new point is stored and, in the approach phase, tested for
// rest; in the plane phase it counts towards kPlanePointTarget. Without a new point, either the
// beam is reported lost or the time since the last point runs a countdown that can also start the
// plane phase.
void CQuarlCalibDlg::onSmrTick() {
    QuarlCalibServices& s = *model_.services();
    SmrPointSets& sets = model_.smrSets();
    const uint32_t now = win32::GetTickCount();
    D_VECTOR3 point;
    if (s.getMeasurement(point)) {
        const float p[3] = {float(point.x), float(point.y), float(point.z)};
        model_.setSmrPosition(p);
        sets.append(0, p);
        lastPointTime_ = now;
        const int n = sets.count[0];
        if (!planePhase_) {
            if (n >= kApproachPoints) {
                double mean[3] = {}, square[3] = {};
                // Only the latest ten points are tested, so the window slides with each new point
                // and earlier movement drops out.
                for (int i = n - kApproachPoints; i < n; ++i)
                    for (int a = 0; a < 3; ++a) {
                        const double v = sets.points[0][i][a];
                        mean[a] += v;
                        square[a] += v * v;
                    }
                bool stable = true;
                for (int a = 0; a < 3; ++a) {
                    mean[a] /= kApproachPoints;
                    // Mean of the squares minus square of the mean. Five readings of 10 and five
                    // of 14 give 148 - 144 = 4, a deviation of 2.0, which is not below the limit
                    // and so not stable. Rounding can push the difference slightly below 0, hence
                    // the clamp before the square root.
                    const double variance = square[a] / kApproachPoints - mean[a] * mean[a];
                    stable = stable && std::sqrt(std::max(variance, 0.0)) < kStableSpread;
                }
                const double distance = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
                if (stable && distance > kSurfaceDistance) {
                    startPlaneSmrCapture();
                } else {
                    setPromptTexts("Please move SMR to scanning surface", Printf("Moving distance = %f", distance));
                }
            }
        } else {
            setPromptTexts("Taking SMR measurement",
                           Printf("Measured Point :%d\r\nX:%-12.3f\tY:%-12.3f\tZ:%-12.3f", n, p[0], p[1], p[2]));
        }
        // The timer period is 1 ms, so the picture and the sound are held to one refresh per 300
        // ms or so instead of one per point.
        if (win32::TickDiff(now, lastRefresh_) > kRefreshMs) {
            lastRefresh_ = now;
            picture(kSmrPicture);
            if (planePhase_) win32::PlayTvnSound(L"MeasureDone");
        }
        // The count is read again instead of using n, because startPlaneSmrCapture may have just
        // set it to 0. If the SMR came to rest after 250 approach points, n would still be 250 and
        // would end the plane capture before it had a single point.
        if (planePhase_ && sets.count[0] >= kPlanePointTarget) planeCaptureComplete();
        return;
    }
    REALTIME_INFO record{};
    s.getRTData(record);
    if (record.laserDistanceError) {
        // A lost beam restarts the countdown, so the time without a beam is not taken for a still
        // SMR.
        lastPointTime_ = now;
        setPromptTexts("Laser beam is lost. Lock on to the SMR and move to the target", "Lock on to the SMR");
        return;
    }
    if (sets.count[0] < kApproachPoints) {
        setPromptTexts("Please move the SMR.", "Please move the SMR.");
        return;
    }
    // The countdown runs downwards as the quiet time grows: 700 ms shows "Ready 3!", 1200 ms
    // "Ready 2!", 1500 ms or more "Ready 1!". Past 2000 ms the plane phase starts, and the
    // planePhase_ test keeps it from being started again.
    const uint32_t quiet = win32::TickDiff(now, lastPointTime_);
    const char* const top = "If SMR is on scanning surface, please keep it stable!";
    if (quiet >= 1500) setPromptTexts(top, "Ready 1!");
    else if (quiet > 1000) setPromptTexts(top, "Ready 2!");
    else if (quiet > 500) setPromptTexts(top, "Ready 3!");
    if (quiet > kApproachQuietMs && !planePhase_) startPlaneSmrCapture();
}

// Switches from approach to plane capture. The approach points are dropped so that they do not mix
// with the plane, and the running measurement is stopped before it is started again with 2.5 in
// place of 50.
void CQuarlCalibDlg::startPlaneSmrCapture() {
    planePhase_ = true;
    model_.smrSets().count[0] = 0;
    setPromptTexts("Please use SMR scan the plane.", "");
    win32::PlayTvnSound(L"Alarmshort");
    QuarlCalibServices& s = *model_.services();
    s.stopMeasure();
    s.startDynaDisMeasure(2.5f);
}

// Ends the SMR step. The plane data is written before scanning starts because the solve reads it
// from the file. onStartScan then sets the buttons, the top label and the picture once more, so
// its values are the ones that stay.
void CQuarlCalibDlg::planeCaptureComplete() {
    CheckDlgButton(kSphereCheck, 1);
    enable({kMeasureSmr, kImportFile}, {kStartScan, kStopScan});
    model_.writePlaneSmrData();
    SetDlgItemText(kTopLabel, "Scan in all five directions as shown below in images");
    picture(kDirectionPictures[0]);
    win32::PlayTvnSound(L"Alarm");
    KillTimer(kSmrTimer);
    onStartScan();
}

void CQuarlCalibDlg::onImportFile() {
    SmrPointSets& sets = model_.smrSets();
    // Emptied before a file is chosen, so after a cancel or a failed load no earlier points are
    // left and the SMR step has to be repeated.
    sets.clear();
    const win32::OpenFileRequest request{L"Open File To Load SMR Data",
                                         L"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", L"txt"};
    std::filesystem::path chosen;
    const bool picked = win32::GetOpenFileName(request, chosen);
    if (picked && chosen.extension() != ".txt") {
        win32::MessageBoxW(nullptr, L"File type mismatch!", L"TVN Error Message",
                           win32::MB_ICONWARNING | win32::MB_TOPMOST);
        return;
    }
    if (!picked || !LoadSmrDataFile(chosen, sets)) {
        SetDlgItemText(kTopLabel, "File could not be loaded. Take SMR measurement first.");
        return;
    }
    // The solve reads the plane from the run's SMR data file: the loaded sets become it.
    model_.writePlaneSmrData();
    SetDlgItemText(kTopLabel, "SMR measurements are loaded. Start scanning with the scanner.");
    enable({kMeasureSmr, kStartScan, kImportFile}, {kStopScan, kProcessData});
}

// Scanning.

void CQuarlCalibDlg::onStartScan() {
    // Process Data is available from the start of the scan; onProcessData itself turns the user
    // back while there are too few lines.
    enable({kStopScan, kProcessData}, {kMeasureSmr, kStartScan, kImportFile});
    label(kTopLabel, std::string(kDirectionText) + "1", kGreen, kPromptPoints);
    label(kBottomLabel, "Captured lines: ", kBlue, 20);
    picture(kDirectionPictures[0]);
    QuarlCalibServices& s = *model_.services();
    s.stopMeasure();
    KillTimer(kSmrTimer);
    promptStep_ = 0;
    ClearPaintedBitmaps();
    Invalidate();
    planePhase_ = false;
    // A running worker is kept and the device is only put back into the scan task if it has left
    // it; a second worker is not started.
    if (!model_.running()) StartScanWorker();
    else if (s.getCurrentTask() != TASK_QL_SCAN) s.QLScan();
    SetTimer(kPromptTimer, kPromptPeriodMs);
}

void CQuarlCalibDlg::StartScanWorker() {
    // The callback only posts the count; the label is changed later in OnMessage, on the dialog's
    // side.
    model_.startWorker([this](int lines) { PostMessage(kLinesMessage, mfc::WPARAM(lines)); });
}

// Does nothing more when there was no worker to stop, so repeated calls are harmless. Otherwise
// processing_ goes true here and stays so until showResult or OnInitDialog clears it; meanwhile
// updatePrm asks about leaving instead of saving.
void CQuarlCalibDlg::StopScanWorker() {
    if (!model_.stopWorker()) return;
    processing_ = true;
    model_.services()->stopMeasure();
    KillTimer(kSmrTimer);
}

void CQuarlCalibDlg::OnMessage(mfc::UINT message, mfc::WPARAM wParam, mfc::LPARAM) {
    if (message == kLinesMessage) label(kBottomLabel, Printf("Captured lines: %d", int(wParam)), kBlue, 24);
}

void CQuarlCalibDlg::onPromptTick() {
    QuarlCalibServices& s = *model_.services();
    REALTIME_INFO record{};
    s.getRTData(record);
    TVN_KV_BUTTON_STATUS button = KV_BUTTON_NONE;
    s.getKVButtonStatus(record, button);
    // The prompt changes only when the probe button is reported as released, so it stays put
    // during a stroke.
    if (button == KV_BUTTON_RELEASED) {
        if (promptStep_ > 9) {
            SetDlgItemText(kTopLabel, "You can stop scanning the surface now. Data is collected.");
            picture(kDataPicture);
        } else {
            // Ten steps cover five directions twice. Step 7 gives 7 % 5 = 2, shown as "Direction
            // 3"; step 5 opens the second round and adds the request to rotate the head.
            const int direction = promptStep_ % 5;
            std::string text = std::string(kDirectionText) + std::to_string(direction + 1);
            if (promptStep_ == 5) text = "Rotate probe head in 180 deg. " + text;
            SetDlgItemText(kTopLabel, text);
            picture(kDirectionPictures[direction]);
        }
    }
    // The decision is made under the mutex but acted on after it is released: DrawDirectionIcons
    // locks the same std::mutex, which must not be locked twice by one thread.
    int advanceTo = -1;
    {
        QuarlCalibTables& t = QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        ScanDirectionTable& d = t.directions;
        // lastDrawn lets a direction advance the prompt once, not on each tick. With current = 2,
        // the 151st line makes advanceTo 3, while 150 lines are not yet enough.
        if (d.current != d.lastDrawn && d.count[d.current] > kCompleteLines) {
            d.lastDrawn = d.current;
            advanceTo = d.current + 1;
        }
    }
    if (advanceTo >= 0) DrawDirectionIcons(advanceTo);
}

// Chooses the icons under the table mutex, then paints after releasing it. A positive n also marks
// a direction as complete in the shared table and moves the prompt on by one step, so a call is
// more than a repaint.
bool CQuarlCalibDlg::DrawDirectionIcons(int n) {
    QuarlCalibTables& t = QuarlTables();
    std::vector<mfc::BitmapPaint> paints;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        const ScanDirectionTable& d = t.directions;
        if (n <= 10) {
            for (int i = 0; i < 5; ++i) {
                // For n = 3 and counts 200, 120, 160, the first and third icons are complete, the
                // second is in progress and the last two are not started. From n = 5 on, no icon
                // is "not started".
                const int id = i >= n ? kIconNotStarted[i] : d.count[i] > kCompleteLines ? kIconComplete[i]
                                                                                         : kIconInProgress[i];
                paints.push_back({id, kIconLeft[i], kIconTop, kIconWidth, kIconHeight});
            }
        } else {
            // Past ten directions a scan is a repeat: the icon of the matching earlier direction
            // is repainted alone, and without a match none is.
            const int k = FindMatchingDirection(d, d.current, t.std, t.settings.maxStd);
            if (k >= 0) {
                const int place = k % 5;  // directions 5..9 repeat the icons of 0..4
                const int id = d.count[n - 1] > kCompleteLines ? kIconComplete[place] : kIconInProgress[place];
                paints.push_back({id, kIconLeft[place], kIconTop, kIconWidth, kIconHeight});
            }
        }
        if (n > 0) t.directionComplete = true;
    }
    for (const mfc::BitmapPaint& p : paints) PaintBitmap(p.bitmapId, p.x, p.y, p.width, p.height);
    if (n > 0) ++promptStep_;
    return true;
}

void CQuarlCalibDlg::onStopScan() {
    const int answer = win32::MessageBoxW(
        nullptr,
        L"Click on 'Process Data' button for data processing. Your current data will not be used if you rescan. Do "
        L"you want to stop scanning now?",
        kCaption, win32::MB_YESNO);
    if (answer != win32::IDYES) return;
    enable({kMeasureSmr, kStartScan, kProcessData, kImportFile}, {kStopScan});
    // Called here as well, because StopScanWorker stops the measurement only if a worker was
    // running.
    model_.services()->stopMeasure();
    StopScanWorker();
}

// Processing.

void CQuarlCalibDlg::onProcessData() {
    // Tested before anything is changed, so after the message the user can go on scanning and add
    // lines.
    if (model_.capturedLines() < QuarlCalibModel::kMinimumLines) {
        win32::MessageBoxW(nullptr, L"Number of captured lines are too less to process data", kCaption, win32::MB_OK);
        return;
    }
    KillTimer(kPromptTimer);
    picture(kDataPicture);
    enable({}, {kMeasureSmr, kStartScan, kStopScan, kProcessData, kImportFile});
    // The worker ends first, so that no line goes into a file that is being closed.
    StopScanWorker();
    if (QuarlCalibModel::oneCalibFile()) model_.writeRawDataFiles();
    else model_.switchRawDataFile(false);
    // Comes after the raw data has been dealt with; from here on the process timer watches for the
    // end of the solve.
    model_.startCalibration();
    SetTimer(kProcessTimer, kProcessPeriodMs);
}

void CQuarlCalibDlg::onProcessTick() {
    {
        mfc::UiGuard guard(mfc::UiLock());
        mfc::LabelStyle& s = Control(kTopLabel).label;
        s.points = 16;
        s.weight = 700;
        s.relief = mfc::LabelStyle::Relief::Raised;
        s.highlight = blink_ ? kGreen : kBlue;
    }
    blink_ = !blink_;
    const int progress = model_.services()->calibrationProgress();
    // The result only once the solve has ended: its flag and matrix are written by then.
    if (!model_.calibrationEnded(0)) {
        SetDlgItemText(kTopLabel, Printf("Please wait!!! Data processeing: %d%%", progress));
        return;
    }
    showResult();
}

void CQuarlCalibDlg::showResult() {
    QuarlCalibServices& s = *model_.services();
    int result = s.calibrationResult();
    processing_ = false;
    enable({kMeasureSmr, kStartScan, kImportFile}, {kStopScan});
    KillTimer(kProcessTimer);
    std::array<double, 10> std{};
    QuarlCalSettings settings;
    {
        QuarlCalibTables& t = QuarlTables();
        std::lock_guard<std::mutex> guard(t.mutex);
        std = t.std;
        settings = t.settings;
    }
    const std::string message =
        settings.outputStd
            ? Printf("Data processing is complete!\nSTD = %.3f, %.3f, %.3f, %.3f, %.3f", std[0], std[1], std[2], std[3], std[4])
            : std::string("Data processing is complete! ");
    // An unsuccessful solve overrides the result code with "redo". Directions whose spread is
    // above maxStd get the in-progress icon again, which shows the user where the data was poor.
    if (!model_.solverSucceeded()) {
        win32::PlayTvnSound(L"Alarmshort");
        for (int i = 0; i < 5; ++i)
            if (std[i] > settings.maxStd) PaintBitmap(kIconInProgress[i], kIconLeft[i], kIconTop, kIconWidth, kIconHeight);
        result = QUARL_CALIB_REDO;
    } else {
        win32::PlayTvnSound(L"MeasureDone");
    }
    switch (result) {
    case QUARL_CALIB_APPLY:
        EnableControl(kUpdatePrm, true);
        win32::MessageBoxW(nullptr, L"You can successfully apply the new calibration result.", kCaption, win32::MB_OK);
        break;
    case QUARL_CALIB_KEEP:
        EnableControl(kUpdatePrm, true);
        win32::MessageBoxW(nullptr, L"You can keep the existing calibration.", kCaption, win32::MB_OK);
        break;
    case QUARL_CALIB_REDO:
        EnableControl(kUpdatePrm, false);
        win32::MessageBoxW(nullptr, L"You need to redo the Quarl calibration.", kCaption, win32::MB_OK);
        break;
    case QUARL_CALIB_NO_DATA:
    case QUARL_CALIB_DEGENERATE:
    case QUARL_CALIB_NOT_CONVERGED:
        EnableControl(kUpdatePrm, false);
        win32::MessageBoxW(nullptr, win32::FromUtf8(Printf("Quarl calibration failed. Error code is %d.", result)).c_str(),
                           kCaption, win32::MB_OK);
        break;
    default: EnableControl(kUpdatePrm, true); break;
    }
    SetDlgItemText(kTopLabel, message);
}

void CQuarlCalibDlg::OnTimer(int id) {
    switch (id) {
    case kSmrTimer: onSmrTick(); break;
    case kProcessTimer: onProcessTick(); break;
    case kPromptTimer: onPromptTick(); break;
    default: break;
    }
}

// Writing the file and leaving.

bool CQuarlCalibDlg::updatePrm() {
    QuarlCalibServices& s = *model_.services();
    // Leaving during processing saves nothing. The timers are killed first, so that no further
    // tick starts work or shows a result while the worker and the solve are being ended.
    if (processing_) {
        if (win32::MessageBoxW(nullptr, L"Data processing is going on. Do you want to exit?", kCaption,
                               win32::MB_YESNO) != win32::IDYES)
            return false;
        for (const int timer : {kSmrTimer, kProcessTimer, kPromptTimer}) KillTimer(timer);
        model_.stopWorker();
        s.cancelCalibration();  // the destructor joins the solve
        mfc::CDialog::OnOK();
        return true;
    }
    // A file is written only after a successful solve with the "apply" result and a yes from the
    // user; otherwise false is returned and this method leaves the dialog open.
    if (!model_.solverSucceeded() || s.calibrationResult() != QUARL_CALIB_APPLY) return false;
    if (win32::MessageBoxW(nullptr, L"Do you want to update the Scanner PRM file with newly calibrated data?", kCaption,
                           win32::MB_YESNO) != win32::IDYES)
        return false;
    const int id = AccessoryId(s);
    const std::filesystem::path file = model_.calibrationFile(id);
    QuarlCalibrationResult result;
    // The file receives the 4 x 4 matrix as 16 values, the last SMR position as the sphere centre,
    // and error values 0, 1 and 2 in that order.
    std::copy(model_.matrix(), model_.matrix() + 16, result.matrix);
    std::copy(model_.smrPosition(), model_.smrPosition() + 3, result.sphereCentre);
    result.error = model_.errorValue(0);
    result.error2Pass = float(model_.errorValue(1));
    result.errorFinalCheck = float(model_.errorValue(2));
    // A missing accessory id is treated like a failed write, and the message shows the path that
    // was meant.
    if (id < 0 || !writeQuarlCalibration(model_.prmFolder(), id, result)) {
        win32::MessageBoxW(nullptr, win32::FromUtf8(file.string()).c_str(), L"Failed to save calibration", win32::MB_OK);
    } else {
        // Built for the message only; for id 12 the name is "12-Quarl-BackUp.txt".
        const std::filesystem::path backup = model_.prmFolder() / (std::to_string(id) + "-Quarl-BackUp.txt");
        const std::string text = "%s is updated. Please copy it to parameter folder.Your previous Quarlex parameter "
                                 "file has been saved to %s.";
        win32::MessageBoxW(nullptr,
                           win32::FromUtf8(Printf(text.c_str(), file.string().c_str(), backup.string().c_str())).c_str(),
                           kCaption, win32::MB_OK);
    }
    mfc::CDialog::OnOK();
    return true;
}

void CQuarlCalibDlg::OnCancel() {
    // Cancel goes through the same questions first, so a finished result is offered for saving
    // before the dialog closes.
    updatePrm();
    mfc::CDialog::OnCancel();
}

void CQuarlCalibDlg::OnDestroy() { StopScanWorker(); }

// The sphere check.

bool CQuarlCalibDlg::MeasureSphereSmr() {
    QuarlCalibServices& s = *model_.services();
    model_.stopWorker();
    REALTIME_INFO record{};
    int code = s.getRTData(record);
    if (code == TVN_OK) {
        // The first condition that holds decides the message: a tracked probe comes before a wrong
        // mode, and that before a distance error.
        if (s.isProbeTracked(record)) code = TVN_ERR_BEAM_NOT_ON_SMR;
        else if (record.operationMode != kTrackMode) code = TVN_ERR_NOT_IN_TRACK_MODE;
        else if (record.laserDistanceError) code = TVN_ERR_NEST_READING;
    }
    if (code != TVN_OK) {
        s.DisplayTVNErrorMessage(code);
        return false;
    }
    win32::MessageBoxW(nullptr, StringTableText(TVN_ERR_PLACE_SMR_AT_SCANNER_CALIBRATION), kCaption,
                       win32::MB_OK);
    if ((code = s.startSigmaMeasure(kSphereSmrSamples, kSphereSmrKind)) != TVN_OK) {
        s.DisplayTVNErrorMessage(code);
        return false;
    }
    s.TrackerCommandTrigger();
    win32::Sleep(kSphereSmrWaitMs);
    // "Not finished" and "no data yet" are waited out, within a bound.
    D_VECTOR3 position;
    bool done = false;
    // The limit is counted from here, after the fixed 4 s wait, so a measurement that never
    // finishes takes about 14 s in all.
    const uint32_t start = win32::GetTickCount();
    for (;;) {
        code = s.getSigmaMeasurement(position, done);
        // Any other code ends the loop, success included. TVN_OK with done still false is
        // therefore not retried and ends in the "Failed to measure" message.
        if (code != TVN_ERR_SINGLE_POINT_NOT_FINISHED && code != TVN_ERR_SINGLE_POINT_NO_DATA) break;
        if (win32::TickDiff(win32::GetTickCount(), start) > kSphereSmrLimitMs) break;
        win32::Sleep(kSphereSmrPollMs);
    }
    // The two waiting codes are left out here: after a timeout they lead to the plain failure
    // message below, not to a device error.
    if (code != TVN_OK && code != TVN_ERR_SINGLE_POINT_NOT_FINISHED && code != TVN_ERR_SINGLE_POINT_NO_DATA) {
        s.DisplayTVNErrorMessage(code);
        return false;
    }
    if (code == TVN_OK && done) {
        const float p[3] = {float(position.x), float(position.y), float(position.z)};
        model_.setSmrPosition(p);
        // Opened for appending, so earlier measurements in the same file stay; if it cannot be
        // opened, the position is still used and just not logged.
        if (std::FILE* info = std::fopen(model_.outputFile("Sphere_Info_Output.txt").c_str(), "a")) {
            std::fprintf(info, "SMR %15.10g%15.10g%15.10g\n", p[0], p[1], p[2]);
            std::fclose(info);
        }
        Invalidate();
        s.resetSigmaEvent();
        win32::MessageBoxW(nullptr, StringTableText(TVN_ERR_PLACE_SPHERE_AT_SCANNER_CALIBRATION), kCaption,
                           win32::MB_OK);
    } else {
        win32::MessageBoxW(nullptr, L"Failed to measure SMR position", kCaption, win32::MB_OK);
    }
    // Both branches above arrive here, so a return of true means that the scan was run, not that a
    // new SMR position was measured.
    model_.setRunning(true);
    model_.runSphereScan();
    return true;
}

}  // namespace TVNSVII
