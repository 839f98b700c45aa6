// The movers: jog by (4, 26), jog to (5, 27 and the move step of connect, homing and the sensor
// index search) and point to (6). Each is a six-state machine: checks, range test, mode, move,
// wait decision, arrival.
//
// The movers never write the task code: the dispatcher ends the task after its record, and an
// embedded jog-to leaves its caller's code alone, so no post from another thread is lost.
#include <cmath>
#include <cstring>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNLogger.h"
#include "TvnUtility/coordinates.h"
#include "TvnUtility/matrix.h"
#include "sampling/DataSampler.h"
#include "tasks/TaskManager.h"
#include "tck3/SixdTracker.h"
#include "win32/clock.h"

namespace TVNSVII {

namespace {
constexpr uint32_t kAbsoluteMoveRetryMs = 10000;
constexpr uint32_t kSensorMoveRetryMs = 1000;
constexpr int kPositionModeTries = 3, kRelativeMoveTries = 3;
constexpr int32_t kSettledRecords = 10;
constexpr uint16_t kSensorStatusPosition = 1;

enum MoveStep : int32_t { kChecks = 0, kRangeTest, kMode, kMove, kWaitDecision, kArrival };

// NaN compares false: an unreadable position is never inside.
bool within(float current, float commanded, float tolerance) {
    return std::fabs(current - commanded) < tolerance;
}
}  // namespace

// Repeats the command at once, with no pause, until the kernel returns nonzero; false means that
// it refused each of the tries. jogByStep goes on in either case and leaves it to the move to
// fail.
bool CTaskManager::switchToPositionMode(int tries) {
    for (int i = 0; i < tries; ++i)
        if (kernel_->SwitchToPosition() != 0) return true;
    return false;
}

int CTaskManager::readSensorAngles(float& elevation, float& azimuth) {
    REALTIME_INFO record;
    const int result = readRealTime(record);
    if (result != TVN_OK) return result;
    azimuth = record.accessoryValue[2];    // 168
    elevation = record.accessoryValue[3];  // 172
    return TVN_OK;
}

void CTaskManager::logPosition(int32_t counter, float az, float el) {
    float cmdAz, cmdEl, tolAz, tolEl;
    CLogger* logger;
    {
        // The values are copied under the lock and written to the log after it is released.
        // Tolerance 0 belongs to elevation and 1 to azimuth.
        Guard guard(mainLock_);
        cmdAz = motion_.commandedAz;
        cmdEl = motion_.commandedEl;
        tolEl = positionCriteria_[0];
        tolAz = positionCriteria_[1];
        logger = logger_ ? logger_ : GetDeviceLogger();
    }
    LogWrite(logger, LOG_INF, L"MotionTasks.cpp", __LINE__, L"logPosition",
             L"PointTo positions: %d\t%f\t%f\t%f\t%f\t%f\t%f", counter, double(az), double(el), double(cmdAz),
             double(cmdEl), double(tolAz), double(tolEl));
}

// Arrival of jog-to and point-to: ten counted new records inside both tolerances, then one
// more. Outside, the jog time-out since the move was accepted ends it with 371.
bool CTaskManager::arrivalStep(float currentEl, float currentAz, uint32_t stamp, int* result, bool* failed) {
    bool inside, fresh;
    int32_t counted = 0;
    {
        Guard guard(mainLock_);
        inside = within(currentEl, motion_.commandedEl, positionCriteria_[0]) &&
                 within(currentAz, motion_.commandedAz, positionCriteria_[1]);
        // A record seen before has the stamp kept in lastStamp_. Inside the tolerances it neither
        // counts nor clears the count, so polling faster than new records come in cannot settle a
        // move early.
        fresh = stamp != lastStamp_;
        if (inside && fresh) {
            lastStamp_ = stamp;
            // Ten fresh records raise the count from 0 to 10, and the eleventh finds 10 here and
            // returns true. One record outside puts the count back to 0, so the records must
            // follow each other without a break.
            if (motion_.arrivalCount >= kSettledRecords) {
                motion_.arrivalCount = 0;
                return true;
            }
            counted = ++motion_.arrivalCount;
        } else if (!inside) {
            motion_.arrivalCount = 0;
        }
    }
    // logPosition takes mainLock_ itself, so it is called after the block above has let go. A
    // position inside the tolerances returns before the time-out test.
    if (inside) {
        if (fresh) logPosition(counted, currentAz, currentEl);
        return false;
    }
    if (sinceStepTick() > jogTimeout()) {
        *result = TVN_ERR_JOG_TIMED_OUT;
        *failed = true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Jog by.

bool CTaskManager::TrackerJogBy(bool* done, bool abort, const void* rec, int* result, int sensor) {
    bool ok;
    if (!rec) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        ok = false;
    } else {
        JogRecord jog;
        std::memcpy(&jog, rec, sizeof jog);
        ok = jogByStep(done, jog, result, sensor != 0);
    }
    // The abort is looked at after the step has run, so the aborting call still does its step. An
    // abort without a failure clears the step and sets done but records no outcome here.
    if (abort || !ok) {
        clearStep(&StepCounters::jogBy);
        *done = true;
        if (!ok) recordOutcome(false, *result);
    }
    return ok;
}

bool CTaskManager::jogByStep(bool* done, const JogRecord& rec, int* result, bool sensor) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const int32_t step = readStep(&StepCounters::jogBy);
    // While the record shows an optical reference the jog holds its step and reports no failure. A
    // failed read is passed over here; the steps that need the values read again and return the
    // error.
    if (step > kChecks && sampler_) {
        REALTIME_INFO record;
        if (readRealTime(record) == TVN_OK && record.opticalReference) return true;
    }
    float el = 0.0f, az = 0.0f;
    switch (step) {
    case kChecks:
        if (!kernel_ || *done) return fail(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        storeStepTick();
        break;
    case kRangeTest: {
        if (!sampler_) return fail(TVN_ERR_PARAMETER_INVALID);
        int code;
        // The steps are relative, so the tested target is the present angle plus the step: azimuth
        // 10 with a step of 5 is tested as 15. The two range tests take their arguments in
        // opposite order, and with floats a swap would compile.
        if (!sensor) {
            if (int r = readRawAngles(el, az)) return fail(r);
            code = checkTrackerTargetRange(el + rec.trackerElevationStep, az + rec.trackerAzimuthStep);
        } else {
            if (int r = readSensorAngles(el, az)) return fail(r);
            code = checkPntTargetRange(az + rec.sensorAzimuthStep, el + rec.sensorElevationStep);
        }
        if (code != TVN_OK) return fail(code);
        break;
    }
    case kMode: {
        REALTIME_INFO record;
        if (int r = readRealTime(record)) return fail(r);
        if (record.operationMode != TCK_MODE_POSITION) switchToPositionMode(kPositionModeTries);
        break;
    }
    case kMove: {
        // The angles are read again because the head may have moved since the range test, and the
        // arrival target is built from them. Places 0 and 1 of the vector carry the tracker's
        // steps, 2 and 3 the sensor's; zeros ask for no movement of the other pair.
        F_VECTOR4 steps;
        if (!sensor) {
            if (int r = readRawAngles(el, az)) return fail(r);
            steps = {{rec.trackerElevationStep, rec.trackerAzimuthStep, 0.0f, 0.0f}};
        } else {
            if (int r = readSensorAngles(el, az)) return fail(r);
            steps = {{0.0f, 0.0f, rec.sensorElevationStep, rec.sensorAzimuthStep}};
        }
        bool accepted = false;
        for (int i = 0; i < kRelativeMoveTries && !accepted; ++i) accepted = kernel_->MoveRelative(&steps) != 0;
        // A move the kernel never took must not end as a success.
        if (!accepted) return fail(TVN_ERR_CONNECT_357);
        {
            Guard guard(mainLock_);
            // An elevation of 10 and a step of 2.5 store 12.5, the angle that arrival compares
            // with. This is written after the kernel accepts, and the tick below starts the jog
            // time-out from there.
            motion_.commandedEl = el + (sensor ? rec.sensorElevationStep : rec.trackerElevationStep);
            motion_.commandedAz = az + (sensor ? rec.sensorAzimuthStep : rec.trackerAzimuthStep);
        }
        storeStepTick();
        break;
    }
    case kWaitDecision:
        if (!rec.waitForArrival) {
            return succeedStep(done, &StepCounters::jogBy);
        }
        {
            Guard guard(mainLock_);
            motion_.arrivalCount = 0;
        }
        break;
    default: {  // kArrival: the first check inside both tolerances ends the jog
        REALTIME_INFO record;
        if (int r = readRealTime(record)) return fail(r);
        if (!sensor) {
            if (int r = readRawAngles(el, az)) return fail(r);
        } else {
            az = record.accessoryValue[2];
            el = record.accessoryValue[3];
        }
        bool inside, fresh;
        int32_t counted = 0;
        {
            Guard guard(mainLock_);
            inside = within(el, motion_.commandedEl, positionCriteria_[0]) && within(az, motion_.commandedAz, positionCriteria_[1]);
            fresh = record.timeStamp != lastStamp_;
            if (inside && fresh) {
                lastStamp_ = record.timeStamp;
                counted = ++motion_.arrivalCount;
            }
            if (!inside) motion_.arrivalCount = 0;
        }
        // One reading inside is enough here, even from a record already seen; freshness only
        // decides the count and the log line.
        if (inside) {
            if (fresh) logPosition(counted, az, el);
            return succeedStep(done, &StepCounters::jogBy);
        }
        if (sinceStepTick() > jogTimeout()) return fail(TVN_ERR_JOG_TIMED_OUT);
        return true;
    }
    }
    // Steps that break out of the switch arrive here and move on by one. Those that return true
    // earlier keep their step and are run again at the next call, unless succeedStep has ended the
    // jog.
    advanceStep(&StepCounters::jogBy);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Jog to.

bool CTaskManager::TrackerJogTo(bool* done, bool abort, const TARGET_EXTENDED* target, int* result, int sensor) {
    *result = TVN_OK;
    bool ok;
    if (!target) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        ok = false;
    } else {
        ok = jogToStep(done, abort, *target, result, sensor != 0);
    }
    if (abort || !ok) {
        clearStep(&StepCounters::jogTo);
        *done = true;
        if (!ok) recordOutcome(false, *result);
    }
    return ok;
}

bool CTaskManager::jogToStep(bool* done, bool, const TARGET_EXTENDED& target, int* result, bool sensor) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const int32_t step = readStep(&StepCounters::jogTo);
    float jogOffset, offsetEl, offsetAz;
    {
        Guard guard(mainLock_);
        jogOffset = target.addJogOffset ? jogOffset_ : 0.0f;
        offsetEl = homeAngleOffset_[0];
        offsetAz = homeAngleOffset_[1];
    }
    REALTIME_INFO record;
    // From the mode step on, one record serves the whole call. In the first two steps it is not
    // filled, so their cases must not read it.
    if (step > kRangeTest) {
        if (int r = readRealTime(record)) return fail(r);
        if (record.opticalReference) return true;
    }
    switch (step) {
    case kChecks:
        if (!kernel_ || *done) return fail(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        storeStepTick();
        break;
    case kRangeTest: {
        if (!sampler_) return fail(TVN_ERR_PARAMETER_INVALID);
        const int code = sensor ? checkPntTargetRange(target.azimuth, target.elevation)
                                : checkTrackerTargetRange(target.elevation, target.azimuth + jogOffset);
        if (code != TVN_OK) return fail(code);
        storeStepTick();
        break;
    }
    case kMode:
        if (!sensor) {
            // The tracker is held in this step until a record shows position mode, with the
            // command sent again at each pass. The sensor branch sends it at most once and goes
            // straight on to the move.
            if (record.operationMode != TCK_MODE_POSITION) {
                // The tracker may never take position mode: bounded by the jog time-out.
                if (sinceStepTick() > jogTimeout()) return fail(TVN_ERR_JOG_TIMED_OUT);
                kernel_->SwitchToPosition();
                return true;
            }
        } else if (record.status != kSensorStatusPosition) {
            kernel_->SwitchToPosition();
        }
        storeStepTick();
        break;
    case kMove:
        if (sensor) {
            const F_VECTOR4 move{{record.accessoryValue[3], record.accessoryValue[2], target.elevation, target.azimuth}};
            {
                Guard guard(mainLock_);
                motion_.commandedEl = target.elevation;
                motion_.commandedAz = target.azimuth;
            }
            // A refusal leaves the step in place and the move is tried again for up to 1000 ms,
            // counted from the tick of the mode step.
            if (kernel_->AccessoryServoMoveTo(move) == 0) {
                // A refused sensor move is a refused kernel command, not a success code.
                if (sinceStepTick() > kSensorMoveRetryMs) return fail(TVN_ERR_CONNECT_357);
                return true;
            }
        } else {
            F_VECTOR4 move;
            if (target.calibratedMove) {
                // The calibrated command is mirrored about the wanted angle to cancel the
                // deviation: for e = 10, if getElCalib returns 10.02, the command is 20 - 10.02 =
                // 9.98.
                const float e = offsetEl + target.elevation, a = offsetAz + target.azimuth;
                move = {{2.0f * e - sampler_->getElCalib(e), 2.0f * a - sampler_->getAzCalib(a), 0.0f, 0.0f}};
            } else {
                move = {{offsetEl + target.elevation, offsetAz + target.azimuth + jogOffset, 0.0f, 0.0f}};
            }
            // A refused move is tried again at the next step, so that an abort acts meanwhile.
            if (kernel_->MoveAbsolute(&move) == 0)
                return sinceStepTick() > kAbsoluteMoveRetryMs ? fail(TVN_ERR_TIMED_OUT) : true;
            Guard guard(mainLock_);
            // The home offset goes into the command but not into the arrival target. For azimuth
            // 30, home offset 0.5 and an added jog offset of 2, the uncalibrated move sends 32.5
            // and stores 32.
            motion_.commandedEl = target.elevation;
            motion_.commandedAz = target.azimuth + (target.calibratedMove ? 0.0f : jogOffset);
        }
        storeStepTick();
        break;
    case kWaitDecision:
        if (!target.waitForArrival) {
            return succeedStep(done, &StepCounters::jogTo);
        }
        {
            Guard guard(mainLock_);
            motion_.arrivalCount = 0;
        }
        break;
    default: {  // kArrival
        // A calibrated move is judged by the record's own tracker angles, an uncalibrated one by
        // readRawAngles. The stamp comes from the record in both cases.
        float el, az;
        if (sensor) {
            az = record.accessoryValue[2];
            el = record.accessoryValue[3];
        } else if (target.calibratedMove) {
            az = record.trackerAz;
            el = record.trackerEl;
        } else if (int r = readRawAngles(el, az)) {
            return fail(r);
        }
        bool failed = false;
        if (arrivalStep(el, az, record.timeStamp, result, &failed)) {
            return succeedStep(done, &StepCounters::jogTo);
        }
        return !failed;
    }
    }
    advanceStep(&StepCounters::jogTo);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Point to.

bool CTaskManager::TrackerPointTo(bool* done, bool abort, const STARGET_Cartesian* target, int, int, int* result) {
    bool ok;
    if (!target) {
        *result = TVN_ERR_PARAMETER_OUT_OF_RANGE;
        ok = false;
    } else {
        ok = pointToStep(done, *target, result);
    }
    if (abort || !ok) {
        clearStep(&StepCounters::pointTo);
        *done = true;
        if (!ok) recordOutcome(false, *result);
    }
    return ok;
}

bool CTaskManager::pointToStep(bool* done, const STARGET_Cartesian& target, int* result) {
    const auto fail = [result](int code) {
        *result = code;
        return false;
    };
    const int32_t step = readStep(&StepCounters::pointTo);
    REALTIME_INFO record;
    // A failed read ends the mode, move and wait steps, but not arrival, which takes its angles
    // from readRawAngles and fails on that instead.
    if (step > kRangeTest && sampler_) {
        const int r = readRealTime(record);
        if (r == TVN_OK && record.opticalReference) return true;
        if (r != TVN_OK && step != kArrival) return fail(r);
    }
    switch (step) {
    case kChecks:
        if (!kernel_ || *done) return fail(TVN_ERR_PARAMETER_OUT_OF_RANGE);
        storeStepTick();
        break;
    case kRangeTest: {
        double inverse[9];
        {
            // MatrixInverse works in place, so the level frame is copied and the shared matrix
            // stays as it is. The inverse is applied to the Cartesian target before it is turned
            // into angles.
            Guard guard(mainLock_);
            std::memcpy(inverse, levelFrame_, sizeof inverse);
        }
        MatrixInverse(inverse, 3);
        const double v[3] = {target.x, target.y, target.z};
        double p[3];
        MatrixMultiply(inverse, v, 3, 3, 1, p);
        ConvertCartesianToSphericalCoordinates(p);  // azimuth, elevation, distance
        const int code = checkTrackerTargetRange(float(p[1]), float(p[0]));
        if (code != TVN_OK) return fail(code);
        // The command is kept for the move step, which runs in a later call and may repeat it.
        // Elevation 5 and azimuth 30 with home offsets 0.1 and 0.2 give {5.1, 30.2, 0, 0}. The
        // range test above sees the angles without the offsets and takes the lock itself, so it
        // comes before this guard.
        Guard guard(mainLock_);
        motion_.pointToMove[0] = homeAngleOffset_[0] + float(p[1]);
        motion_.pointToMove[1] = homeAngleOffset_[1] + float(p[0]);
        motion_.pointToMove[2] = motion_.pointToMove[3] = 0.0f;
        break;
    }
    case kMode:
        // This test must come before the mode is read: without a sampler the record above was not
        // filled.
        if (!sampler_) return fail(TVN_ERR_PARAMETER_INVALID);
        if (record.operationMode != TCK_MODE_POSITION) kernel_->SwitchToPosition();
        storeStepTick();
        break;
    case kMove: {
        F_VECTOR4 move;
        {
            Guard guard(mainLock_);
            std::memcpy(move.v, motion_.pointToMove, sizeof move.v);
        }
        if (kernel_->MoveAbsolute(&move) == 0)
            return sinceStepTick() > kAbsoluteMoveRetryMs ? fail(TVN_ERR_TIMED_OUT) : true;
        {
            Guard guard(mainLock_);
            // Takes the home offset off again, so that 5.1 sent is compared as 5 on arrival.
            motion_.commandedEl = move.v[0] - homeAngleOffset_[0];
            motion_.commandedAz = move.v[1] - homeAngleOffset_[1];
        }
        storeStepTick();
        break;
    }
    case kWaitDecision:
        if (!target.waitForArrival) {
            return succeedStep(done, &StepCounters::pointTo);
        }
        {
            Guard guard(mainLock_);
            motion_.arrivalCount = 0;
        }
        break;
    default: {  // kArrival
        float el, az;
        if (int r = readRawAngles(el, az)) return fail(r);
        bool failed = false;
        if (arrivalStep(el, az, record.timeStamp, result, &failed)) {
            return succeedStep(done, &StepCounters::pointTo);
        }
        if (failed) logPosition(int32_t(record.timeStamp), az, el);
        return !failed;
    }
    }
    advanceStep(&StepCounters::pointTo);
    return true;
}

// Reports a failed operation by a record and returns TVN_OK in any case, so the return value says
// nothing about the error. The task code goes idle just when resetCode is set, while the Cartesian
// target flag is cleared either way; the record is sent after the lock is released.
int CTaskManager::OperationSimpleFail(int code, int error, bool resetCode) {
    {
        Guard guard(mainLock_);
        if (resetCode) taskCode_ = TASK_IDLE;
        cartesianTarget_ = false;
    }
    sendRecord(makeRecord(code, false, error));
    return TVN_OK;
}

}  // namespace TVNSVII
