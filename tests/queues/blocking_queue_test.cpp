/*
 * Checks a queue shared between threads: first-in first-out order, a pop that waits for a limited
 * time, peeking, move-only elements, an optional size bound and heavy concurrent use. A pop that
 * finds nothing returns false after its wait, and the threaded tests rely on this to end. The last
 * test runs several producers and consumers, then checks the received items after all threads have
 * joined.
 */
#include "scanner/BlockingQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(BlockingQueue, PopOnEmptyQueueTimesOutAndLeavesOutputUntouched) {
    BlockingQueue<int> queue;
    int out = 42;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, 42);
    // The reader came back on its own, well within a generous bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(BlockingQueue, PushWakesAWaitingReader) {
    BlockingQueue<int> queue;
    // The async policy forces a real second thread; a deferred task would run inside get(), after
    // the push, and never wait. A result of -1 means the wait ran out.
    auto reader = std::async(std::launch::async, [&] {
        int out = 0;
        return queue.pop(out) ? out : -1;
    });
    queue.push(7);
    EXPECT_EQ(reader.get(), 7);
}

TEST(BlockingQueue, PeekLeavesTheFrontQueued) {
    BlockingQueue<int> queue;
    queue.push(1);
    queue.push(2);
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(queue.peek(a));
    EXPECT_TRUE(queue.peek(b));
    EXPECT_TRUE(queue.pop(c));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(queue.size(), 1);
}

TEST(BlockingQueue, MoveOnlyElementsGoInAndOutByMove) {
    // unique_ptr cannot be copied, so a copy inside push or pop would already stop this test from
    // compiling.
    BlockingQueue<std::unique_ptr<int>> queue;
    EXPECT_TRUE(queue.push(std::make_unique<int>(5)));
    std::unique_ptr<int> out;
    ASSERT_TRUE(queue.pop(out));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, 5);
}

TEST(BlockingQueue, BoundRefusesPushesUntilAReaderTakesOne) {
    BlockingQueue<int> queue(2);
    EXPECT_TRUE(queue.push(1));
    EXPECT_TRUE(queue.push(2));
    // With a bound of 2 the third push returns false at once and the item is not queued; one pop
    // makes room for it.
    EXPECT_FALSE(queue.push(3));
    EXPECT_EQ(queue.size(), 2);
    int out = 0;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_TRUE(queue.push(3));
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
    EXPECT_TRUE(queue.push(4));
}

// Several producers and consumers: every item arrives exactly once, and each producer's items
// arrive in the order it pushed them.
TEST(BlockingQueue, ProducersAndConsumersLoseNothing) {
    constexpr int kProducers = 4, kConsumers = 3, kPerProducer = 20000;
    constexpr int kTotal = kProducers * kPerProducer;
    BlockingQueue<int> queue;
    std::atomic<int> taken{0};
    std::vector<std::vector<int>> received(kConsumers);

    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            int item = 0;
            // A consumer may find the queue empty because another took the last item. The timed
            // pop brings it back here to read the shared count; an endless wait would hang the
            // join below.
            while (taken.load() < kTotal)
                if (queue.pop(item)) {
                    // Each consumer appends only to its own vector, so no lock is needed. c is
                    // captured by value because the loop variable changes while the threads run.
                    received[c].push_back(item);
                    ++taken;
                }
        });
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            // The value carries both producer and position: producer 2 pushes its sixth item as
            // 40005, and 40005 / 20000 gives 2 again.
            for (int i = 0; i < kPerProducer; ++i) queue.push(p * kPerProducer + i);
        });
    for (auto& t : threads) t.join();

    std::vector<int> seen(kTotal, 0);
    for (const auto& items : received) {
        // Order can be checked only within one consumer, since nothing records how the pops of
        // different consumers interleaved.
        std::vector<int> lastOfProducer(kProducers, -1);
        for (int item : items) {
            ASSERT_GE(item, 0);
            ASSERT_LT(item, kTotal);
            ++seen[item];
            int& last = lastOfProducer[item / kPerProducer];
            EXPECT_GT(item, last);
            last = item;
        }
    }
    for (int i = 0; i < kTotal; ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
    EXPECT_EQ(queue.size(), 0);
}

}  // namespace
