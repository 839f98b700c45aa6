#pragma once
// The line-scanner link as far as the connection lifecycle needs it: Initialization creates one
// per connection, hands its trigger queue to the sampler and gives it the task manager; Destroy
// deletes it. The link to the scanner application comes with the scanner client, which
// replaces this class.
#include <atomic>
#include <memory>

namespace Json {
class Value;
}
template <typename T> class BlockingQueue;

namespace TVNSVII {
class CTaskManager;
}

class CQuarl3Client {
public:
    // Triggers kept for the link when nothing takes them; later ones are dropped.
    static constexpr std::size_t kTriggerQueueBound = 1000;

    CQuarl3Client();
    virtual ~CQuarl3Client();
    CQuarl3Client(const CQuarl3Client&) = delete;
    CQuarl3Client& operator=(const CQuarl3Client&) = delete;

    // The task manager through which the link sets the scanner's RGB LED.
    void SetTaskManager(TVNSVII::CTaskManager* taskManager) { taskManager_.store(taskManager); }
    TVNSVII::CTaskManager* taskManager() const { return taskManager_.load(); }

    // The queue the sampling thread feeds with line-scanner triggers.
    BlockingQueue<Json::Value>* triggerQueue() { return triggers_.get(); }

private:
    std::atomic<TVNSVII::CTaskManager*> taskManager_{nullptr};
    std::unique_ptr<BlockingQueue<Json::Value>> triggers_;
};
