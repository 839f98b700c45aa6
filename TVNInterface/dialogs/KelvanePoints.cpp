// The stylus offset calibration dialog's point taking and result: the criteria of the stylus
// class, the probe watch posting the offset calibration task, the point wait on the task
// event, and the mean, spread and stability checks that set and store the new offset.
#include <cmath>
#include <cstdio>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNTaskCodes.h"
#include "TvnUtility/statistics.h"
#include "dialogs/KelvaneDlg.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {

constexpr wchar_t kCaption[] = L"Accessory Stylus Offset Calibration";
constexpr uint32_t kBoxStyle = win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST;
constexpr wchar_t kNotStable[] =
    L"Accessory stylus offset calibration is not successful. Accessory was not stable during the process. "
    L"Please redo!";
constexpr wchar_t kDone[] =
    L"Accessory stylus offset calibration is done. Please proceed with the verification procedure.";

// The default tolerance of a stylus class (single precision, as the criteria are kept).
float DefaultTolerance(float length, uint32_t kind) {
    // NaN is tested first because it fails the comparisons below and would leave the last formula
    // as a NaN tolerance, which no spread could pass in finish.
    if (std::isnan(length)) return 0.125f;
    if (kind == 0) return 0.1f;
    if (length <= 50.0f) return 0.12f;
    if (length >= 300.0f) return 0.3f;
    // Linear between the two clamps: 250 units of length times 0.00072 add 0.18, so the line meets
    // 0.3 at 300. A length of 150 gives 0.12 + 100 * 0.00072 = 0.192.
    return 0.12f + (length - 50.0f) * 0.00072f;
}

}  // namespace

// The criteria come from the services if these report an override; otherwise both tolerances take
// the class default. The result is handed back through setCalibCriteria in either case, so the
// services and finish, which tests the spread against m_errorTolerance, work with the same
// numbers.
void CKelvaneDlg::chooseCriteria() {
    bool overridden = false;
    s_->selectCalibCriteria(m_shakingTolerance, m_errorTolerance, m_tip.length, int(m_tip.kind), overridden);
    m_criteriaOverridden = overridden;
    if (!overridden) m_shakingTolerance = m_errorTolerance = DefaultTolerance(m_tip.length, m_tip.kind);
    s_->setCalibCriteria(m_shakingTolerance, m_errorTolerance, m_tip.length, int(m_tip.kind), m_criteriaOverridden);
}

// Runs while no point is pending. It starts one offset task for a press with the probe tracked and
// in its attitude range, then hands over to OnPointWait; once enough points are in, the next tick
// calls finish instead.
void CKelvaneDlg::OnProbeWatch() {
    REALTIME_INFO record{};
    REALTIMEINFOINTERNAL internal{};
    if (s_->getRTDataAndClearLatch(record) != TVN_OK) return;
    s_->getRTDataInternal(internal);
    // The press counts whether this read or the reference poll saw it. It is used up by this tick:
    // a press made out of range is dropped, not kept for later.
    const bool pressed = record.probeButtonPress || pressSeenByReferencePoll_;
    pressSeenByReferencePoll_ = false;
    if (m_pointsTaken >= m_pointsRequired) {
        finish();
        return;
    }
    bool inRange = false;
    if (s_->isProbeTracked(record)) {
        // QL3 and NX2 are judged on the two-dimensional pitch and yaw of the internal record with
        // roll fixed at zero, the other probes on the final angles.
        const D_VECTOR3 attitude = s_->isQL3OrNX2() ? D_VECTOR3{internal.pitch2d, internal.yaw2d, 0.0}
                                                    : D_VECTOR3{record.finalPitch, record.finalYaw, record.finalRoll};
        inRange = s_->isAttitudeInRange(attitude);
    }
    bool reported = false;
    if (inRange && pressed) {
        s_->clearButtonLatch();
        // Reset before the task is posted: an event left set by earlier work would make the first
        // OnPointWait tick take this point as finished.
        s_->resetTaskEvent();
        if (s_->referenceCount() == 0 || m_selectedRow < 0 || !m_referenceAvailable) {
            setStatusText("No active refernce.");
            reported = true;
        } else {
            const double reference[3] = {m_reference.x, m_reference.y, m_reference.z};
            if (s_->SetTask(TASK_ACC_OFFSET_CALIB, reference) != TVN_OK) {
                setStatusText("Can't start the offset calibration.");
                reported = true;
            } else {
                // The watch stops before the point timer starts, so a second press cannot post
                // another task while this one is out; endPoint restarts the watch.
                KillTimer(kProbeWatchTimer);
                pointPostedAt_ = win32::GetTickCount();
                SetTimer(kPointTimer, kPointPeriodMs);
                ShowStatus(TVN_MSG_CALIBRATING_OFFSET, mfc::kStatusGreen);
                return;
            }
        }
    } else if (inRange && !m_probeMode && m_pointsTaken == 0) {
        ShowStatus(TVN_MSG_PRESS_CALIBRATE_OFFSET, mfc::kStatusGreen);
        if (!Control(kCalibrate).enabled) EnableControl(kCalibrate, true);
    }
    if (!reported && !m_probeMode && !m_referenceAvailable) ShowStatus(TVN_ERR_NO_REFERENCE_POINT, mfc::kStatusRed);
}

// One tick of the point wait: the task event tested without waiting, the limit kept here.
void CKelvaneDlg::OnPointWait() {
    if (!s_->taskEventSet()) {
        if (win32::TickDiff(win32::GetTickCount(), pointPostedAt_) < kPointWaitMs) return;
        ShowStatus(TVN_ERR_OFFSET_CALIBRATION_TIMED_OUT, mfc::kStatusRed);
        endPoint();
        return;
    }
    int result = 0;
    bool aborted = false;
    // Success needs both the call's own verdict and a TVN_OK result. A failed point adds no row
    // and does not raise the count, so the user can press again; a result of -1 sounds the alarm
    // without a status text.
    if (s_->IsTaskSuccessful(result, aborted) && result == TVN_OK) {
        styleValueLabels();
        D_VECTOR3 estimate{};
        if (s_->isQL3OrNX2()) {
            double three[3] = {};
            s_->getOffsetCalibSigma(three);
            estimate = D_VECTOR3{three[0], three[1], three[2]};
        } else {
            estimate = s_->getProbeTipOffset();
        }
        showOffset(estimate);
        m_points.push_back(estimate);
        ++m_pointsTaken;
        addRow(int(m_pointsTaken) - 1, estimate);
        paintRows();
        if (m_pointsTaken < m_pointsRequired)
            showPointsLeft();
        else
            setStatusText("");
        win32::PlayTvnSound(L"rmTriggered");
        EnableControl(kUndo, true);
    } else {
        win32::PlayTvnSound(L"Alarmshort");
        if (result != TVN_OK && result != -1) ShowStatus(result, mfc::kStatusRed);
    }
    endPoint();
}

// The common end of a point, whether taken, failed or timed out. When the last required point was
// just taken, it is the restarted watch that notices the full count and calls finish.
void CKelvaneDlg::endPoint() {
    s_->resetTaskEvent();
    KillTimer(kPointTimer);
    SetTimer(kProbeWatchTimer, kProbeWatchAfterPointMs);
}

void CKelvaneDlg::finish() {
    KillTimer(kProbeWatchTimer);
    if (finished_) return;
    finished_ = true;
    const std::size_t n = m_points.size();
    if (n == 0) {
        // Nothing to average: no offset is stored.
        ShowStatus(TVN_ERR_TIP_CALIBRATION_FAILED, mfc::kStatusGreen);
        endCalibration(mfc::IDCANCEL);
        return;
    }
    std::vector<double> xs(n), ys(n), zs(n);
    D_VECTOR3 sum{};
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = m_points[i].x;
        ys[i] = m_points[i].y;
        zs[i] = m_points[i].z;
        sum.x += xs[i];
        sum.y += ys[i];
        sum.z += zs[i];
    }
    m_computedOffset = D_VECTOR3{sum.x / double(n), sum.y / double(n), sum.z / double(n)};
    const double sx = calStdev(int(n), xs.data()), sy = calStdev(int(n), ys.data()), sz = calStdev(int(n), zs.data());
    if (IsDlgButtonChecked(kProbeAttitude)) {
        CheckDlgButton(kProbeAttitude, 0);
        OnProbeAttitude();
    }
    const double limit = double(m_errorTolerance);
    // Written as a negated less-than so that a NaN spread is refused too. With a limit of 0.12,
    // spreads of 0.05, 0.06 and 0.13 reject the whole set because of one axis; a spread equal to
    // the limit also fails.
    if (!(sx < limit && sy < limit && sz < limit)) {
        // The starting offset goes back to the probe maths and the task manager, and to the
        // parameter object unless the probe is a KV3. storeReaderOffset is left out here; this
        // method calls it for an accepted result alone.
        s_->setProbeTipOffset(m_startingOffset);
        const float three[3] = {float(m_startingOffset.x), float(m_startingOffset.y), float(m_startingOffset.z)};
        s_->setTipOffset(three);
        if (!s_->isKV3()) s_->updateTipOffset(m_startingOffset);
        showOffset(m_startingOffset);
        win32::PlayTvnSound(L"ToleranceFailed");
        win32::MessageBoxW(this, kNotStable, kCaption, kBoxStyle);
        ShowStatus(TVN_ERR_TIP_CALIBRATION_FAILED, mfc::kStatusGreen);
        endCalibration(mfc::IDCANCEL);
        return;
    }
    const bool qlnx = s_->isQL3OrNX2();
    if (!qlnx && !s_->verifyTipStability(m_computedOffset)) {
        win32::MessageBoxW(this, kNotStable, kCaption, kBoxStyle);
        s_->setOpticalSwitchMode(1);
        endCalibration(mfc::IDCANCEL);
        return;
    }
    s_->setProbeTipOffset(m_computedOffset);
    const float three[3] = {float(m_computedOffset.x), float(m_computedOffset.y), float(m_computedOffset.z)};
    s_->setTipOffset(three);
    // QL3 and NX2 keep the new offset through the reader; other probes write their parameter
    // object, and a KV3 has no further store here.
    if (qlnx)
        s_->storeReaderOffset(m_computedOffset);
    else if (!s_->isKV3())
        s_->updateTipOffset(m_computedOffset);
    showOffset(m_computedOffset);
    win32::PlayTvnSound(L"ProbeChanged");
    win32::MessageBoxW(this, kDone, kCaption, kBoxStyle);
    ShowStatus(TVN_MSG_OFFSET_CALIBRATION_DONE, mfc::kStatusGreen);
    s_->setOpticalSwitchMode(1);
    // The framework's OK: the data exchange checks edit 2009 (4 to 32; N is clamped on read).
    if (!UpdateData(true)) {
        // The guard is lifted because the dialog stays open; the offset has already been stored by
        // this point.
        finished_ = false;
        return;
    }
    endCalibration(mfc::IDOK);
}

void CKelvaneDlg::endCalibration(int code) {
    EndDialog(code);
    KillTimer(kPointTimer);
    // Gives the task thread time to end the calibration before its flags clear; the UI lock
    // goes meanwhile, so that other windows keep drawing.
    const int levels = mfc::UiLock().releaseAll();
    win32::Sleep(kSettleMs);
    mfc::UiLock().reacquire(levels);
    s_->setOffsetCalibActive(false);
    s_->setOffsetCalibrationActive(false);
    s_->setButtonLevelMode(true);
}

}  // namespace TVNSVII
