#pragma once
// The library's end of the link to the scanner application: the command channel (JSON
// commands and replies), the trigger channel (one JSON object per tracker trigger) and the
// scan-data channel (length-framed ScanData messages), each a loopback TCP connection to the
// application. Every frame is matched to its trigger, undistorted, mapped to 3-D points in the
// scanner's frame and handed on to the merge pipeline.
//
// Replies are not matched to commands: a reply that arrives late answers the next call that
// reads one. The application answers every command in order, so this only matters after a
// time-out.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanner/BlockingQueue.h"
#include "scanner/ScannerRecords.h"
#include "scanner/SimpleTCPSocket.h"

namespace Json {
class Value;
}
namespace Quarl3Plus {
class ScanData;
}
class MergePipeline;

namespace TVNSVII {
class CTaskManager;
class CLogger;
}  // namespace TVNSVII

class CQuarl3Client {
public:
    // Triggers kept for the link when nothing takes them; later ones are dropped.
    static constexpr std::size_t kTriggerQueueBound = 1000;
    static constexpr int32_t kStartScan = 3, kStopScan = 4, kShutDown = 5, kReadyQuery = 7;
    static constexpr int32_t kReplyOk = 1;
    static constexpr int32_t kCommandTimeoutMs = 2000, kTriggerTimeoutMs = 2000, kScanDataTimeoutMs = 5;
    static constexpr uint32_t kReadyWaitMs = 60000;
    static constexpr uint32_t kShutDownPauseMs = 1000;
    // Text waiting for its closing brace, and a frame, are bounded: anything larger is a broken
    // stream (3000 points make about 36 KB).
    static constexpr std::size_t kReplyBufferLimit = 64 * 1024, kFrameLimit = 64 * 1024;
    // Frames run this far behind the tracker's trigger count.
    static constexpr int32_t kTriggerOffset = 10;
    // Frames with at most this many points make a thin line; more than kThinLineFrames in a row
    // turn the RGB LED to kThinLineLed, a full line to kFullLineLed.
    static constexpr int32_t kThinLinePoints = 205, kThinLineFrames = 5, kThinLineLed = 3, kFullLineLed = 4;
    static constexpr float kNoCalibration = 10000.0f;
    static constexpr double kCubeMm = 300.0;
    static constexpr int32_t kPixelMargin = 25;
    static constexpr std::size_t kMapValues = std::size_t(kScanImageWidth) * kScanImageHeight;
    static constexpr std::uintmax_t kMapFileBytes = 6 * kMapValues * sizeof(float);
    static constexpr std::size_t kCameraPathLimit = 254;

    CQuarl3Client();
    virtual ~CQuarl3Client();
    CQuarl3Client(const CQuarl3Client&) = delete;
    CQuarl3Client& operator=(const CQuarl3Client&) = delete;

    // The task manager through which the link sets the scanner's RGB LED.
    void SetTaskManager(TVNSVII::CTaskManager* taskManager) { taskManager_.store(taskManager); }
    TVNSVII::CTaskManager* taskManager() const { return taskManager_.load(); }
    void SetMergePipeline(MergePipeline* pipeline) { mergePipeline_.store(pipeline); }
    MergePipeline* mergePipeline() const { return mergePipeline_.load(); }
    // Where the mapped frames go (the merge pipeline's scanner-frame input): the frame, its
    // 3-D line and the line-1 flag. Set before a scan starts.
    using FrameSink = std::function<void(const ScanFrame2D&, const ScanLine3D&, bool line1)>;
    void SetFrameSink(FrameSink sink);
    void setLogger(TVNSVII::CLogger* logger) { logger_.store(logger); }
    // The application's address: the command port; the trigger port is 2 above it, the
    // scan-data port 3 above it. Set before Connect.
    void SetLinkAddress(const std::string& host, int32_t commandPort);

    // The queue the sampling thread feeds with line-scanner triggers.
    BlockingQueue<Json::Value>* triggerQueue() { return triggers_.get(); }
    BlockingQueue<TriggerPair>& triggerPairs() { return pairs_; }

    // Connects the command channel (again: an open one is closed first); empties the reply
    // buffer. True when connected.
    bool Connect();
    bool IsConnected() const { return connected_.load(); }
    // Command 7 until a reply: true for 1, false for any other reply, a failed send or no reply
    // within 60 s of the tick count.
    bool WaitForScannerReady();
    // Command 3; on reply 1 the scan-data and trigger threads start. True when both run (at
    // once when a scan runs already).
    bool StartScan();
    // Ends the threads (they are joined whatever the reply), then command 4; true on reply 1.
    bool StopScan();
    bool IsRunning() const;

    // The command message of `code`; true unless the send failed.
    bool SendCommand(int32_t code);
    // One receive on the command channel, then the first complete reply in the buffer: true with
    // its "Message1" (0 when it has none); false when no complete, readable reply is there.
    bool ReceiveReply(int32_t& code);

    // The six calibration maps "<serial>-QuarlMap.dat" of the folder: 0; 570 when it cannot be
    // opened, 571 when it is not exactly six maps long or cannot be read (the old maps stay).
    int32_t ReadQL3CalibrationMap(const std::filesystem::path& folder, int32_t serial);
    // The camera matrix and distortion of "<serial>-camera_PRM.xml": 0; 570 when it cannot be
    // opened (or its path is too long), 571 when K is not 3x3 or D has not 4, 5, 8, 12 or 14
    // values (the old ones stay).
    int32_t ReadCameraCalibrationFile(const std::filesystem::path& folder, int32_t serial);
    bool HasCalibration() const { return !maps_.empty() && cameraReady_; }

    // One parsed frame, on the scan-data thread.
    void ProcessData(const Quarl3Plus::ScanData& message);
    // The frame's trigger pair: true with the line-1 flag when a queued pair matches.
    bool MatchLaserLineAndPoints(uint32_t frameCounter, bool& line1);
    void MapPointsTo3D(bool line1, const std::vector<std::pair<double, double>>& points, ScanLine3D& line) const;
    bool IsPixelValid(double u, double v, bool line1) const;
    // The time bookkeeping of the last frame (ms): local and message differences.
    float lastLocalDifference() const { return localDifference_; }
    float lastMessageDifference() const { return messageDifference_; }

private:
    void TriggerThreadProc(const std::string& host, int32_t port);
    void ScanDataThreadProc(const std::string& host, int32_t port);
    enum class FrameRead { Frame, Nothing, Closed };
    FrameRead readFrame(std::vector<uint8_t>& frame, std::size_t& header);
    void setRunning(bool on);
    void endScanThreads();
    void setLed(int32_t code);
    const float* map(bool line1, int axis) const;

    std::atomic<TVNSVII::CTaskManager*> taskManager_{nullptr};
    std::atomic<MergePipeline*> mergePipeline_{nullptr};
    std::atomic<TVNSVII::CLogger*> logger_{nullptr};
    std::unique_ptr<BlockingQueue<Json::Value>> triggers_;
    BlockingQueue<TriggerPair> pairs_;
    FrameSink sink_;

    std::mutex addressLock_;  // a restart may set the address while a scan runs
    std::string host_ = "127.0.0.1";
    int32_t commandPort_ = 4567;
    SimpleTCPClientSocket command_, trigger_, scanData_;
    std::atomic<bool> connected_{false};
    mutable std::mutex runningLock_;
    bool running_ = false;  // under runningLock_
    std::thread scanDataThread_, triggerThread_;
    std::mutex replyLock_;
    std::string replies_;

    // Calibration: six maps (X, Y, Z of line 1, then of line 2), K and D as doubles.
    std::vector<float> maps_;
    std::vector<double> camera_, distortion_;
    bool cameraReady_ = false;

    // Scan-data thread only.
    int32_t shortLines_ = 0;
    std::vector<std::pair<double, double>> undistorted_;
    uint64_t lastMessageStamp_ = 0, lastLocalTime_ = 0;
    float localDifference_ = 0.0f, messageDifference_ = 0.0f;
};
