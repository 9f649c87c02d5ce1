#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

// Usage events, kept on this machine only: one JSON object per line in
// `Profile::dataDirectory() + "/Analytics/events.jsonl"`, rotated when it
// grows past `maximumLogSize` (three older files are kept). Nothing is
// sent anywhere.
//
// Events are recorded only while the user has not turned usage data off
// (MainAppPreferences.appCenterEnabled, "Privacy_appCenterEnabled").
//
// Attribute values: text, numbers and Booleans. A missing text (a null
// QVariant or a null QString) is written as "(nil)". The attributes of an
// event flagged `sensitive` never appear in the clear: each text value is
// replaced by "hmac:" and the hex HMAC-SHA256 of the text under a random
// per-profile key (kept in the data folder, readable by the user only);
// numbers and Booleans are kept; anything else is dropped.
class AnalyticsWrapper
{
public:
    enum class SamplingFrequency { always, high, medium, low };
    struct Flags
    {
        enum Value : unsigned { none = 0, sensitive = 1u << 0, critical = 1u << 1 };
    };
    using FlagSet = unsigned;

    // Sampling: always 1, high 1/2, medium 1/10, low 1/100 of the events are
    // recorded; `critical` events are always recorded.
    static void logEvent(const QString& name, const QVariantMap& attributes = {});
    static void logEvent(const QString& name, const QVariantMap& attributes, SamplingFrequency samplingFrequency,
                         FlagSet flags);

    // Rounds to one significant digit on a logarithmic scale (1, 2, 5, 10,
    // 20, 50, ...), keeping the sign; 0 stays 0. Used for counts and
    // durations in event attributes.
    static double roundNumberToLogScale(double value);

    static QString logFilePath();
    static constexpr qint64 maximumLogSize = 1024 * 1024;

    // Tests: the source of the sampling draw (a number in [0, 1)).
    static void setRandomSourceForTesting(std::function<double()> source);
    static void resetForTesting();
};
