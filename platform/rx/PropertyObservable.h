#pragma once

// A notifying Qt property as a stream (the stand-in for key-value
// observation with the initial and new options): its value when
// subscribed, then its value after every emission of its NOTIFY signal, on
// the thread that emits it. The stream completes when the object is
// destroyed. A property without a NOTIFY signal gives its value once and
// completes; an unknown property is an error.

// Qt's `emit` and `forever` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QObject>
#include <QVariant>

namespace rx {

Observable<QVariant> fromPropertyVariant(QObject* object, const char* propertyName);

// The property's values converted to T (QVariant::value<T>()).
template <class T>
Observable<T> fromProperty(QObject* object, const char* propertyName)
{
    return fromPropertyVariant(object, propertyName).map([](const QVariant& value) { return value.value<T>(); });
}

}  // namespace rx
