// The scanner client's frame processing: the thin-line watch, the trigger match, the
// undistortion and the lookup of every point in the calibration maps.
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>

#include "CommunicationMessageProtocolHexlo.pb.h"
#include "TVNSVII/TVNLogger.h"
#include "device/Logger.h"
#include "scanner/Quarl3Client.h"

namespace {

// The steady clock does not follow changes of the system time. Its epoch is arbitrary, so only
// differences between two readings mean anything.
uint64_t SteadyNanoseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Trigger counters wrap: compare them by their modular difference.
int32_t CounterDifference(uint32_t a, uint32_t b) { return int32_t(a - b); }

}  // namespace

const float* CQuarl3Client::map(bool line1, int axis) const {
    return maps_.data() + (std::size_t(line1 ? 0 : 3) + std::size_t(axis)) * kMapValues;
}

// Looks up the four corners of a square reaching kPixelMargin to each side of the point; all must
// lie inside the image and be calibrated on every axis. With a margin of 25, u = 25 fails because
// its left corner is 0. The margin also keeps the right and lower neighbours that MapPointsTo3D
// reads inside the map.
bool CQuarl3Client::IsPixelValid(double u, double v, bool line1) const {
    if (maps_.empty()) return false;
    const double m = kPixelMargin;
    const double corners[4][2] = {{u + m, v + m}, {u + m, v - m}, {u - m, v + m}, {u - m, v - m}};
    for (const auto& c : corners) {
        // Written as a negated condition so that a NaN coordinate is refused before it is cast to
        // an index.
        if (!(c[0] > 0 && c[0] < kScanImageWidth && c[1] > 0 && c[1] < kScanImageHeight)) return false;
        const std::size_t i = std::size_t(int32_t(c[1])) * kScanImageWidth + std::size_t(int32_t(c[0]));
        for (int axis = 0; axis < 3; ++axis)
            if (map(line1, axis)[i] == kNoCalibration) return false;
    }
    return true;
}

// Rejected points leave no gap, so an index in the line does not lead back to the same index in
// the input.
void CQuarl3Client::MapPointsTo3D(bool line1, const std::vector<std::pair<double, double>>& points,
                                  ScanLine3D& line) const {
    uint32_t kept = 0;
    for (const auto& [u, v] : points) {
        if (kept >= uint32_t(kMaxScanPoints)) break;
        if (!IsPixelValid(u, v, line1)) continue;
        const int32_t iu = int32_t(u), iv = int32_t(v);
        // Bilinear weights: u = 100.25 and v = 50.5 give a = 0.75 and b = 0.5, so the left pixels
        // weigh 0.375 each and the right ones 0.125 each, 1 in total.
        const double a = (iu + 1) - u, b = (iv + 1) - v;
        const std::size_t i = std::size_t(iv) * kScanImageWidth + std::size_t(iu);
        double xyz[3];
        for (int axis = 0; axis < 3; ++axis) {
            const float* m = map(line1, axis);
            xyz[axis] = m[i] * a * b + m[i + 1] * (1 - a) * b + m[i + kScanImageWidth] * a * (1 - b) +
                        m[i + kScanImageWidth + 1] * (1 - a) * (1 - b);
        }
        bool inside = true;
        // A NaN fails both comparisons, so it drops the point as well.
        for (double value : xyz) inside = inside && value > -kCubeMm && value < kCubeMm;
        if (!inside) continue;
        line.points[kept][0] = float(xyz[0]);
        line.points[kept][1] = float(xyz[1]);
        line.points[kept][2] = float(xyz[2]);
        line.points[kept][3] = 0.0f;
        ++kept;
    }
    line.count = kept;
}

// Relies on pairs being queued in trigger order. For frame 90 and pairs 98, 99, 100 and 101, the
// first two are dropped as too old, 100 - 10 matches and is taken, and 101 stays for the next
// frame.
bool CQuarl3Client::MatchLaserLineAndPoints(uint32_t frameCounter, bool& line1) {
    TVNSVII::CLogger* logger = logger_.load();
    TriggerPair front;
    if (!pairs_.peek(front)) {
        TVN_LOG(logger, TVNSVII::LOG_ERR, L"Laser line popping from the queue failed");
        TVN_LOG(logger, TVNSVII::LOG_ERR, L"Matching failed");
        return false;
    }
    // The signed difference survives a wrap: pair 10 gives 0, which counts as one ahead of frame
    // 4294967295, not far behind it.
    while (CounterDifference(front.triggerCounter - uint32_t(kTriggerOffset), frameCounter) < 0) {
        TriggerPair dropped;
        pairs_.pop(dropped);
        const uint32_t last = front.triggerCounter - uint32_t(kTriggerOffset);
        if (!pairs_.peek(front)) {
            TVN_LOG(logger, TVNSVII::LOG_ERR,
                    L"Laser line popping from the queue failed. Current laser trigger: %d, line trigger: %d",
                    int32_t(last), int32_t(frameCounter));
            TVN_LOG(logger, TVNSVII::LOG_ERR, L"Matching failed");
            return false;
        }
    }
    // The front pair is now level with the frame or ahead of it. One that is ahead stays queued
    // for its own frame, so only this frame is lost.
    if (front.triggerCounter - uint32_t(kTriggerOffset) != frameCounter) {
        TVN_LOG(logger, TVNSVII::LOG_ERR, L"Matching failed");
        return false;
    }
    TriggerPair matched;
    pairs_.pop(matched);
    line1 = matched.isLine1 != 0;
    TVN_LOG(logger, TVNSVII::LOG_INF, L"Matching succeeded");
    return true;
}

void CQuarl3Client::ProcessData(const Quarl3Plus::ScanData& message) {
    TVNSVII::CLogger* logger = logger_.load();
    const int received = message.scan_points_size();
    const int count = std::min(received, int(kMaxScanPoints));
    if (received > count)
        TVN_LOG(logger, TVNSVII::LOG_ERR, L"Scan points size: %d, only %d kept", received, count);
    auto frame = std::make_unique<ScanFrame2D>();
    auto line = std::make_unique<ScanLine3D>();
    frame->triggerCounter = line->triggerCounter = message.trigger_counter();
    frame->count = count;
    std::vector<cv::Point2d> distorted(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto& p = message.scan_points(i);
        frame->points[i][0] = p.x();
        frame->points[i][1] = p.y();
        distorted[std::size_t(i)] = {p.x(), p.y()};
    }

    // Runs before the match, so frames that are later discarded count too, empty ones included.
    // The sixth thin frame in a row is the first to switch the LED.
    if (received <= kThinLinePoints) {
        if (++shortLines_ > kThinLineFrames) setLed(kThinLineLed);
    } else {
        shortLines_ = 0;
        setLed(kFullLineLed);
    }

    bool line1 = false;
    // An empty frame leaves its pair in the queue; the match of a later frame drops it as too old.
    if (count == 0) {
        TVN_LOG(logger, TVNSVII::LOG_ERR, L"Scan points size: %d", received);
    } else if (MatchLaserLineAndPoints(frame->triggerCounter, line1) && HasCalibration()) {
        const cv::Mat K(3, 3, CV_64F, camera_.data());
        const cv::Mat D(1, int(distortion_.size()), CV_64F, distortion_.data());
        std::vector<cv::Point2d> corrected;
        // Passing K again as the new camera matrix returns pixel coordinates; without it the
        // results would be normalized and could not index the maps.
        cv::undistortPoints(distorted, corrected, K, D, cv::noArray(), K);
        undistorted_.clear();
        for (const auto& p : corrected) undistorted_.emplace_back(p.x, p.y);
        MapPointsTo3D(line1, undistorted_, *line);
        // The sink gets references to records that die with this call, so it must copy what it
        // keeps.
        if (line->count > 0 && sink_) sink_(*frame, *line, line1);
    }

    const uint64_t now = SteadyNanoseconds();
    // Zero stands for no earlier frame, as StartScan resets it, so the first frame of a scan
    // computes no difference. Dividing by 1e6 turns nanoseconds into milliseconds: 2500000 becomes
    // 2.5.
    if (lastMessageStamp_ != 0) messageDifference_ = float(double(message.timestamp() - lastMessageStamp_) / 1e6);
    if (lastLocalTime_ != 0) localDifference_ = float(double(now - lastLocalTime_) / 1e6);
    lastMessageStamp_ = message.timestamp();
    lastLocalTime_ = now;
    TVN_LOG(logger, TVNSVII::LOG_INF, L"Sdk time diff: %f\tServer time diff: %f", double(localDifference_),
            double(messageDifference_));
}
