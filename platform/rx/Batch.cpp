#include "rx/Batch.h"

#include <exception>
#include <queue>
#include <vector>

namespace rx::detail {

namespace {

struct Pending {
    int rank;
    std::uint64_t sequence;
    std::weak_ptr<BatchParticipant> participant;
};

// Lowest rank first; equal ranks in the order they became dirty.
struct Later {
    bool operator()(const Pending& a, const Pending& b) const
    {
        if (a.rank != b.rank) return a.rank > b.rank;
        return a.sequence > b.sequence;
    }
};

struct ThreadBatch {
    int depth = 0;
    bool flushing = false;
    std::uint64_t nextSequence = 0;
    std::priority_queue<Pending, std::vector<Pending>, Later> dirty;
};

ThreadBatch& threadBatch()
{
    thread_local ThreadBatch batch;
    return batch;
}

void flush(ThreadBatch& batch)
{
    // While flushing, the batch stays open (depth 1) so that what the
    // flushing combiners reach is collected into the same flush.
    batch.flushing = true;
    batch.depth = 1;
    try {
        while (!batch.dirty.empty()) {
            auto next = batch.dirty.top();
            batch.dirty.pop();
            if (auto participant = next.participant.lock()) participant->flushBatch();
        }
    } catch (...) {
        batch.dirty = {};
        batch.depth = 0;
        batch.flushing = false;
        throw;
    }
    batch.depth = 0;
    batch.flushing = false;
}

}  // namespace

void beginBatch()
{
    ++threadBatch().depth;
}

void endBatch()
{
    auto& batch = threadBatch();
    if (batch.depth <= 0) return;
    if (--batch.depth > 0) return;
    if (batch.flushing || batch.dirty.empty()) return;
    if (std::uncaught_exceptions() > 0) {
        // A callback threw through the batch: drop the pending emissions
        // rather than run more callbacks while unwinding.
        batch.dirty = {};
        return;
    }
    flush(batch);
}

void abandonBatch()
{
    auto& batch = threadBatch();
    if (batch.depth <= 0) return;
    if (--batch.depth > 0 || batch.flushing) return;
    batch.dirty = {};
}

bool inBatch()
{
    return threadBatch().depth > 0;
}

void markDirty(std::weak_ptr<BatchParticipant> participant, int rank)
{
    auto& batch = threadBatch();
    batch.dirty.push(Pending{rank, batch.nextSequence++, std::move(participant)});
}

}  // namespace rx::detail
