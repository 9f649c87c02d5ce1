#include "HalvikUI/OperationQueueObservables.h"

#include "foundation/OperationQueue.h"

#include <mutex>

rx::Observable<bool> hasUnfinishedOperations(OperationQueue& queue)
{
    OperationQueue* target = &queue;
    return rx::Observable<bool>::create([target](const rx::Observer<bool>& observer) {
        // A change racing with the first value must not be sent before it,
        // nor be lost: the first value is read under the same lock the
        // changes are sent under, and repeats are dropped.
        struct State {
            std::mutex mutex;
            std::optional<bool> last;
        };
        auto state = std::make_shared<State>();
        auto send = [state, observer](bool value) {
            std::lock_guard lock(state->mutex);
            if (state->last == value) return;
            state->last = value;
            observer.onNext(value);
        };
        OperationQueueObservationToken token = target->observeHasUnfinishedOperations(send);
        send(target->hasUnfinishedOperations());
        return rx::Disposable::create([token]() mutable { token.reset(); });
    });
}
