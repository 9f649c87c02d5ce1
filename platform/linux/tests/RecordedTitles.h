#pragma once

// What a helper run on a private desktop recorded, for the end-to-end tests:
// each activity as `<application> "<title>" <start>–<end>` (seconds after
// `started`), and when the activity with a given title ended.

#include "HalvikDatabase/values/DateRange.h"
#include "HalvikUI/DatabaseWrapper.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>

struct RecordedTitles {
    QStringList lines;
    std::optional<double> endOfTitle;  // the end of the last activity titled `watchedTitle`
    std::string description;           // the lines and the helper's output, for failure messages

    bool contains(const QString& title) const
    {
        return !lines.filter(QLatin1Char('"') + title + QLatin1Char('"')).isEmpty();
    }
};

// Reads the profile's time database around `started`.
inline RecordedTitles readRecordedTitles(double started, const QString& watchedTitle, const QString& helperOutput)
{
    RecordedTitles result;
    std::shared_ptr<DatabaseWrapper> database;
    EXPECT_NO_THROW(database = DatabaseWrapper::openSharedInstance());
    if (!database) return result;
    const auto activities = database->db()->appActivities(DateRangeHolder(started - 60, started + 600));
    for (const auto& activity : activities) {
        const QString title = activity.windowTitle.value_or(QString());
        result.lines << QStringLiteral("%1 \"%2\" %3–%4")
                            .arg(activity.application ? activity.application->displayName() : QStringLiteral("?"), title)
                            .arg(activity.startDate - started, 0, 'f', 1)
                            .arg(activity.endDate - started, 0, 'f', 1);
        if (title == watchedTitle) result.endOfTitle = activity.endDate;
    }
    result.description =
        result.lines.join(QLatin1Char('\n')).toStdString() + "\n--- helper output:\n" + helperOutput.toStdString();
    return result;
}
