#pragma once

// Update batches: what makes a combine-latest with debounced dependent
// updates recompute once per root change.
//
// Propagation is synchronous on the emitting thread. An emission of a root
// opens a batch on its thread for the time its subscribers take. Roots are:
// subjects and relays, streams marked as having no dependencies,
// notifications and preference changes (rx/FoundationObservables.h), and
// values sent from a scheduler's job (observeOn, throttle, debounce, delay,
// creation with a scheduler). A debouncing
// combiner that receives a value while a batch is open only marks itself
// dirty; when the outermost batch of the thread closes, the dirty combiners
// emit, one at a time, lowest dependency rank first (a combiner fed by
// another one has the higher rank), each once. Emissions made while the
// dirty combiners flush join the same flush, so combiners that are dirtied by
// a flushing combiner still emit once, after it.
//
// Batches are per thread: a value that reaches a combiner on another thread
// (after observeOn, for example) opens that thread's own batch.

#include <cstdint>
#include <memory>

namespace rx {
namespace detail {

// Something that waits for the end of the batch to emit.
class BatchParticipant {
public:
    virtual ~BatchParticipant() = default;
    // Called once per batch in which `markDirty` was called, on the thread of
    // that batch, when the outermost batch closes.
    virtual void flushBatch() = 0;
};

void beginBatch();
void endBatch();
// Whether a batch is open on the calling thread.
bool inBatch();
// Closes a batch that a callback threw out of: when it was the outermost,
// its pending emissions are dropped instead of flushed.
void abandonBatch();
// Runs `body` inside a batch when `open` is true (as an optional batch
// scope would, but letting an error of the flush reach the caller).
template <class F>
void withBatch(bool open, F&& body)
{
    if (!open) {
        body();
        return;
    }
    beginBatch();
    try {
        body();
    } catch (...) {
        abandonBatch();
        throw;
    }
    endBatch();
}
// Queues `participant` to flush when the outermost batch closes (at most
// once per call; callers keep their own dirty flag). Participants that are
// gone by then are skipped.
void markDirty(std::weak_ptr<BatchParticipant> participant, int rank);

}  // namespace detail

// Opens a batch for its lifetime: debouncing combiners reached while it is
// open emit once when the outermost batch closes. Use it around a group of
// root updates that belong together (several relays set by one change).
class BatchScope {
public:
    BatchScope() { detail::beginBatch(); }
    ~BatchScope() noexcept(false) { detail::endBatch(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;
};

}  // namespace rx
