#pragma once

// Operation queues as streams.

#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Observable.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

class OperationQueue;

// Whether `queue` has operations queued or running: the value at
// subscription, then every change, on the thread making the change. The
// queue must outlive the subscriptions.
rx::Observable<bool> hasUnfinishedOperations(OperationQueue& queue);
