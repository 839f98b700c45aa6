/*
 * Turns one tracker frame at a time into a probe pose: orientation angles, a tip position averaged
 * over a window, and the stylus direction. CDataSampler enters through processProbeSample, which
 * holds m_probeReaderUse while process reloads parameters if needed, copies status, settles laser
 * lock and stylus, and ends in a new pose, the last good one again, or none. The count
 * consecutive_ ties the steps together: it grows with each new pose and places the window writes,
 * so whatever breaks the run must set it to 0. The reader's list and the sampler's tables have
 * separate locks, taken one after the other.
 */
#include "sampling/ProbePosePath.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "KVInterface/TvnKV.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TvnUtility/matrix.h"
#include "sampling/AttitudeSolver.h"
#include "sampling/DataSampler.h"
#include "sampling/ProbeParameterLoad.h"
#include "sampling/StylusTable.h"
#include "scanner/MergePipeline.h"
#include "tasks/ButtonEventQueue.h"
#include "tck3/SixdTracker.h"

namespace TVNSVII {

namespace {

using Guard = std::lock_guard<win32::CriticalSection>;

constexpr double kDegreesPerRadian = 57.29577951308;
constexpr uint8_t kEncoderIndexFound = 0x11;  // NX2 probes have no encoder to index
constexpr uint32_t kKindHorizontal = 0, kKindVertical = 2, kKindHorizontalQL3 = 3;
constexpr int kCountFold = 1 << 30;  // the pose count folds back here, keeping its phases

// Byte ranges of the internal record that keepPose saves and restorePose writes back, 100 and 40
// bytes long. The assertion below pins the layout, so a field that shifts these offsets stops the
// build instead of changing what is copied.
constexpr size_t kPoseBegin = offsetof(REALTIMEINFOINTERNAL, o1), kPoseEnd = offsetof(REALTIMEINFOINTERNAL, reserved444);
constexpr size_t kFilteredBegin = offsetof(REALTIMEINFOINTERNAL, filteredLevel),
                 kFilteredEnd = offsetof(REALTIMEINFOINTERNAL, tail);
static_assert(kPoseBegin == 344 && kPoseEnd == 444 && kFilteredBegin == 460 && kFilteredEnd == 500);

// The caller must hold stylusListLock. The sign is tested first because -1 cast to size_t would
// become a huge number.
bool validIndex(int index, const ProbePrmReader& reader) {
    return index >= 0 && size_t(index) < reader.stylusList.size();
}

}  // namespace

void ProbePosePath::loadParameters() {
    ProbePrmReader* reader = s_.m_probeReader.load();
    // The pointer is compared as well as the flag, so a swapped reader is loaded even when nothing
    // cleared the flag.
    if (s_.m_probeParametersLoaded.load() && reader == reader_) return;
    if (!reader || !reader->loaded) return;
    // The flag is set before the reload, so that an invalidation during it is not lost.
    s_.m_probeParametersLoaded.store(true);
    reader_ = reader;
    compensation_.reset();
    try {
        FillProbeParameters(*reader, parameters_);
        engine_.reset(parameters_.windowLength);
        const size_t n = parameters_.tipWindowLength > 0 ? size_t(parameters_.tipWindowLength) : 0;
        tipWindow_.assign(3 * n, 0.0f);
        consecutive_ = 0;
        std::vector<CTipOffset> styli;
        {
            std::lock_guard<win32::CriticalSection> list(reader->stylusListLock);
            styli = reader->stylusList;
        }
        {
            Guard guard(s_.m_sampleLock);
            for (const CTipOffset& tip : styli)
                if (tip.id != 0) s_.m_tipOffsets[tip.id] = tip;
        }
        pipelineParameters_ = nullptr;  // the merge pipeline takes the new block
        compensation_ = std::make_unique<ProbeCompensation>(CompensationTablesFrom(*reader));
    } catch (...) {
        // Windows too large to hold: no pose until the next invalidation.
        tipWindow_.clear();
        consecutive_ = 0;
        return;
    }
    CTvnKV* probe = nullptr;
    {
        Guard guard(s_.m_accessoryLock);
        probe = s_.m_probe;
    }
    if (probe) probe->SetProbePrmObject(reader);
}

void ProbePosePath::process(const TCKRTDATA& f, REALTIME_INFO& rt, REALTIMEINFOINTERNAL& in, CTvnKV& probe) {
    loadParameters();
    const bool ql3 = probe.IsQL3(), nx2 = probe.IsNX2();
    copyStatus(f, rt, in, nx2);

    // With neither an error nor enough light the lock keeps its earlier value, so a dim frame
    // alone does not end the run.
    if (rt.laserPathError || rt.laserDistanceError) lockOn_ = 0;
    else if (f.kv3CameraIntensity > kBeamOnCamera) lockOn_ = 1;
    rt.laserLockOnKV = lockOn_;
    if (ButtonEventQueue* queue = s_.m_buttonQueue.load()) queue->push(rt.status, lockOn_);

    // A new reader that is null or not loaded yet makes loadParameters return with the old one
    // still in reader_; the last test stops poses from the old tables in that case.
    if (!compensation_ || !reader_ || reader_ != s_.m_probeReader.load()) {
        consecutive_ = 0;
        return;
    }
    MergePipeline* pipeline = s_.m_mergePipeline.load();
    if (pipeline && pipeline != pipelineParameters_) {
        pipeline->setProbeParameters(parameters_);
        pipelineParameters_ = pipeline;
    }
    if (!nx2) compensation_->EncoderCompensation(f.probeEncoder, rt.encoderYaw);
    compensation_->CalculateLevelAngles(f.probeLevel[0], f.probeLevel[1], f.probeLevel[2], in.level, in.levelValue,
                                        in.levelValue2);
    selectStylus(f, rt, in, ql3);

    if (!lockOn_) return poseLost(ql3);
    compensation_->Calculate2DAngles(f.kv3CentroidX, f.kv3CentroidY, in.pitch2d, in.yaw2d);
    if (!probe.IsAttitudeInRange(D_VECTOR3{in.pitch2d, in.yaw2d, 0.0})) return poseLost(ql3);
    if (ql3) setLaser(kLaserOn);

    // This is no new measurement: the kept pose is repeated, and consecutive_ neither grows nor
    // resets, so the averaging resumes where it was.
    if (rt.timeStamp == lastStamp_ || rt.opticalReference) {
        restorePose(rt, in);
        lastStamp_ = rt.timeStamp;
        return;
    }
    newPose(rt, in, probe);
    lastStamp_ = rt.timeStamp;
}

void ProbePosePath::copyStatus(const TCKRTDATA& f, REALTIME_INFO& rt, REALTIMEINFOINTERNAL& in, bool nx2) {
    rt.centroidX = f.kv3CentroidX;
    rt.centroidY = f.kv3CentroidY;
    rt.status = f.kv3ButtonByte;
    rt.picStatus = f.probeScanState;
    rt.probeScanState = f.probeScanState;
    rt.encoderStatus = nx2 ? kEncoderIndexFound : f.kv3Status[0];
    for (int i = 0; i < 3; ++i) rt.probeStatus[i] = f.kv3Status[1 + i];
    rt.probeTS = f.probeSampleCounter;
    rt.triggerKV = uint16_t(f.probeTriggerCounter);
    rt.triggerTracker = f.trackerTriggerCounter;
    rt.cameraFrameCounter = f.cameraFrameCounter;
    rt.cameraIntensity = float(f.kv3CameraIntensity);
    const uint8_t pressed = (f.kv3ButtonByte & 0x01) ? 0 : 1;  // the button pulls its bit low
    rt.probeButtonPress = pressed;
    in.probeButtonPressed = pressed;
    for (int g = 0; g < 4; ++g) in.gyro[g] = f.gyro[g];
}

void ProbePosePath::selectStylus(const TCKRTDATA& f, REALTIME_INFO& rt, REALTIMEINFOINTERNAL& in, bool ql3) {
    ProbePrmReader& reader = *reader_;
    const uint16_t word = uint16_t(f.stylusIdPair());
    const uint8_t lo = uint8_t(word & 0xFF), hi = uint8_t(word >> 8);
    if (!lo && !hi) {
        // With no id detected, the stylus selected in the reader counts, or a default record if
        // its index is outside the list.
        const int index = reader.getCurrentStylusIndex();
        in.activeStylusIndex = index;
        {
            std::lock_guard<win32::CriticalSection> list(reader.stylusListLock);
            working_ = validIndex(index, reader) ? reader.stylusList[size_t(index)] : CTipOffset{};
        }
        reader.setDetectedStylusId(0);
    } else {
        bool vertical = hi != 0;
        // With both ids present the kind of the selected stylus decides; without a valid selection
        // the vertical id wins.
        if (lo && hi) {
            const int index = reader.getCurrentStylusIndex();
            std::lock_guard<win32::CriticalSection> list(reader.stylusListLock);
            const bool horizontal = validIndex(index, reader) && (reader.stylusList[size_t(index)].kind == kKindHorizontal ||
                                                                  reader.stylusList[size_t(index)].kind == kKindHorizontalQL3);
            vertical = !horizontal;
        }
        // The vertical id stays in the high byte, so equal ids on the two mounts get different
        // keys: vertical 5 gives 0x0500, horizontal 5 gives 0x0005.
        const uint32_t key = vertical ? uint32_t(word & 0xFF00) : lo;
        in.stylusId = key;
        // The table under the sample lock, then the reader's list under its own lock: never both.
        bool added = false;
        {
            Guard guard(s_.m_sampleLock);
            const auto known = s_.m_tipOffsets.find(key);
            if (known != s_.m_tipOffsets.end()) {
                working_ = known->second;
            } else {
                working_ = NewStylusRecord(vertical ? hi : lo, vertical ? StylusMount::Vertical : StylusMount::Horizontal,
                                           ql3, key);
                try {
                    s_.m_tipOffsets.emplace(key, working_);
                    added = true;
                } catch (...) {
                    // No memory for the entry: this sample uses the record, the next tries again.
                }
            }
        }
        {
            std::lock_guard<win32::CriticalSection> list(reader.stylusListLock);
            if (added) {
                try {
                    reader.stylusList.push_back(working_);
                    reader.setCurrentStylusIndex(int(reader.stylusList.size()) - 1);
                } catch (...) {
                    added = false;  // kept in the table only; nothing to save
                }
            } else {
                for (size_t i = 0; i < reader.stylusList.size(); ++i)
                    if (reader.stylusList[i].id == key) {
                        reader.setCurrentStylusIndex(int(i));
                        break;
                    }
            }
        }
        // Requested after the list lock is released, and only for a record that really went into
        // the list.
        if (added) saver_.requestSave(&reader);
        reader.setDetectedStylusId(key);
    }
    {
        Guard guard(s_.m_sampleLock);
        s_.m_activeTip = working_;
    }
    rt.probeButtonBits = uint8_t(working_.kind);
}

void ProbePosePath::poseLost(bool ql3) {
    // The tip window fills afresh after a loss, so tips from before the gap are not averaged with
    // later ones.
    consecutive_ = 0;
    if (ql3) setLaser(kLaserOff);
}

void ProbePosePath::setLaser(int32_t state) {
    if (state == laserState_ || !s_.m_kernel) return;
    // The state is remembered only on success, so a failed command is tried again at the next
    // sample that asks for it.
    if (s_.m_kernel->setQL3Laser(state)) laserState_ = state;
}

void ProbePosePath::newPose(REALTIME_INFO& rt, REALTIMEINFOINTERNAL& in, CTvnKV& probe) {
    const bool scanner = probe.IsQL3();
    engine_.update(rt, in, parameters_, scanner, consecutive_);
    // The f3 pose serves only a scanner probe whose stylus is neither vertical nor of the QL3
    // horizontal kind.
    const bool f1 = working_.kind == kKindVertical || working_.kind == kKindHorizontalQL3 || !scanner;
    const double* R = f1 ? in.f1 : in.f3Rotation;
    const double* t = f1 ? in.o1 : in.f3Translation;

    double a[3];
    RotationMatrixToAngles(R, a);
    // The solver's order differs from that of the fields: element 1 is the roll and element 2 the
    // yaw.
    rt.finalPitch = a[0] * kDegreesPerRadian;
    rt.finalYaw = a[2] * kDegreesPerRadian;
    rt.finalRoll = a[1] * kDegreesPerRadian;

    const double offset[3] = {working_.x, working_.y, working_.z};
    double p[3];
    MatrixMultiply(R, offset, 3, 3, 1, p);
    float tip[3];
    // The tip is R * offset + t: with R the identity, offset (0, 0, 50) and t (100, 200, 300) it
    // is (100, 200, 350).
    for (int i = 0; i < 3; ++i) tip[i] = float(p[i] + t[i]);
    // For the plain horizontal kind the direction ignores z: offset (30, 40, 5) gives (30, 40, 0)
    // of length 50, and with R the identity the axis (0.6, 0.8, 0). A zero length has no direction
    // and leaves probePoint untouched.
    const double along[3] = {offset[0], offset[1], working_.kind == kKindHorizontal ? 0.0 : offset[2]};
    double axis[3];
    MatrixMultiply(R, along, 3, 3, 1, axis);
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length > 0.0)
        for (int i = 0; i < 3; ++i) rt.probePoint[i] = axis[i] / length;

    // Must come before the count goes up, since the count picks the slot. The kept pose and the
    // pipeline then get the averaged tip.
    averageTip(tip);
    rt.tipX = tip[0];
    rt.tipY = tip[1];
    rt.tipZ = tip[2];
    keepPose(rt, in);
    if (MergePipeline* pipeline = s_.m_mergePipeline.load()) pipeline->pushProbeSample(rt, in);
    if (++consecutive_ >= kCountFold) {
        // Back by a whole number of both windows, so that neither write position jumps.
        const int64_t n = parameters_.tipWindowLength > 0 ? parameters_.tipWindowLength : 1;
        const int64_t period = n * engine_.windowLength();
        // For windows of 10 and 20 the period is 200, which fits 5368709 times into 2^30, so
        // 5368708 periods come off and 224 is left. That is the same phase in both windows and
        // still beyond both lengths, so neither counts as filling again.
        if (period < kCountFold) consecutive_ -= int((kCountFold / period - 1) * period);
        else consecutive_ = kCountFold - 1;  // windows this long never fill anyway
    }
}

// Replaces the tip by the mean of the n tips before it, while the window stores the raw tip. With
// n = 4, coordinates 1, 2, 3, 4 pass through unchanged; a following 9 comes out as 2.5 and
// overwrites slot 0.
void ProbePosePath::averageTip(float* tip) {
    const size_t n = tipWindow_.size() / 3;
    if (n == 0) return;  // no window: the raw tip
    const size_t k = size_t(consecutive_);
    if (k < n) {
        std::memcpy(&tipWindow_[3 * k], tip, 3 * sizeof(float));
        return;
    }
    double sum[3] = {};
    for (size_t e = 0; e < n; ++e)
        for (int i = 0; i < 3; ++i) sum[i] += tipWindow_[3 * e + size_t(i)];
    std::memcpy(&tipWindow_[3 * (k % n)], tip, 3 * sizeof(float));
    for (int i = 0; i < 3; ++i) tip[i] = float(sum[i] / double(n));
}

void ProbePosePath::keepPose(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& in) {
    static_assert(sizeof(Pose::internalPose) == kPoseEnd - kPoseBegin &&
                  sizeof(Pose::internalFiltered) == kFilteredEnd - kFilteredBegin);
    lastGood_.angles[0] = rt.finalPitch;
    lastGood_.angles[1] = rt.finalYaw;
    lastGood_.angles[2] = rt.finalRoll;
    lastGood_.tip[0] = rt.tipX;
    lastGood_.tip[1] = rt.tipY;
    lastGood_.tip[2] = rt.tipZ;
    for (int i = 0; i < 3; ++i) lastGood_.axis[i] = rt.probePoint[i];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
    std::memcpy(lastGood_.internalPose, bytes + kPoseBegin, sizeof lastGood_.internalPose);
    std::memcpy(lastGood_.internalFiltered, bytes + kFilteredBegin, sizeof lastGood_.internalFiltered);
}

void ProbePosePath::restorePose(REALTIME_INFO& rt, REALTIMEINFOINTERNAL& in) const {
    rt.finalPitch = lastGood_.angles[0];
    rt.finalYaw = lastGood_.angles[1];
    rt.finalRoll = lastGood_.angles[2];
    rt.tipX = lastGood_.tip[0];
    rt.tipY = lastGood_.tip[1];
    rt.tipZ = lastGood_.tip[2];
    for (int i = 0; i < 3; ++i) rt.probePoint[i] = lastGood_.axis[i];
    auto* bytes = reinterpret_cast<uint8_t*>(&in);
    // Fields of the internal record outside the two ranges keep this sample's values.
    std::memcpy(bytes + kPoseBegin, lastGood_.internalPose, sizeof lastGood_.internalPose);
    std::memcpy(bytes + kFilteredBegin, lastGood_.internalFiltered, sizeof lastGood_.internalFiltered);
}

// --- the sampler's entries

void CDataSampler::processProbeSample(const TCKRTDATA* frame, REALTIME_INFO* candidate, REALTIMEINFOINTERNAL* internal) {
    if (!frame || !candidate || !internal) return;
    CTvnKV* probe = nullptr;
    {
        // This lock is let go before m_probeReaderUse is taken: loadParameters takes it while that
        // one is held, and the opposite nesting here could deadlock.
        Guard guard(m_accessoryLock);
        if (m_probeActive) probe = m_probe;
    }
    if (!probe) return;
    Guard use(m_probeReaderUse);
    m_posePath->process(*frame, *candidate, *internal, *probe);
}

void CDataSampler::loadProbeParameters() {
    Guard use(m_probeReaderUse);
    m_posePath->loadParameters();
}

void CDataSampler::setProbeObject(ProbePrmReader* reader) {
    // Waits for a sample in progress, so the reader is not swapped in the middle of one. Giving
    // the same reader again does not make the saver forget it.
    Guard use(m_probeReaderUse);
    ProbePrmReader* old = m_probeReader.exchange(reader);
    if (old && old != reader) m_posePath->saver().forget(old);
}

uint32_t CDataSampler::stylusSavesDone() const { return m_posePath->saver().savesDone(); }

void CDataSampler::PosePathDeleter::operator()(ProbePosePath* path) const { delete path; }

CDataSampler::PosePath CDataSampler::newPosePath() { return PosePath(new ProbePosePath(*this)); }

}  // namespace TVNSVII
