#pragma once

// Work spread over the processor's cores for a computation that must be
// done before the caller goes on (a grouping of a month of activities), and
// objects released off the calling thread.
//
// These run on real threads whatever Scheduler is installed: a call ends
// only when all its work has run, so a virtual scheduler's order of events
// is the same as on one thread.

#include <cstddef>
#include <functional>
#include <memory>

namespace ParallelWork {

// How many threads one `forEach` may use, the caller's included (the
// processor's cores, at most 8).
size_t workerCount();

// Runs `body(index, worker)` for every index below `count` and returns when
// all have run. The caller's thread takes part; `worker` (below
// `workerCount()`) names the thread a body runs on, and one thread is always
// the same worker, so per-worker scratch needs no lock. Indices are taken in
// increasing order (put the largest pieces first). `maxWorkers` (0: no
// limit) caps the threads used. A call made from within a body may use
// idle threads too; its bodies on the calling thread have the caller's
// worker (they run while the outer body waits for them). The first
// exception a body throws is thrown here once the other bodies have
// stopped; indices not yet taken are skipped.
void forEach(size_t count, const std::function<void(size_t index, size_t worker)>& body, size_t maxWorkers = 0);

// While one exists on a thread, `forEach` called there runs every body on
// that thread, in order: the same work done serially (to compare with, or
// where the pool's threads would cost too much memory).
class SerialScope {
public:
    SerialScope();
    ~SerialScope();
    SerialScope(const SerialScope&) = delete;
    SerialScope& operator=(const SerialScope&) = delete;
};

// Lets go of `object` on a background thread: freeing a large tree (a month
// of grouped activities) costs tens of milliseconds that the caller should
// not wait for. The object's destructor must not need the calling thread.
void releaseInBackground(std::shared_ptr<const void> object);
// Waits until everything handed to `releaseInBackground` so far is released.
void waitForBackgroundReleases();

}  // namespace ParallelWork
