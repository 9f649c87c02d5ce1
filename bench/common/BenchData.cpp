#include "BenchData.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <time.h>

namespace benchdata {

ActivityYear ActivityYear::endingBefore(const QDate& day, const QTimeZone& zone)
{
    ActivityYear year;
    year.zone = zone;
    QDate d = day.addDays(-1);
    int found = 0;
    while (true) {
        if (d.dayOfWeek() <= 5 && ++found == year.workingDays) break;
        d = d.addDays(-1);
    }
    year.firstDay = d;
    return year;
}

QDate ActivityYear::workingDay(int index) const
{
    QDate d = firstDay;
    int found = 0;
    while (true) {
        if (d.dayOfWeek() <= 5) {
            if (found == index) return d;
            ++found;
        }
        d = d.addDays(1);
    }
}

std::vector<AppActivityRecord> ActivityYear::activitiesOn(const QDate& day, double startSeconds, int count,
                                                          QRandomGenerator& random) const
{
    std::vector<AppActivityRecord> rows;
    rows.reserve(size_t(count));
    double t = DateRangeHolder::day(day, zone).startSeconds() + startSeconds;
    for (int i = 0; i < count; ++i) {
        AppActivityRecord r;
        const double length = 5 + random.bounded(40);
        r.startDate = t;
        r.endDate = t + length;
        const int app = random.bounded(applications);
        r.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
        r.applicationTitle = QStringLiteral("App %1").arg(app);
        // Three in four carry a project's tag in their title.
        if (random.bounded(4) != 0)
            r.windowTitle = QStringLiteral("Task %1 for project-%2").arg(random.bounded(30)).arg(random.bounded(projects));
        else
            r.windowTitle = QStringLiteral("Untitled %1").arg(random.bounded(50));
        rows.push_back(r);
        t += length + random.bounded(3);
    }
    return rows;
}

std::vector<AppActivityRecord> ActivityYear::dayOfActivities(int index, QRandomGenerator& random) const
{
    return activitiesOn(workingDay(index), firstHour * 3600.0, activitiesPerDay, random);
}

void ActivityYear::insertProjects(PotentiallyMutableDatabase& db) const
{
    db.mutate([&](DatabaseMutator& m) {
        for (int p = 0; p < projects; ++p) {
            const auto rule = Predicate::parse(QStringLiteral("windowTitle ENDSWITH \"project-%1\"").arg(p));
            m.insertProject(std::nullopt, QStringLiteral("Project %1").arg(p), std::nullopt, std::nullopt, QColor(Qt::blue), 0,
                            false, rule, {});
        }
    });
}

void ActivityYear::insertDays(PotentiallyMutableDatabase& db, int days, QRandomGenerator& random) const
{
    const int entriesPerDay = timeEntries / workingDays;
    for (int day = 0; day < days; ++day) {
        const auto rows = dayOfActivities(day, random);
        db.mutate([&](DatabaseMutator& m) {
            for (const auto& r : rows) m.insertAppActivity(r);
            for (int e = 0; e < entriesPerDay; ++e) {
                const double s = rows[size_t(e * 100) % rows.size()].startDate;
                m.insertTaskActivity(s, s + 1800, QStringLiteral("Entry"), QString(), std::nullopt, QStringLiteral("manual"));
            }
        });
    }
}

double ActivityYear::fillAllButLastDay(PotentiallyMutableDatabase& db, QRandomGenerator& random) const
{
    return milliseconds([&] {
        insertProjects(db);
        insertDays(db, workingDays - 1, random);
    });
}

std::shared_ptr<PotentiallyMutableDatabase> ActivityYear::openFilled(const QString& path, double* generationMs) const
{
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = path;
    configuration.withUndoManager = false;
    auto db = PotentiallyMutableDatabase::open(configuration);
    QRandomGenerator random(42);
    const double generation = fillAllButLastDay(*db, random);
    if (generationMs) *generationMs = generation;
    return db;
}

YearWithBusyToday::YearWithBusyToday(const QDate& day)
    : today(day), year(ActivityYear::endingBefore(day, QTimeZone::systemTimeZone()))
{
}

double YearWithBusyToday::fill(PotentiallyMutableDatabase& db, QRandomGenerator& random) const
{
    return milliseconds([&] {
        year.insertProjects(db);
        year.insertDays(db, year.workingDays, random);
        if (extraYesterday()) {
            const auto rows = year.activitiesOn(today.addDays(-1), year.firstHour * 3600.0, year.activitiesPerDay, random);
            db.mutate([&](DatabaseMutator& m) {
                for (const auto& r : rows) m.insertAppActivity(r);
            });
        }
        const auto rows = year.activitiesOn(today, 1800, todayActivities, random);
        db.mutate([&](DatabaseMutator& m) {
            for (const auto& r : rows) m.insertAppActivity(r);
            for (int e = 0; e < todayEntries; ++e) {
                const double s = rows[size_t(e) * rows.size() / size_t(std::max(1, todayEntries))].startDate;
                m.insertTaskActivity(s, s + 1200, QStringLiteral("Entry %1").arg(e), QString(), std::nullopt,
                                     QStringLiteral("manual"));
            }
        });
    });
}

DateRangeHolder YearWithBusyToday::todayRange() const
{
    return DateRangeHolder::day(today, year.zone);
}

QByteArray runChild(const QStringList& arguments, const QStringList& environment, int timeoutMs, bool* ok)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& assignment : environment) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        if (equals < 0)
            env.remove(assignment);
        else
            env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    const bool finished = child.waitForFinished(timeoutMs);
    const bool succeeded = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!succeeded) {
        std::fprintf(stderr, "child %s failed (%s %d)\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     !finished ? "timed out" : child.exitStatus() == QProcess::CrashExit ? "crashed" : "exit status",
                     child.exitCode());
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
    }
    if (ok) *ok = succeeded;
    return child.readAllStandardOutput();
}

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

namespace {

// Removes what `folder` holds except the files `kept` (absolute paths) and
// the folders on their way.
void clearFolderKeeping(const QString& folder, const QStringList& kept)
{
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = entry.absoluteFilePath();
        if (kept.contains(path)) continue;
        const bool onTheWay = std::any_of(kept.begin(), kept.end(), [&](const QString& k) { return k.startsWith(path + QLatin1Char('/')); });
        if (entry.isDir() && !entry.isSymLink() && onTheWay)
            clearFolderKeeping(path, kept);
        else if (entry.isDir() && !entry.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

}  // namespace

double prepareProfileWithYear(const QString& profile, const QString& databasePath, const YearWithBusyToday& data)
{
    const QString marker = databasePath + QStringLiteral(".bench");
    const QString expected = QStringLiteral("%1 %2\n").arg(data.today.toString(Qt::ISODate)).arg(data.totalActivities());
    QFile markerFile(marker);
    const bool reusable = QFileInfo::exists(databasePath) && markerFile.open(QIODevice::ReadOnly)
                          && QString::fromUtf8(markerFile.readAll()) == expected;
    markerFile.close();
    // Everything but the database goes.
    const QFileInfo database(databasePath);
    QDir(profile).mkpath(QStringLiteral("."));
    QStringList kept;
    if (reusable)
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral(".bench")})
            kept << database.absoluteFilePath() + suffix;
    clearFolderKeeping(QFileInfo(profile).absoluteFilePath(), kept);
    if (reusable) return 0;

    QDir().mkpath(database.absolutePath());
    removeDatabaseFiles(databasePath);
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = databasePath;
    configuration.withUndoManager = false;
    double generation = 0;
    {
        auto db = PotentiallyMutableDatabase::open(configuration);
        QRandomGenerator random(42);
        generation = data.fill(*db, random);
    }
    if (markerFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) markerFile.write(expected.toUtf8());
    return generation / 1000;
}

double millisecondsSince(long long start)
{
    return double(monotonicNanoseconds() - start) / 1e6;
}

std::map<std::string, double> parseFigures(const QByteArray& output)
{
    std::map<std::string, double> values;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        for (int i = 0; i + 1 < words.size(); i += 2) {
            bool ok = false;
            const double value = words[i + 1].toDouble(&ok);
            if (ok) values[words[i].toStdString()] = value;
        }
    }
    return values;
}

void removeDatabaseFiles(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double best(int runs, const std::function<void()>& work)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) fastest = std::min(fastest, milliseconds(work));
    return fastest;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void printRow(const char* name, double ms, double floorMs, const char* floorName)
{
    if (floorMs > 0)
        std::printf("  %-46s %9.2f ms   %6.2fx of %s\n", name, ms, ms / floorMs, floorName);
    else
        std::printf("  %-46s %9.2f ms\n", name, ms);
}

namespace {

double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;  // kB
    return 0;
}

}  // namespace

double residentMiB()
{
    return statusMiB("VmRSS");
}

double peakResidentMiB()
{
    return statusMiB("VmHWM");
}

}  // namespace benchdata
