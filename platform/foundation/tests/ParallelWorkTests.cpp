// Work spread over threads: every index once, per-worker exclusion, errors,
// nested calls, and releases off the calling thread.
#include "foundation/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelWork, RunsEveryIndexOnceAndNeverTwoBodiesOnOneWorker)
{
    const size_t workers = ParallelWork::workerCount();
    ASSERT_GE(workers, 1u);
    ASSERT_LE(workers, 8u);
    for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(5000)}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::atomic<int>> busy(workers);
        std::atomic<bool> overlap{false}, outOfRange{false};
        ParallelWork::forEach(count, [&](size_t index, size_t worker) {
            if (worker >= workers) {
                outOfRange = true;
                return;
            }
            if (busy[worker].fetch_add(1) != 0) overlap = true;
            runs[index].fetch_add(1);
            busy[worker].fetch_sub(1);
        });
        EXPECT_FALSE(overlap) << count;
        EXPECT_FALSE(outOfRange) << count;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
    }
}

TEST(ParallelWork, CapsTheThreadsAndSpreadsNestedCalls)
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    ParallelWork::forEach(
        200,
        [&](size_t, size_t) {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        },
        2);
    EXPECT_LE(threads.size(), 2u);

    // Nested calls: every inner index once, and no worker number on two
    // threads at once.
    const size_t workers = ParallelWork::workerCount();
    std::vector<std::atomic<std::thread::id>> owner(workers);
    std::atomic<int> inner{0};
    std::atomic<bool> shared{false};
    const auto claim = [&](size_t worker) {
        std::thread::id none;
        const auto self = std::this_thread::get_id();
        if (!owner[worker].compare_exchange_strong(none, self) && none != self) shared = true;
    };
    ParallelWork::forEach(16, [&](size_t, size_t worker) {
        claim(worker);
        ParallelWork::forEach(10, [&](size_t, size_t nestedWorker) {
            claim(nestedWorker);
            ++inner;
        });
    });
    EXPECT_EQ(inner.load(), 160);
    EXPECT_FALSE(shared);
}

TEST(ParallelWork, ThrowsTheFirstErrorAfterTheOthersStopped)
{
    std::atomic<int> running{0}, after{0};
    EXPECT_THROW(ParallelWork::forEach(10000,
                                       [&](size_t index, size_t) {
                                           ++running;
                                           if (index == 3) throw std::runtime_error("piece 3");
                                           --running;
                                           ++after;
                                       }),
                 std::runtime_error);
    // Only the throwing body is left counted: no body still runs.
    EXPECT_EQ(running.load(), 1);
    EXPECT_LT(after.load(), 10000);
}

// A scope held for memory's sake keeps allocating work on the caller's
// thread, lets light work spread, and holds inside light bodies too; the
// plain scope holds everything.
TEST(ParallelWork, ScopesHoldHeavyWorkOrEverything)
{
    const auto threadsOf = [](size_t count, ParallelWork::Weight weight, bool waitForTwo) {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        ParallelWork::forEach(
            count,
            [&](size_t, size_t) {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                // Light bodies wait (a while) for a second thread to join.
                for (int spin = 0; waitForTwo && spin < 20000; ++spin) {
                    {
                        std::lock_guard lock(mutex);
                        if (threads.size() > 1) break;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            },
            0, weight);
        return threads;
    };
    const bool spreads = ParallelWork::workerCount() > 1;
    {
        const ParallelWork::SerialScope scope(ParallelWork::SerialScope::Holds::heavyWork);
        EXPECT_EQ(threadsOf(64, ParallelWork::Weight::heavy, false), std::set{std::this_thread::get_id()});
        if (spreads) {
            EXPECT_GT(threadsOf(8, ParallelWork::Weight::light, true).size(), 1u);
        }
        // Heavy work inside a light body stays on that body's thread.
        std::atomic<bool> spreadInside{false};
        ParallelWork::forEach(
            16,
            [&](size_t, size_t) {
                const std::thread::id body = std::this_thread::get_id();
                ParallelWork::forEach(32, [&](size_t, size_t) {
                    if (std::this_thread::get_id() != body) spreadInside = true;
                });
            },
            0, ParallelWork::Weight::light);
        EXPECT_FALSE(spreadInside);
    }
    EXPECT_EQ(ParallelWork::holdsEverything(), !spreads);
    const ParallelWork::SerialScope everything;
    EXPECT_TRUE(ParallelWork::holdsEverything());
    EXPECT_EQ(threadsOf(64, ParallelWork::Weight::light, false), std::set{std::this_thread::get_id()});
}

TEST(ParallelWork, ReleasesOffTheCallingThread)
{
    struct Probe {
        explicit Probe(std::atomic<std::thread::id>* on) : releasedOn(on) {}
        std::atomic<std::thread::id>* releasedOn;
        ~Probe() { releasedOn->store(std::this_thread::get_id()); }
    };
    std::atomic<std::thread::id> releasedOn{};
    auto probe = std::make_shared<Probe>(&releasedOn);
    ParallelWork::releaseInBackground(std::move(probe));
    ParallelWork::releaseInBackground(nullptr);
    ParallelWork::waitForBackgroundReleases();
    EXPECT_NE(releasedOn.load(), std::thread::id());
    EXPECT_NE(releasedOn.load(), std::this_thread::get_id());
}

}  // namespace
