#pragma once

#include "ActivityRecords/HVActivity.h"

#include <QString>

#include <concepts>

// The protocol of the service's Apple-Event extractors. An extractor is a
// class without instances and without state, used through its class method:
//
//     class HVSomeInfoExtractor : public HVAppleScriptInfoExtractor {
//     public:
//         static QString className() { return QStringLiteral("HVSomeInfoExtractor"); }
//         static void writeDetailsForActivity(HVActivity& activity);
//     };
//
// `writeDetailsForActivity` asks the activity's application by Apple Events
// and writes what it finds into `activity.details()`; it never reports an
// error and writes only what it found. It runs on the service's main queue,
// one request at a time.
//
// The service uses the shared HVActivity of ActivityRecords (the same shape
// as the helper's); it is built by the service around the received record.
class HVAppleScriptInfoExtractor {
public:
    HVAppleScriptInfoExtractor() = delete;
};

template <typename T>
concept AdoptsAppleScriptInfoExtractor =
    std::derived_from<T, HVAppleScriptInfoExtractor> && requires(HVActivity& activity) {
        { T::writeDetailsForActivity(activity) } -> std::same_as<void>;
        { T::className() } -> std::convertible_to<QString>;
    };

// An extractor class as a value: its name and its class method. The null
// value (no method) stands for a class that does not adopt the protocol.
struct HVAppleScriptInfoExtractorClass {
    QString name;
    void (*writeDetailsForActivity)(HVActivity&) = nullptr;

    bool isValid() const { return writeDetailsForActivity != nullptr; }

    template <AdoptsAppleScriptInfoExtractor T>
    static HVAppleScriptInfoExtractorClass of()
    {
        return HVAppleScriptInfoExtractorClass{T::className(), &T::writeDetailsForActivity};
    }

    friend bool operator==(const HVAppleScriptInfoExtractorClass& a, const HVAppleScriptInfoExtractorClass& b)
    {
        return a.name == b.name && a.writeDetailsForActivity == b.writeDetailsForActivity;
    }
};
