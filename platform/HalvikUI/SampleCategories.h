#pragma once

// The sample projects and filters a new user starts with, and two small
// services of the main application's launch: the usage-event upload (events
// stay on this machine) and the date-range picker's error logger.

#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

class DatabaseMutator;

class SampleCategories {
public:
    // Once true, stay true (main-application preferences).
    static bool sampleProjectsCreated();
    static void setSampleProjectsCreated(bool value);
    static bool sampleFiltersCreated();
    static void setSampleFiltersCreated(bool value);

    // Inside the caller's write; each made entity is marked as a sample.
    static void createSampleProjects(DatabaseMutator& mutator);
    static void createSampleFilters(DatabaseMutator& mutator);
};

class HalvikAnalyticsAdapter {
public:
    static HalvikAnalyticsAdapter& sharedInstance();
    static void resetForTesting();

    // Usage events are kept on this machine: the request is logged and
    // nothing is sent.
    void tryUploadingEvents();
    int uploadRequestCount() const;

private:
    mutable std::mutex m_mutex;
    int m_requests = 0;
};

// Reports dates the date-range picker could not compute (usage event
// "DateRangePicker.dateError").
class AnalyticsDateErrorLogger {
public:
    static AnalyticsDateErrorLogger& sharedInstance();
    void logDateError(const QString& context, const QDateTime& date);
};
