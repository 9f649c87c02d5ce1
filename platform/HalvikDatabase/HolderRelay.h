#pragma once

// Qt's `forever` macro must not meet the stream headers' names.
#pragma push_macro("forever")
#undef forever
#include "rx/Subjects.h"
#pragma pop_macro("forever")

#include <memory>

// A relay of one holder snapshot: a BehaviorRelay of the streams library that
// holds the current (optional) snapshot and replays it at subscription. The
// database handle accepts new values on the main thread only, so observers
// run there.
template <class Holder>
class HolderRelay : public rx::BehaviorRelay<std::shared_ptr<const Holder>> {
public:
    using Value = std::shared_ptr<const Holder>;

    HolderRelay() : rx::BehaviorRelay<Value>(Value()) {}
    HolderRelay(const HolderRelay&) = delete;
    HolderRelay& operator=(const HolderRelay&) = delete;

    // The relay as a plain stream.
    rx::Observable<Value> asObservable() const { return *this; }
};
