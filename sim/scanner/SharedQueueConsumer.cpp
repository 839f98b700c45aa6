/*
 * Opens two queues with their semaphores, journals whether each pair is usable, and runs one
 * reader thread per usable pair. A reader waits on its semaphore with a time limit, drains its
 * queue and journals what it took, until the stop flag is set. The readers share the journal and
 * that flag, while each queue is read by one thread.
 */
#include "SharedQueueConsumer.h"

#include <json/json.h>

#include "scanner/shm/SharedNames.h"

namespace scannersim {

namespace {
constexpr uint32_t kWaitMs = 100;  // how often a reader looks at its stop flag

Json::Value Point(const float* p) {
    Json::Value point(Json::arrayValue);
    for (int i = 0; i < 3; ++i) point.append(p[i]);
    return point;
}

// Every element waiting, taken in one go: a post may stand for several.
template <typename T, typename F>
void Drain(sharedqueue::SharedQueue<T>& queue, T& element, F&& journal) {
    while (queue.read(element) == sharedqueue::PopResult::Taken) journal(element);
}
}  // namespace

SharedQueueConsumer::SharedQueueConsumer(Journal& journal) : journal_(journal) {
    using namespace sharedqueue;
    lines_ = std::make_unique<SharedQueue<TVNSVII::ScanLine>>(SharedName(kScannerSegment).c_str(), kOpenOrCreate);
    points_ = std::make_unique<SharedQueue<TVNSVII::F_VECTOR3>>(SharedName(kProbeSegment).c_str(), kOpenOrCreate);
    lineEvent_ = NamedSemaphore::openOrCreate(SharedName(kScannerEvent));
    pointEvent_ = NamedSemaphore::openOrCreate(SharedName(kProbeEvent));
    Json::Value entry;
    entry["lines"] = lines_->hasQueue() && lineEvent_ != nullptr;
    entry["probe_points"] = points_->hasQueue() && pointEvent_ != nullptr;
    // Written before the threads start, so this line precedes the element lines.
    journal_.write("shared_memory", entry);
    // Without both queue and semaphore no thread starts, since the loop uses them unchecked.
    if (lines_->hasQueue() && lineEvent_) lineReader_ = std::thread([this] { readLines(); });
    if (points_->hasQueue() && pointEvent_) pointReader_ = std::thread([this] { readProbePoints(); });
}

SharedQueueConsumer::~SharedQueueConsumer() {
    // The flag must be set before the joins or they would not return; a waiting reader sees it
    // after at most about kWaitMs. Joining here also keeps the queues alive until the readers are
    // done.
    stop_.store(true);
    if (lineReader_.joinable()) lineReader_.join();
    if (pointReader_.joinable()) pointReader_.join();
}

void SharedQueueConsumer::readLines() {
    auto line = std::make_unique<TVNSVII::ScanLine>();
    uint64_t taken = 0;
    const auto journal = [&](const TVNSVII::ScanLine& l) {
        Json::Value entry;
        entry["count"] = Json::UInt64(++taken);
        entry["points"] = l.count;
        entry["line"] = l.lineNumber;
        Json::Value direction(Json::arrayValue);
        for (int i = 0; i < 3; ++i) direction.append(l.direction[i]);
        direction.append(l.directionW);
        entry["direction"] = direction;
        // The count is used as an index, so a value outside 1 to kScanLinePoints is journalled
        // without end points. With a count of 1, first and last are the same point.
        if (l.count > 0 && l.count <= TVNSVII::kScanLinePoints) {
            entry["first"] = Point(l.points[0]);
            entry["last"] = Point(l.points[l.count - 1]);
        }
        entry["checksum"] = sharedqueue::LineChecksum(l);
        journal_.write("shared_line", entry);
    };
    while (!stop_.load()) {
        // The result is ignored: the queue is drained after a timeout as well as after a post.
        lineEvent_->wait(kWaitMs);
        Drain(*lines_, *line, journal);
    }
}

void SharedQueueConsumer::readProbePoints() {
    TVNSVII::F_VECTOR3 point;
    const auto journal = [&](const TVNSVII::F_VECTOR3& p) {
        Json::Value entry;
        entry["x"] = p.v[0];
        entry["y"] = p.v[1];
        entry["z"] = p.v[2];
        journal_.write("shared_probe_point", entry);
    };
    // The flag is read only between drains, so a drain that has begun runs until the queue gives
    // nothing more.
    while (!stop_.load()) {
        pointEvent_->wait(kWaitMs);
        Drain(*points_, point, journal);
    }
}

}  // namespace scannersim
