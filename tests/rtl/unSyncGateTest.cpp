// The gate between workers and a front end's thread: delivery in order on the front end's thread
// while the worker waits; Close releasing waiting workers and skipping queued calls.

#include "rtl/unFrontEnd.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The worker and the test's thread both add entries, so the lock keeps the vector whole and its
// order is the order in which the two threads took turns.
class TLog {
public:
    void Add(std::string entry) {
        const std::lock_guard lock(FLock);
        FEntries.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the lock.
    std::vector<std::string> Entries() {
        const std::lock_guard lock(FLock);
        return FEntries;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FEntries;
};

TEST(TSyncGate, CallsRunOnFrontEndInOrderWhileWorkerWaits) {
    TFrontEnd front;
    TLog log;
    const auto frontId = std::this_thread::get_id();
    // Starts at -1 so that call 0 also finds i - 1, the number of the delivery that returned
    // before it.
    std::atomic<int> returned{-1};
    std::atomic<bool> allRan{true};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            const bool ran = front.Gate.Deliver([&, i] {
                log.Add("call " + std::to_string(i));
                EXPECT_EQ(std::this_thread::get_id(), frontId);
                EXPECT_EQ(returned.load(), i - 1) << "the worker waits for the call";
            });
            allRan = allRan && ran;
            log.Add("returned " + std::to_string(i));
            // Set only after Deliver has returned: had the worker run ahead, call 3 would find
            // something other than 2.
            returned = i;
        }
    });
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(front.RunOne());
    }
    // The last "returned 4" is logged after the last RunOne, so the log is complete only once the
    // worker has ended.
    worker.join();
    EXPECT_TRUE(allRan);
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        expected.push_back("call " + std::to_string(i));
        expected.push_back("returned " + std::to_string(i));
    }
    EXPECT_EQ(log.Entries(), expected);
}

TEST(TSyncGate, CloseReleasesWaitingWorkerAndSkipsQueuedCall) {
    TFrontEnd front;
    std::atomic<bool> ran{false};
    // Starts as true so that the false expected below can only come from Deliver. A plain bool is
    // enough, as it is read after the join.
    bool delivered = true;
    std::thread worker([&] { delivered = front.Gate.Deliver([&] { ran = true; }); });
    // Taken but not run: this proves that the worker has posted its call, and leaves it without a
    // result when Close comes.
    auto queued = front.Take();
    ASSERT_TRUE(queued.has_value());
    front.Gate.Close();
    worker.join();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(front.Gate.IsOpen());
    (*queued)();
    EXPECT_FALSE(ran) << "a call queued before Close is skipped";
}

TEST(TSyncGate, CallAfterCloseDoesNotRun) {
    TFrontEnd front;
    EXPECT_TRUE(front.Gate.IsOpen());
    front.Gate.Close();
    bool ran = false;
    bool delivered = true;
    std::thread worker([&] { delivered = front.Gate.Deliver([&] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(delivered);
    // Runs whatever was posted, if anything, so the check holds whether a closed gate posts the
    // call or drops it.
    while (front.Waiting() > 0) {
        front.RunOne();
    }
    EXPECT_FALSE(ran);
}

// The front end may end and drop its gate while a worker still waits in it; the worker is
// released and the queued call, run late or never, does nothing.
TEST(TSyncGate, DestroyedGateReleasesWaitingWorker) {
    // The queue is kept apart from the gate here, since TFrontEnd holds its gate for its whole
    // life and this test must drop the gate first.
    std::deque<std::function<void()>> queue;
    std::mutex lock;
    std::condition_variable posted;
    auto gate = std::make_unique<TSyncGate>([&](std::function<void()> call) {
        {
            const std::lock_guard hold(lock);
            queue.push_back(std::move(call));
        }
        posted.notify_all();
    });
    bool ran = false;
    bool delivered = true;
    // The raw pointer is taken on the test's thread when the lambda is made, so the worker never
    // reads the unique_ptr that reset changes.
    std::thread worker(
        [&, target = gate.get()] { delivered = target->Deliver([&] { ran = true; }); });
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(
            posted.wait_for(hold, std::chrono::seconds(30), [&] { return !queue.empty(); }));
    }
    gate.reset();
    worker.join();
    EXPECT_FALSE(delivered);
    // The gate no longer exists here, so a queued call must not depend on it being alive.
    queue.front()();
    EXPECT_FALSE(ran);
}

TEST(TSyncGate, FailingCallReachesFrontEndAndReleasesWorker) {
    TFrontEnd front;
    bool delivered = false;
    std::thread worker([&] {
        delivered = front.Gate.Deliver([] { throw std::runtime_error("handler failed"); });
    });
    auto queued = front.Take();
    ASSERT_TRUE(queued.has_value());
    // The exception comes out where the call runs, on the front end's thread, and the worker must
    // still be released or the join below would hang.
    EXPECT_THROW((*queued)(), std::runtime_error);
    worker.join();
    EXPECT_TRUE(delivered) << "the call ran, even though it failed";
}

TEST(TSyncGate, SeveralWorkersEachGetTheirOwnCall) {
    TFrontEnd front;
    std::atomic<int> sum{0};
    std::vector<std::thread> workers;
    for (int w = 1; w <= 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(front.Gate.Deliver([&, w] { sum += w; }));
            }
        });
    }
    // Four workers with 10 calls each post 40 calls, in whatever order the workers come. Each
    // worker w adds its number 10 times, so the sum is 10 * (1 + 2 + 3 + 4) = 100.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(front.RunOne());
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(sum, 100);
}

} // namespace
