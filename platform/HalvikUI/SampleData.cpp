#include "HalvikUI/SampleData.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <map>

namespace {

QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("SampleData", text, comment);
}

struct SampleApp {
    const char* bundleIdentifier;
    const char* title;
    const char* windowTitles[3];
    const char* url;
};

const SampleApp kApps[] = {
    {"com.example.Mail", "Mail", {"Inbox", "Re: Proposal for Northwind", "Weekly update"}, nullptr},
    {"com.example.Browser", "Browser", {"Northwind – Project board", "Documentation", "News"}, "https://example.com/"},
    {"com.example.Editor", "Editor", {"proposal-northwind.md", "notes.txt", "budget.csv"}, nullptr},
    {"com.example.Chat", "Chat", {"#team", "Northwind kickoff", "Lunch?"}, nullptr},
    {"com.example.Calendar", "Calendar", {"Week", "Day", "Month"}, nullptr},
};

class SampleProjectsSource final : public SampleDataSource {
public:
    QString name() const override { return QStringLiteral("projects"); }
    void generate(DatabaseMutator& m, const SampleDataContext&) const override
    {
        if (!sampleDataGeneratorConfig().projects) return;
        struct Row {
            QString title;
            QColor color;
            double score;
            const char* rule;
            const char* parent;
        };
        const Row rows[] = {
            {tr("Clients", "Sample Data: Name of a sample project."), QColor(0x3a, 0x7b, 0xd5), 1.0, nullptr, nullptr},
            {tr("Northwind", "Sample Data: Name of a sample client project."), QColor(0x2e, 0xa0, 0x6b), 1.0,
             "windowTitle CONTAINS[cd] \"northwind\"", "Clients"},
            {tr("Communication", "Sample Data: Name of a sample project."), QColor(0xe0, 0x8a, 0x1e), 0.5,
             "application.bundleIdentifier == \"com.example.Mail\" OR application.bundleIdentifier == \"com.example.Chat\"",
             nullptr},
            {tr("Planning", "Sample Data: Name of a sample project."), QColor(0x8e, 0x5c, 0xd9), 0.5,
             "application.bundleIdentifier == \"com.example.Calendar\"", nullptr},
            {tr("Distractions", "Sample Data: Name of a sample project."), QColor(0xd9, 0x4c, 0x4c), -1.0,
             "windowTitle CONTAINS[c] \"news\"", nullptr},
        };
        std::map<QString, Identifier<Project>> made;
        for (const auto& r : rows) {
            std::optional<Predicate> predicate;
            if (r.rule) predicate = Predicate::parse(QString::fromUtf8(r.rule));
            std::optional<Identifier<Project>> parent;
            if (r.parent) parent = made.at(tr(r.parent, "Sample Data: Name of a sample project."));
            made[r.title] = m.insertProject(std::nullopt, r.title, parent, std::nullopt, r.color, r.score, true, predicate, {}).id;
        }
    }
};

class SampleActivitiesSource final : public SampleDataSource {
public:
    QString name() const override { return QStringLiteral("activities"); }
    void generate(DatabaseMutator& m, const SampleDataContext& context) const override
    {
        if (!sampleDataGeneratorConfig().activities) return;
        // The same sample every time.
        QRandomGenerator random(20240101);
        for (int day = context.days; day >= 1; --day) {
            double t = context.todayStart - day * 86400.0 + 9 * 3600.0;
            const double end = t + 8 * 3600.0;
            while (t < end) {
                const SampleApp& app = kApps[random.bounded(int(std::size(kApps)))];
                const double length = 60.0 * (3 + random.bounded(25));
                AppActivityRecord r;
                r.startDate = t;
                r.endDate = std::min(t + length, end);
                r.bundleIdentifier = QString::fromLatin1(app.bundleIdentifier);
                r.applicationTitle = QString::fromLatin1(app.title);
                r.windowTitle = QString::fromUtf8(app.windowTitles[random.bounded(3)]);
                if (app.url) r.url = QString::fromLatin1(app.url);
                r.deviceID = context.sampleDeviceID;
                m.insertAppActivity(r);
                t = r.endDate + 30 * random.bounded(4);
            }
        }
    }
};

class SampleTimeEntriesSource final : public SampleDataSource {
public:
    QString name() const override { return QStringLiteral("timeEntries"); }
    void generate(DatabaseMutator& m, const SampleDataContext& context) const override
    {
        if (!sampleDataGeneratorConfig().activities) return;
        std::optional<Identifier<Project>> meetings;
        {
            auto st = m.connection().prepare("SELECT id FROM project WHERE is_sample = 1 AND predicate IS NOT NULL ORDER BY id LIMIT 1");
            if (st.step()) meetings = Identifier<Project>(st.int64(0));
        }
        for (int day = context.days; day >= 1; --day) {
            const double start = context.todayStart - day * 86400.0 + 11 * 3600.0;
            m.insertTaskActivity(start, start + 45 * 60, tr("Client call", "Sample Data: Title of a sample time entry."),
                                 QString(), meetings, QStringLiteral("sample"));
        }
    }
};


}  // namespace

SampleDataGeneratorConfig& sampleDataGeneratorConfig()
{
    static SampleDataGeneratorConfig config;
    return config;
}

std::vector<std::shared_ptr<const SampleDataSource>> SampleDataGenerator::defaultSampleDataSources()
{
    return {std::make_shared<SampleProjectsSource>(), std::make_shared<SampleActivitiesSource>(),
            std::make_shared<SampleTimeEntriesSource>()};
}
