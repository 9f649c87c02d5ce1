#include "HalvikUI/DemoData.h"

#include "foundation/Localization.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimeZone>

#include <map>

namespace {

struct DemoApp {
    const char* bundleIdentifier;
    const char* title;
    std::vector<const char*> windowTitles;
    const char* url;  // a page address for browsers
    int weight;       // how often it is frontmost
};

const std::vector<DemoApp>& demoApps()
{
    static const std::vector<DemoApp> apps = {
        {"org.kde.kate", "Kate", {"northwind-proposal.md", "contoso-api.cpp", "notes.txt", "roadmap-2026.md"}, nullptr, 6},
        {"org.mozilla.firefox", "Firefox",
         {"Northwind – Project board", "Contoso API reference", "Pull request #482 · contoso/api", "News – Front page",
          "Candidate profile – Recruiting"},
         "https://example.com/", 5},
        {"org.kde.kmail2", "KMail", {"Inbox", "Re: Northwind proposal", "Contoso invoice March", "Weekly update"}, nullptr, 3},
        {"org.kde.konsole", "Konsole", {"build — contoso-api", "ssh northwind-staging", "git log"}, nullptr, 3},
        {"com.slack.Slack", "Slack", {"#northwind", "#contoso-dev", "#general", "Direct message"}, nullptr, 3},
        {"org.gnome.Calendar", "Calendar", {"Week", "Day"}, nullptr, 1},
        {"org.libreoffice.LibreOffice.calc", "LibreOffice Calc", {"budget-2026.ods", "timesheet-march.ods"}, nullptr, 2},
        {"org.kde.okular", "Okular", {"contract-northwind.pdf", "design-guidelines.pdf"}, nullptr, 1},
    };
    return apps;
}

const DemoApp& pickApp(QRandomGenerator& random)
{
    const auto& apps = demoApps();
    int total = 0;
    for (const auto& app : apps) total += app.weight;
    int draw = random.bounded(total);
    for (const auto& app : apps) {
        if (draw < app.weight) return app;
        draw -= app.weight;
    }
    return apps.front();
}

QString projectName(const char* text)
{
    return Localization::localizedString(text, "Sample Data: Name of a sample project.");
}

// Records app activities from `from` to `to` (reference-date seconds).
void recordWork(DatabaseMutator& m, QRandomGenerator& random, double from, double to)
{
    double t = from;
    while (t < to - 60) {
        const DemoApp& app = pickApp(random);
        const double length = 60.0 * (2 + random.bounded(22));
        AppActivityRecord r;
        r.startDate = t;
        r.endDate = std::min(t + length, to);
        r.bundleIdentifier = QString::fromLatin1(app.bundleIdentifier);
        r.applicationTitle = QString::fromLatin1(app.title);
        r.windowTitle = QString::fromUtf8(app.windowTitles[random.bounded(int(app.windowTitles.size()))]);
        if (app.url) r.url = QString::fromLatin1(app.url);
        m.insertAppActivity(r);
        // Short pauses between activities now and then.
        t = r.endDate + (random.bounded(5) == 0 ? 60.0 * random.bounded(1, 6) : 0.0);
    }
}

}  // namespace

namespace DemoData {

double fixedClockStart()
{
    const QDateTime start(QDate(2026, 3, 12), QTime(15, 20), QTimeZone::systemTimeZone());
    return start.toMSecsSinceEpoch() / 1000.0;
}

bool generateIfEmpty(PotentiallyMutableDatabase& db, const DemoDataOptions& options)
{
    bool generated = false;
    db.mutate([&](DatabaseMutator& m) {
        m.disableUndo();
        auto st = m.connection().prepare("SELECT EXISTS (SELECT 1 FROM app_activity) OR EXISTS (SELECT 1 FROM project)");
        if (st.step() && st.int64(0) != 0) return;
        st.reset();

        QRandomGenerator random(options.seed);
        const double now = m.now();
        const QDateTime localNow = ReferenceDate::dateTime(now).toLocalTime();
        const QDate today = localNow.date();
        auto at = [](QDate day, int hour, int minute) {
            return ReferenceDate::secondsSinceReferenceDate(QDateTime(day, QTime(hour, minute), QTimeZone::systemTimeZone()));
        };

        // ---- Projects: clients with sub-projects, internal work, rules ----
        struct ProjectRow {
            const char* title;
            QColor color;
            double score;
            const char* rule;
            const char* parent;
        };
        const ProjectRow projects[] = {
            {"Clients", QColor(0x3a, 0x7b, 0xd5), 1.0, nullptr, nullptr},
            {"Northwind", QColor(0x2e, 0xa0, 0x6b), 1.0, "windowTitle CONTAINS[cd] \"northwind\"", "Clients"},
            {"Contoso", QColor(0x1f, 0x9e, 0xc9), 1.0, "windowTitle CONTAINS[cd] \"contoso\"", "Clients"},
            {"Contoso API", QColor(0x5b, 0x8d, 0xef), 1.0, "application.bundleIdentifier == \"org.kde.konsole\"", "Contoso"},
            {"Internal", QColor(0x8e, 0x5c, 0xd9), 0.5, nullptr, nullptr},
            {"Hiring", QColor(0xb0, 0x6a, 0xd9), 0.5, "windowTitle CONTAINS[c] \"candidate\"", "Internal"},
            {"Finance", QColor(0xc9, 0x8b, 0x2b), 0.5, "application.bundleIdentifier == \"org.libreoffice.LibreOffice.calc\"",
             "Internal"},
            {"Communication", QColor(0xe0, 0x8a, 0x1e), 0.5,
             "application.bundleIdentifier == \"org.kde.kmail2\" OR application.bundleIdentifier == \"com.slack.Slack\"", nullptr},
            {"Planning", QColor(0x6c, 0x6f, 0xd9), 0.5, "application.bundleIdentifier == \"org.gnome.Calendar\"", nullptr},
            {"Distractions", QColor(0xd9, 0x4c, 0x4c), -1.0, "windowTitle CONTAINS[c] \"news\"", nullptr},
            {"Learning", QColor(0x3d, 0xb3, 0x9a), 1.0, nullptr, nullptr},
        };
        std::map<QByteArray, Identifier<Project>> made;
        for (const auto& row : projects) {
            std::optional<Predicate> predicate;
            if (row.rule) predicate = Predicate::parse(QString::fromUtf8(row.rule));
            std::optional<Identifier<Project>> parent;
            if (row.parent) parent = made.at(row.parent);
            made[row.title] = m.insertProject(std::nullopt, projectName(row.title), parent, std::nullopt, row.color,
                                              row.score, false, predicate, {})
                                  .id;
        }

        // ---- Filters ----
        const char* filterComment = "Sample Data: Name of a sample filter.";
        m.insertFilter(Localization::localizedString("Deep Work", filterComment),
                       Predicate::parse(QStringLiteral("application.bundleIdentifier == \"org.kde.kate\" OR "
                                                       "application.bundleIdentifier == \"org.kde.konsole\"")),
                       false, {});
        m.insertFilter(Localization::localizedString("Browsing", filterComment),
                       Predicate::parse(QStringLiteral("application.bundleIdentifier == \"org.mozilla.firefox\"")), false, {});
        m.insertFilter(Localization::localizedString("Northwind Documents", filterComment),
                       Predicate::parse(QStringLiteral("windowTitle CONTAINS[cd] \"northwind\"")), false, {});
        m.insertFilter(Localization::localizedString("Meetings", filterComment),
                       Predicate::parse(QStringLiteral("application.bundleIdentifier == \"org.gnome.Calendar\" OR "
                                                       "windowTitle CONTAINS[c] \"meeting\"")),
                       false, {});

        // ---- A team with three projects of its own ----
        const quint64 teamPermissions = (quint64(1) << int(TeamPermission::createProjects)) |
                                        (quint64(1) << int(TeamPermission::editProjects)) |
                                        (quint64(1) << int(TeamPermission::archiveProjects)) |
                                        (quint64(1) << int(TeamPermission::editRules)) |
                                        (quint64(1) << int(TeamPermission::assignActivities));
        const TeamMembership studio = m.insertTeamMembership(
            42, Localization::localizedString("Aurora Studio", "Sample Data: Name of the sample team."), teamPermissions, 0);
        const struct {
            const char* title;
            QColor color;
        } teamProjects[] = {
            {"Brand Refresh", QColor(0xd9, 0x6c, 0x3d)},
            {"Mobile App", QColor(0x3d, 0x8f, 0xd9)},
            {"Team Meetings", QColor(0x7a, 0x9a, 0x3d)},
        };
        for (const auto& row : teamProjects)
            m.insertProject(studio.id, projectName(row.title), std::nullopt, std::nullopt, row.color, 0.5, false,
                            std::nullopt, {});

        // ---- Integrations: Screen Time with two projects (one hidden), one
        // the web app manages, and one of a kind this version does not know ----
        const Integration screenTime =
            m.insertIntegration(QStringLiteral("com.apple.ScreenTime"), QStringLiteral("screentime"),
                                Localization::localizedString("Screen Time", "Sample Data: Title of the sample Screen Time integration."),
                                true);
        m.insertIntegrationProject(screenTime.id, made.at("Contoso"), QStringLiteral("contoso-devices"),
                                   Localization::localizedString("Contoso devices", "Sample Data: Title of a sample integration project."),
                                   false);
        m.insertIntegrationProject(screenTime.id, std::nullopt, QStringLiteral("games"),
                                   Localization::localizedString("Games", "Sample Data: Title of a sample integration project."),
                                   true);
        const Integration tracker = m.insertIntegration(
            QStringLiteral("web.issueTracker"), QStringLiteral("issue-tracker"),
            Localization::localizedString("Issue Tracker", "Sample Data: Title of the sample web-managed integration."), true);
        m.setIntegrationState(tracker.id, false, SyncCoordinator::defaultWebAppURL().resolved(QUrl(QStringLiteral("integrations/issue-tracker"))));
        m.insertIntegration(QStringLiteral("com.example.FieldNotes"), QStringLiteral("fieldnotes"),
                            Localization::localizedString("Field Notes", "Sample Data: Title of the sample unrecognised integration."),
                            true);

        // ---- Fourteen days of working hours, then today until now ----
        const char* entryComment = "Sample Data: Title of a sample time entry.";
        for (int back = options.days; back >= 1; --back) {
            const QDate day = today.addDays(-back);
            if (day.dayOfWeek() >= 6) continue;  // weekends off
            recordWork(m, random, at(day, 8, 45 + random.bounded(20)), at(day, 12, 15));
            recordWork(m, random, at(day, 13, 5 + random.bounded(20)), at(day, 17, 10 + random.bounded(40)));
            // A stand-up every day, a client call on some days, lunch.
            m.insertTaskActivity(at(day, 9, 30), at(day, 9, 45),
                                 Localization::localizedString("Stand-up", entryComment), QString(),
                                 made.at("Internal"), QStringLiteral("manual"));
            if (random.bounded(2) == 0)
                m.insertTaskActivity(at(day, 11, 0), at(day, 11, 45),
                                     Localization::localizedString("Client call", entryComment), QString(),
                                     made.at("Northwind"), QStringLiteral("manual"));
            m.insertTaskActivity(at(day, 12, 15), at(day, 13, 0), Localization::localizedString("Lunch", entryComment),
                                 QString(), std::nullopt, QStringLiteral("manual"));
        }
        const double morning = at(today, 8, 50);
        const double timerStart = std::max(morning, now - 25 * 60.0);
        if (timerStart > morning + 60) recordWork(m, random, morning, timerStart);
        m.insertTaskActivity(at(today, 9, 30), at(today, 9, 45), Localization::localizedString("Stand-up", entryComment),
                             QString(), made.at("Internal"), QStringLiteral("manual"));
        // The running timer.
        m.insertTaskActivity(timerStart, std::nullopt,
                             Localization::localizedString("Contoso release review", entryComment), QString(),
                             made.at("Contoso"), QStringLiteral("timer"));
        generated = true;
    });
    return generated;
}

void writeDemoCalendars(const QString& folder)
{
    QDir().mkpath(folder);
    const struct {
        const char* file;
        const char* name;
        const char* color;
        const char* events;
    } calendars[] = {
        {"work.ics", "Work", "#2F7FD8",
         "BEGIN:VEVENT\r\nUID:standup@demo\r\nDTSTART:20260302T083000\r\nDTEND:20260302T084500\r\n"
         "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:review@demo\r\nDTSTART:20260312T130000\r\nDTEND:20260312T140000\r\n"
         "SUMMARY:Design review\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:planning@demo\r\nDTSTART:20260311T100000\r\nDTEND:20260311T110000\r\n"
         "SUMMARY:Sprint planning\r\nEND:VEVENT\r\n"},
        {"personal.ics", "Personal", "#3BA55C",
         "BEGIN:VEVENT\r\nUID:lunch@demo\r\nDTSTART:20260312T120000\r\nDTEND:20260312T124500\r\n"
         "SUMMARY:Lunch with Sam\r\nEND:VEVENT\r\n"},
        {"holidays.ics", "Public holidays", nullptr,
         "BEGIN:VEVENT\r\nUID:spring@demo\r\nDTSTART;VALUE=DATE:20260406\r\nDTEND;VALUE=DATE:20260407\r\n"
         "SUMMARY:Spring holiday\r\nEND:VEVENT\r\n"},
        {"team.ics", "Team events", "#C2410C",
         "BEGIN:VEVENT\r\nUID:offsite@demo\r\nDTSTART:20260311T150000\r\nDTEND:20260311T163000\r\n"
         "SUMMARY:Offsite planning\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\n"},
    };
    for (const auto& calendar : calendars) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(calendar.file)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) continue;
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvik//Demo//EN\r\nX-WR-CALNAME:";
        text += calendar.name;
        text += "\r\n";
        if (calendar.color) text += QByteArray("COLOR:") + calendar.color + "\r\n";
        text += calendar.events;
        text += "END:VCALENDAR\r\n";
        file.write(text);
    }
}


}  // namespace DemoData
