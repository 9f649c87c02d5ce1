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

// What a call's bodies leave in the pool's heaps. `light` ones free next to
// nothing there (they fill storage the caller made, or what they allocate
// is kept in the result): a scope kept for memory's sake (below) leaves
// them spread.
enum class Weight { heavy, light };
void forEach(size_t count, const std::function<void(size_t index, size_t worker)>& body, size_t maxWorkers,
             Weight weight);

// While one exists on a thread, `forEach` called there runs every body on
// that thread, in order: the same work done serially (to compare with), or,
// with `heavyWork`, only the calls whose bodies allocate (where the pool's
// threads, each keeping a heap of its own, would cost too much memory).
// Bodies of a spread light call see the scope too.
class SerialScope {
public:
    enum class Holds { everything, heavyWork };
    explicit SerialScope(Holds holds = Holds::everything);
    ~SerialScope();
    SerialScope(const SerialScope&) = delete;
    SerialScope& operator=(const SerialScope&) = delete;

private:
    Holds m_holds;
};

// Whether a scope holding everything is open on this thread (or there is
// one thread only): work that is split up only to be spread can be done in
// one piece.
bool holdsEverything();
// Whether a scope holds the heavy bodies of `forEach` called here on this
// thread (any scope, or one thread only).
bool holdsHeavyWork();

// Lets go of `object` on a background thread: freeing a large tree (a month
// of grouped activities) costs tens of milliseconds that the caller should
// not wait for. The object's destructor must not need the calling thread.
void releaseInBackground(std::shared_ptr<const void> object);
// Gives the memory freed in the threads' heaps back to the system, on the
// background thread: a large computation spread over the pool leaves each
// thread's heap holding what it freed.
void returnFreedMemoryInBackground();
// Waits until everything handed to `releaseInBackground` so far is released.
void waitForBackgroundReleases();

}  // namespace ParallelWork
