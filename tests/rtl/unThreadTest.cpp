// The thread base: suspended until Start, the body on its own thread, release-on-end, calls to
// the front end through the synchronizer, and WaitForAll.

#include "rtl/unThread.h"

#include "rtl/unFrontEnd.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// A thread whose body is given by the test. The body receives the probe itself, so that it can
// call Synchronize, which is made public here for that purpose.
class TProbe : public TThread {
public:
    using TBody = std::function<void(TProbe&)>;

    // The flag is not owned and must outlive the probe, which writes to it in its destructor; null
    // means that nobody asks.
    TProbe(TBody body, std::atomic<bool>* destroyed = nullptr)
        : FBody(std::move(body)), FDestroyed(destroyed) {}
    // As every owner of a thread that does not release itself: wait before the parts go.
    ~TProbe() override {
        // Execute uses FBody, which is destroyed before the base class's destructor runs, so
        // waiting there would be too late.
        WaitFor();
        // Set after the wait, so a true flag also tells that the body has ended.
        if (FDestroyed != nullptr) {
            *FDestroyed = true;
        }
    }
    TProbe(const TProbe&) = delete;
    TProbe& operator=(const TProbe&) = delete;

    using TThread::Synchronize;

protected:
    void Execute() override { FBody(*this); }

private:
    TBody FBody;
    std::atomic<bool>* FDestroyed;
};

// The bound for waits that are expected to succeed: a thread that never ends makes the test fail
// instead of hang.
constexpr auto Patience = std::chrono::seconds(30);

TEST(TThreadBase, BodyRunsOnItsOwnThreadOnlyAfterStart) {
    std::promise<std::thread::id> ranOn;
    auto started = ranOn.get_future();
    {
        // Declared after the promise its body uses, and in a block of its own, so the destructor
        // has waited for the body before the result is read.
        TProbe probe([&](TProbe&) { ranOn.set_value(std::this_thread::get_id()); });
        EXPECT_EQ(started.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "created suspended";
        probe.Start();
        ASSERT_EQ(started.wait_for(Patience), std::future_status::ready);
    }
    EXPECT_NE(started.get(), std::this_thread::get_id());
}

TEST(TThreadBase, DestructorWaitsForBody) {
    std::atomic<bool> finished{false};
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    {
        // The body is held until go is set, right before the block ends, so that the destructor is
        // likely to find it still running.
        TProbe probe([&](TProbe&) {
            goSignal.wait();
            finished = true;
        });
        probe.Start();
        go.set_value();
    }
    EXPECT_TRUE(finished) << "the body ended before its object went";
}

TEST(TThreadBase, WaitForReturnsOnceBodyHasEnded) {
    std::atomic<bool> finished{false};
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    TProbe probe([&](TProbe&) {
        goSignal.wait();
        finished = true;
    });
    // A wait for a thread that was never started has to return, or destroying an unstarted probe
    // would hang in its destructor.
    probe.WaitFor(); // not started: returns at once
    probe.Start();
    go.set_value();
    probe.WaitFor();
    EXPECT_TRUE(finished);
    probe.WaitFor(); // again: nothing left to wait for
}

TEST(TThreadBase, StartTwiceFails) {
    TProbe probe([](TProbe&) {});
    probe.Start();
    EXPECT_THROW(probe.Start(), std::logic_error);
}

TEST(TThreadBase, FreeOnTerminateDeletesObjectOnItsThread) {
    std::atomic<bool> destroyed{false};
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    // The body holds its own copy of the shared future, so it does not depend on the test's local
    // variable.
    auto probe = std::make_unique<TProbe>([goSignal](TProbe&) { goSignal.wait(); }, &destroyed);
    probe->SetFreeOnTerminate(true);
    // From here the object belongs to its thread and may be gone as soon as the body ends, so the
    // test keeps no pointer to it and sets everything before Start.
    probe.release()->Start();
    EXPECT_FALSE(TThread::WaitForAll(std::chrono::milliseconds(20))) << "the body still waits";
    EXPECT_FALSE(destroyed);
    go.set_value();
    ASSERT_TRUE(TThread::WaitForAll(Patience));
    // Checked right after WaitForAll without a further wait: a thread counts as ended only once
    // its object has been destroyed.
    EXPECT_TRUE(destroyed);
}

TEST(TThreadBase, EscapingFailureEndsThreadQuietly) {
    std::atomic<bool> destroyed{false};
    // An exception that left a std::thread's function would end the whole process through
    // std::terminate, so the base has to stop it and still release the object.
    auto probe = std::make_unique<TProbe>([](TProbe&) { throw std::runtime_error("body failed"); },
                                          &destroyed);
    probe->SetFreeOnTerminate(true);
    probe.release()->Start();
    ASSERT_TRUE(TThread::WaitForAll(Patience));
    EXPECT_TRUE(destroyed);
}

TEST(TThreadBase, WaitForAllCoversEveryRunningBody) {
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    std::atomic<int> destroyedCount{0};
    // Atomics can be neither copied nor moved, and the probes keep pointers to them; held by
    // unique_ptr, they stay in place while the vector grows.
    std::vector<std::unique_ptr<std::atomic<bool>>> flags;
    for (int i = 0; i < 3; ++i) {
        flags.push_back(std::make_unique<std::atomic<bool>>(false));
        auto probe =
            std::make_unique<TProbe>([goSignal](TProbe&) { goSignal.wait(); }, flags.back().get());
        probe->SetFreeOnTerminate(true);
        probe.release()->Start();
    }
    EXPECT_FALSE(TThread::WaitForAll(std::chrono::milliseconds(20)));
    go.set_value();
    ASSERT_TRUE(TThread::WaitForAll(Patience));
    for (const auto& flag : flags) {
        destroyedCount += *flag ? 1 : 0;
    }
    EXPECT_EQ(destroyedCount, 3);
    // With a timeout of zero this only looks at the present state.
    EXPECT_TRUE(TThread::WaitForAll(std::chrono::milliseconds(0))) << "none runs any more";
}

TEST(TThreadBase, SynchronizeWithoutSynchronizerRunsOnWorker) {
    // Plain variables are enough: both are written on the worker and read after the block, when
    // the probe's destructor has waited for it.
    std::thread::id bodyId;
    std::thread::id callId;
    {
        TProbe probe([&](TProbe& self) {
            bodyId = std::this_thread::get_id();
            self.Synchronize([&] { callId = std::this_thread::get_id(); });
        });
        probe.Start();
    }
    EXPECT_EQ(callId, bodyId);
}

// Calls reach the front end in order, each while the worker waits, and a release-on-end thread
// deletes itself only after its last call has returned.
TEST(TThreadBase, SynchronizeRunsCallsOnFrontEndInOrder) {
    TFrontEnd front;
    std::atomic<bool> destroyed{false};
    // Needs no lock, since the calls that fill it run in RunOne on the test's own thread.
    std::vector<int> seen;
    // Moves to i + 1 only after Synchronize has returned, so call 2 must find 2; a worker that did
    // not wait could already have moved it on.
    std::atomic<int> bodyStep{0};
    auto probe = std::make_unique<TProbe>(
        [&](TProbe& self) {
            for (int i = 0; i < 4; ++i) {
                self.Synchronize([&, i] {
                    EXPECT_EQ(bodyStep.load(), i) << "the worker waits for each call";
                    EXPECT_FALSE(destroyed) << "alive while its calls run";
                    seen.push_back(i);
                });
                bodyStep = i + 1;
            }
        },
        &destroyed);
    // Set before Start, because afterwards the body may already be calling Synchronize, or the
    // object may be gone.
    probe->SetSynchronizer(
        [&front](const std::function<void()>& call) { front.Gate.Deliver(call); });
    probe->SetFreeOnTerminate(true);
    probe.release()->Start();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(front.RunOne());
    }
    // The worker still uses the test's local variables after its last call has run, so the test
    // has to wait here before they go out of scope.
    ASSERT_TRUE(TThread::WaitForAll(Patience));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

// Once the front end has closed its gate, the worker is no longer held and ends by itself.
TEST(TThreadBase, ClosedGateLetsWorkerFinish) {
    TFrontEnd front;
    std::atomic<int> ran{0};
    std::atomic<bool> destroyed{false};
    auto probe = std::make_unique<TProbe>(
        [&](TProbe& self) {
            for (int i = 0; i < 3; ++i) {
                self.Synchronize([&] { ++ran; });
            }
        },
        &destroyed);
    probe->SetSynchronizer(
        [&front](const std::function<void()>& call) { front.Gate.Deliver(call); });
    probe->SetFreeOnTerminate(true);
    probe.release()->Start();
    // Of the three calls the first runs here, the second is taken but still pending when the gate
    // closes, and the third is made after Close. Only the first may count, so ran stays 1.
    ASSERT_TRUE(front.RunOne());
    auto pending = front.Take();
    ASSERT_TRUE(pending.has_value());
    // The worker is waiting for the pending call at this point; Close must release it, or
    // WaitForAll below would time out.
    front.Gate.Close();
    ASSERT_TRUE(TThread::WaitForAll(Patience));
    (*pending)();
    EXPECT_EQ(ran, 1) << "nothing runs after Close";
    EXPECT_TRUE(destroyed);
}

} // namespace
