#pragma once

// A heavy user's year in the time database, made the same way for every
// benchmark that measures against it: 250 working days of 1 440 application
// activities (360 000 in all) over 40 applications, 60 projects whose rules
// match a tag in three window titles in four, and about 2 000 time entries.
// The generator is deterministic for a given random seed.
//
// Also the timing helpers the benchmarks print their figures with.

#include "HalvikDatabase/HalvikDatabase.h"

#include <QByteArray>
#include <QDate>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace benchdata {

struct ActivityYear {
    // The first day counted (working days are Monday to Friday from it on).
    QDate firstDay = QDate(2024, 1, 1);
    QTimeZone zone = QTimeZone::utc();
    int workingDays = 250;
    int activitiesPerDay = 1440;
    int applications = 40;
    int projects = 60;
    int timeEntries = 2000;
    // A day's activities begin at this hour.
    int firstHour = 8;

    // A year whose working days end on the last working day before `day`.
    static ActivityYear endingBefore(const QDate& day, const QTimeZone& zone);

    int totalActivities() const { return workingDays * activitiesPerDay; }
    // The `index`-th working day (0: the first).
    QDate workingDay(int index) const;
    // The activities of working day `index`, back to back from `firstHour`
    // with short gaps (5 to 44 s each).
    std::vector<AppActivityRecord> dayOfActivities(int index, QRandomGenerator& random) const;
    // `count` activities on `day` from `startSeconds` after its midnight.
    std::vector<AppActivityRecord> activitiesOn(const QDate& day, double startSeconds, int count, QRandomGenerator& random) const;

    // Inserts the projects (with their rules) in one write.
    void insertProjects(PotentiallyMutableDatabase& db) const;
    // Inserts the first `days` working days (one write each) with their
    // share of the time entries.
    void insertDays(PotentiallyMutableDatabase& db, int days, QRandomGenerator& random) const;
    // Projects, then every working day but the last, as the database bench
    // measures it (the last day is left for the insert figure). Answers the
    // milliseconds it took.
    double fillAllButLastDay(PotentiallyMutableDatabase& db, QRandomGenerator& random) const;
    // A new database at `path` (no undo manager) filled that way from the
    // seed every benchmark uses; the milliseconds it took in `generationMs`.
    std::shared_ptr<PotentiallyMutableDatabase> openFilled(const QString& path, double* generationMs = nullptr) const;
};

// The year as the main application sees it: every working day up to
// yesterday (`ActivityYear::endingBefore(today)`), yesterday as an ordinary
// working day also when it falls on a weekend (so that a step back from
// today lands on a full day), then a busy today of `todayActivities`
// activities from half past midnight and `todayEntries` time entries, in
// the system's time zone.
struct YearWithBusyToday {
    QDate today;
    ActivityYear year;
    int todayActivities = 3000;
    int todayEntries = 12;

    explicit YearWithBusyToday(const QDate& today);
    bool extraYesterday() const { return today.addDays(-1).dayOfWeek() > 5; }
    int totalActivities() const
    {
        return year.totalActivities() + (extraYesterday() ? year.activitiesPerDay : 0) + todayActivities;
    }
    // Answers the milliseconds it took.
    double fill(PotentiallyMutableDatabase& db, QRandomGenerator& random) const;
    // Today's range in the system's time zone.
    DateRangeHolder todayRange() const;
};

// Makes `profile` a fresh profile folder holding `data`'s database at the
// profile's database path (`databasePath`), filled with seed 42. A database
// made earlier in the same folder for the same day is kept (its marker file
// says so) and everything else in the profile is removed. Answers the
// seconds the generation took (0 when kept).
double prepareProfileWithYear(const QString& profile, const QString& databasePath, const YearWithBusyToday& data);

// Removes a database file with its WAL and shared-memory files.
void removeDatabaseFiles(const QString& path);

// ---- Timing ----
double milliseconds(const std::function<void()>& work);
// The fastest of `runs` runs.
double best(int runs, const std::function<void()>& work);
double median(std::vector<double> values);

// One figure, with its ratio to the floor when `floorMs` > 0:
//   "  <name>   12.34 ms    1.23x of <floorName>"
void printRow(const char* name, double ms, double floorMs, const char* floorName);

// Runs this program again with `arguments` (and the environment changed by
// `environment`: "NAME=value" sets, "NAME" removes), waits for it and
// answers its standard output. When it fails (time-out, crash, non-zero
// status) a message goes to standard error, `*ok` (if given) is false and
// the answer is what it printed before.
QByteArray runChild(const QStringList& arguments, const QStringList& environment = {}, int timeoutMs = 120000,
                    bool* ok = nullptr);
// The monotonic clock in nanoseconds (the same in every process), to pass a
// start instant to a child.
long long monotonicNanoseconds();
// Milliseconds since `start` (monotonicNanoseconds()).
double millisecondsSince(long long start);
// A child's figures: "name value name value ..." on each line, every line.
std::map<std::string, double> parseFigures(const QByteArray& output);

// ---- Memory ----
// The process's resident set now and at its peak, in MiB (0 where the
// system does not say).
double residentMiB();
double peakResidentMiB();

}  // namespace benchdata
