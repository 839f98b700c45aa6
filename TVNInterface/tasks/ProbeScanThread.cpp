// The probe-scan thread of a scan: for a QL3 probe it delivers each compensated line of the
// merge pipeline to the line queue, the "ScannerData" queue and the application's callback (at
// most one line per 8 ms there); for other probes it pairs probe poses with the lines of an
// attached older scanner client and stores them in the scan-record ring. Its stop event is an
// unnamed, manual-reset event of this task manager alone.
#include <algorithm>
#include <cstring>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/Logger.h"
#include "sampling/DataCollection.h"
#include "scanner/MergePipeline.h"
#include "tasks/ProbeSampleState.h"
#include "tasks/ProbeScanState.h"
#include "tasks/TaskManager.h"
#include "win32/clock.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
constexpr const wchar_t* kLineSound = L"MeasureDone";
constexpr int kKV3TriggerOffset = 0, kLineOffset = 2;
}  // namespace

bool CTaskManager::takeCompensatedLine(QuarlData& line) {
    MergePipeline* pipeline = mergePipeline();
    return pipeline && pipeline->popResult(line);
}

void CTaskManager::attachQuarlClient(QuarlClient* client) { scanPath_->client.store(client); }

uint64_t CTaskManager::droppedScanLines() { return scanPath_->lines.dropped(); }

uint64_t CTaskManager::droppedSharedLines() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.sharedLock);
    return s.scannerData ? s.scannerData->drops() : 0;
}

int32_t CTaskManager::startProbeScanThread() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.threadMutex);
    if (s.thread.joinable()) return TVN_ERR_OTHER_MEASUREMENT_ONGOING;
    s.ring.reset();
    s.stopEvent = win32::CreateEvent(true, false);
    try {
        s.thread = std::thread([this] { ProbeScanThreadProc(this); });
    } catch (const std::system_error&) {
        s.stopEvent.reset();
        return TVN_ERR_CANNOT_CONNECT;
    }
    return TVN_OK;
}

void CTaskManager::stopProbeScanThread() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.threadMutex);
    if (!s.thread.joinable()) return;
    s.stopEvent->Set();
    // From the thread's own callback: it ends by itself, and a later stop joins it.
    if (s.thread.get_id() == std::this_thread::get_id()) return;
    // The thread looks at its event every millisecond; the callback of the last lines is the
    // application's, so the join waits for it.
    s.thread.join();
    s.stopEvent.reset();
}

bool CTaskManager::probeScanThreadExists() {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.threadMutex);
    return s.thread.joinable();
}

int CTaskManager::ProbeScanThreadProc(void* param) {
    auto* tm = static_cast<CTaskManager*>(param);
    ProbeScanState& s = *tm->scanPath_;
    try {
        s.lastDelivery = win32::GetTickCount();
        s.lineCounter = 0;
        const win32::EventHandle stop = s.stopEvent;
        while (stop->Wait(ProbeScanState::kThreadWaitMs) != win32::WAIT_OBJECT_0) {
            bool scanning = false;
            CTvnKV* maths = nullptr;
            {
                Guard guard(tm->mainLock_);
                scanning = tm->scanning_;
                maths = tm->probeMaths_;
            }
            if (!scanning) continue;
            if (maths && maths->IsQL3()) {
                tm->mergeProbeScannerData();
            } else if (maths && maths->IsKV3()) {
                tm->buildKV3ScanRecord(&kKV3TriggerOffset);
            } else {
                tm->buildProbeScanRecord(&kLineOffset);
            }
        }
        // What the merge pipeline and the line queue still hold reaches the callback before the
        // scan ends (a scan torn down mid-way has not waited for the pipeline's results).
        CTvnKV* maths = nullptr;
        {
            Guard guard(tm->mainLock_);
            maths = tm->probeMaths_;
        }
        if (maths && maths->IsQL3())
            while (tm->queueMergedLine()) {
            }
        while (!s.lines.empty() && s.lines.pop(s.delivered)) tm->deliverScanLine(s.delivered);
    } catch (...) {
        TVN_LOG(tm->logger_, LOG_ERR, L"The probe-scan thread ended on an exception.");
        return 1;
    }
    return 0;
}

void CTaskManager::deliverScanLine(const ScanLine& line) {
    ApplicationCallback callback = nullptr;
    void* context = nullptr;
    {
        Guard guard(mainLock_);
        callback = scannerScanCallback_;
        context = scannerScanContext_;
    }
    if (callback) callback(const_cast<ScanLine*>(&line), context);
}

bool CTaskManager::mergeProbeScannerData() {
    ProbeScanState& s = *scanPath_;
    queueMergedLine();
    const uint32_t now = win32::GetTickCount();
    if (win32::TickDiff(now, s.lastDelivery) < ProbeScanState::kDeliveryPeriodMs || s.lines.empty() ||
        !s.lines.pop(s.delivered))
        return false;
    deliverScanLine(s.delivered);
    s.lastDelivery = now;
    return true;
}

bool CTaskManager::queueMergedLine() {
    ProbeScanState& s = *scanPath_;
    if (takeCompensatedLine(s.merged)) {
        TVN_LOG(logger_, LOG_DBG, L"Got a compensated line");
        const QuarlData& record = s.merged;
        ScanLine& line = s.built;
        line.count = std::min(record.count, kScanLinePoints);
        std::memcpy(line.points, record.points, line.count * sizeof line.points[0]);
        std::memset(line.points + line.count, 0, (kScanLinePoints - line.count) * sizeof line.points[0]);
        for (int r = 0; r < 3; ++r) line.direction[r] = -record.rotation[3 * r];
        line.directionW = 0.0f;
        line.lineNumber = record.counter % 2 == 0 ? 1 : 2;
        ++s.lineCounter;
        s.lines.push(line);
        writeSharedLine(line, s.lineCounter);
        return true;
    }
    return false;
}

void CTaskManager::writeSharedLine(const ScanLine& line, uint32_t lineCounter) {
    ProbeScanState& s = *scanPath_;
    std::lock_guard<std::mutex> guard(s.sharedLock);
    if (!s.scannerData) return;
    switch (s.scannerData->write(line)) {
    case sharedqueue::PushResult::Written:
        if (s.scannerEvent) s.scannerEvent->post();
        if (lineCounter % ProbeScanState::kSoundEveryLines == 0) win32::PlayTvnSound(kLineSound);
        break;
    case sharedqueue::PushResult::BadPeerIndex:
        if (!s.badIndexLogged.exchange(true))
            TVN_LOG(logger_, LOG_WRN, L"The scanner application's read index is out of range; lines are skipped.");
        break;
    default:
        break;  // full: dropped and counted; no queue: nothing to write
    }
}

bool CTaskManager::buildKV3ScanRecord(const int* offset) {
    ProbeScanState& s = *scanPath_;
    const int32_t n = processKV3Samples();
    if (!(n > ProbeScanState::kFirstKV3Sample && n % 4 == 1)) return false;
    QuarlClient* client = s.client.load();
    if (!client || !collection_ || !s.pointBuffer) return false;
    CKVMeasurement latest;
    {
        Guard guard(mainLock_);
        latest = probeSamples_->poses[0];
    }
    CircularQueue<CKVMeasurement>& poses = collection_->poseQueue;
    if (!poses.push(latest)) return false;
    CKVMeasurement oldest;
    if (!poses.peekFront(oldest)) return false;
    float rotation[9], translation[3];
    int32_t sampleIndex = 0;
    oldest.getRotation(rotation);
    oldest.getTranslation(translation);
    oldest.getSampleIndex(sampleIndex);
    uint32_t count = 0, unused = 0;
    CKVMeasurement taken;
    if (!client->lineForTrigger(s.pointBuffer.get(), count, unused, sampleIndex + (offset ? *offset : 0))) {
        if (++s.kv3Misses > ProbeScanState::kMaxTriggerMisses) {
            poses.pop(taken);
            s.kv3Misses = 0;
        }
        return false;
    }
    poses.pop(taken);
    s.kv3Misses = 0;
    if (count == 0) return false;
    storeScanRecord(rotation, translation, count, static_cast<uint32_t>(sampleIndex));
    return true;
}

bool CTaskManager::buildProbeScanRecord(const int* offset) {
    ProbeScanState& s = *scanPath_;
    const int32_t n = updateProbeTip();
    if (n < 0) return false;
    QuarlClient* client = s.client.load();
    if (!client || !s.pointBuffer) return false;
    float rotation[9], translation[3];
    {
        Guard guard(mainLock_);
        probeSamples_->poses[0].getRotation(rotation);
        probeSamples_->poses[0].getTranslation(translation);
    }
    const int k = offset ? *offset : 0;
    int32_t c = client->lineNumber() + k;
    if (c >= n) return false;
    uint32_t count = 0;
    const win32::EventHandle stop = s.stopEvent;
    while (c < n) {
        if (client->newestLine(s.pointBuffer.get(), count)) {
            c = client->lineNumber() + k;
            continue;
        }
        {
            Guard guard(mainLock_);
            if (!scanning_) return false;
        }
        // The stops signal the event before they clear the flag: either ends the wait.
        if (!stop || stop->Wait(1) == win32::WAIT_OBJECT_0) return false;
    }
    if (c > n) return false;
    storeScanRecord(rotation, translation, count, std::nullopt);
    return true;
}

}  // namespace TVNSVII
