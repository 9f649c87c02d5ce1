#include "HalvikUI/reports/ReportSettings.h"

#include "HalvikUI/reports/ReportColumns.h"
#include "HalvikUI/reports/ReportEngine.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "foundation/Localization.h"

#include <QCollator>
#include <QTimeZone>

#include <cmath>

using namespace GroupingLevels;

// MARK: - Names

QString ReportSettings::caseName(Grouping grouping)
{
    switch (grouping) {
    case Grouping::project: return QStringLiteral("project");
    case Grouping::application: return QStringLiteral("application");
    case Grouping::day: return QStringLiteral("day");
    }
    return QStringLiteral("project");
}

QString ReportSettings::groupingTitle(Grouping grouping)
{
    switch (grouping) {
    case Grouping::project: return L("Project", "Layout: Reports: Advanced report grouping by project.");
    case Grouping::application: return L("Application", "Layout: Reports: Advanced report grouping by application.");
    case Grouping::day: return L("Day", "Layout: Reports: Advanced report grouping by day.");
    }
    return {};
}

const std::vector<int>& ReportSettings::TaskActivityProperties::all()
{
    static const std::vector<int> members{taskActivityTitle, timespan, notes};
    return members;
}

QString ReportSettings::TaskActivityProperties::name(int member)
{
    switch (member) {
    case taskActivityTitle: return QStringLiteral("taskActivityTitle");
    case timespan: return QStringLiteral("timespan");
    case notes: return QStringLiteral("notes");
    default: return QString();
    }
}

const std::vector<int>& ReportSettings::AppActivityProperties::all()
{
    static const std::vector<int> members{title, path, website};
    return members;
}

std::optional<QString> ReportSettings::AppActivityProperties::caseName(int member)
{
    switch (member) {
    case title: return QStringLiteral("title");
    case path: return QStringLiteral("path");
    case website: return QStringLiteral("website");
    default: return std::nullopt;
    }
}

QString ReportSettings::groupingsDescription() const
{
    QStringList names;
    for (Grouping grouping : groupings) names << QStringLiteral(".") + caseName(grouping);
    return QStringLiteral("[") + names.join(QStringLiteral(", ")) + QStringLiteral("]");
}

bool ReportSettings::groupsByRawData() const
{
    return taskActivitiesIncluded && !appActivitiesIncluded &&
           taskActivityProperties.contains(TaskActivityProperties::timespan);
}

bool ReportSettings::showsDateRanges() const
{
    return taskActivitiesIncluded && taskActivityProperties.contains(TaskActivityProperties::timespan);
}

bool ReportSettings::sameSettings(const ReportSettings& o) const
{
    return groupings == o.groupings && taskActivitiesIncluded == o.taskActivitiesIncluded &&
           appActivitiesIncluded == o.appActivitiesIncluded && taskActivityProperties == o.taskActivityProperties &&
           alsoGroupByTaskActivityTitle == o.alsoGroupByTaskActivityTitle &&
           appActivityProperties == o.appActivityProperties && alsoGroupByApplication == o.alsoGroupByApplication &&
           includeAppActivitiesThatArePartOfATaskActivity == o.includeAppActivitiesThatArePartOfATaskActivity &&
           hourShift == o.hourShift && title == o.title;
}

QVariantMap ReportSettings::attributesForAnalyticsEvents() const
{
    QVariantMap a;
    a.insert(QStringLiteral("title"), title ? *title : QStringLiteral("(nil)"));
    a.insert(QStringLiteral("groupings"), groupingsDescription().remove(QStringLiteral("HalvikUI.ReportSettings.Grouping")));
    a.insert(QStringLiteral("taskActivitiesIncluded"), taskActivitiesIncluded);
    a.insert(QStringLiteral("appActivitiesIncluded"), appActivitiesIncluded);
    a.insert(QStringLiteral("willDoubleCountAppActivitiesThatArePartOfATaskActivity"),
             taskActivitiesIncluded && appActivitiesIncluded && includeAppActivitiesThatArePartOfATaskActivity
                 ? QStringLiteral("true")
                 : QStringLiteral("false"));
    a.insert(QStringLiteral("hourShift"), hourShift ? QString::number(*hourShift) : QStringLiteral("(nil)"));
    a.insert(QStringLiteral("effectiveHourShift"),
             qint64(hourShift ? *hourShift : MainAppPreferences::sharedInstance().hourShift()));
    if (taskActivitiesIncluded) {
        a.insert(QStringLiteral("taskActivityProperties"), taskActivityProperties.rawValue);
        a.insert(QStringLiteral("alsoGroupByTaskActivityTitle"), alsoGroupByTaskActivityTitle);
        for (int member : TaskActivityProperties::all())
            a.insert(QStringLiteral("taskActivityProperties_") + TaskActivityProperties::name(member),
                     taskActivityProperties.contains(member));
    }
    if (appActivitiesIncluded) {
        a.insert(QStringLiteral("appActivityProperties"), appActivityProperties.rawValue);
        a.insert(QStringLiteral("alsoGroupByApplication"), alsoGroupByApplication);
        a.insert(QStringLiteral("includeAppActivitiesThatArePartOfATaskActivity"),
                 includeAppActivitiesThatArePartOfATaskActivity);
        for (int member : AppActivityProperties::all())
            a.insert(QStringLiteral("appActivityProperties_") + AppActivityProperties::caseName(member).value_or(QString()),
                     appActivityProperties.contains(member));
    }
    return a;
}

// MARK: - The tree

namespace {

Level dayLevel(int hourShift)
{
    return [hourShift](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const QDateTime start = ReferenceDate::dateTime(a.startDate() - hourShift * 3600.0).toLocalTime();
        return DetailedGroupSpecifier::day(start.date());
    };
}

// Applications for app activities; time entries in a group of their own.
Level applicationOrEntriesLevel()
{
    const Level application = applicationLevel();
    return [application](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        if (a.isTaskActivity()) return DetailedGroupSpecifier::timeEntriesGroup();
        return application(a);
    };
}

Level entryNotesLevel()
{
    return [](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* t = a.taskActivity();
        if (!t) return std::nullopt;
        auto object = std::make_shared<TitledObject>();
        object->cachedTitle = DeduplicatingCacheEntry<QString>(t->notes);
        return DetailedGroupSpecifier::titledObject(object, QStringLiteral("notes:") + t->notes);
    };
}

Level appPathLevel()
{
    return [](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* app = a.appActivity();
        if (!app || !app->documentPath || app->documentPath->isEmpty()) return std::nullopt;
        return DetailedGroupSpecifier::document(*app->documentPath);
    };
}

Level appWebsiteLevel()
{
    return [](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* app = a.appActivity();
        if (!app || !app->url || app->url->isEmpty()) return std::nullopt;
        const QUrl url(*app->url);
        return DetailedGroupSpecifier::website(url.host().isEmpty() ? *app->url : url.host());
    };
}

}  // namespace

void ReportSettings::buildTree(ActivityListHierarchyNode& root, const GroupingInput& input,
                               const Operation* operation) const
{
    const auto& apps = input.appActivities.items();
    const auto& entries = input.taskActivities.items();
    // App activities recorded during a time entry stay out unless asked for.
    std::vector<bool> keepApp(apps.size(), appActivitiesIncluded);
    if (appActivitiesIncluded && taskActivitiesIncluded && !includeAppActivitiesThatArePartOfATaskActivity) {
        const auto covering = coveringEntries(apps, entries, input.now);
        for (size_t i = 0; i < apps.size(); ++i)
            if (covering[i]) keepApp[i] = false;
    }
    std::vector<ActivityWrapper> items;
    items.reserve(apps.size() + (taskActivitiesIncluded ? entries.size() : 0));
    {
        size_t i = 0, j = 0;
        const size_t entryCount = taskActivitiesIncluded ? entries.size() : 0;
        while (i < apps.size() || j < entryCount) {
            if (j >= entryCount || (i < apps.size() && apps[i].startDate <= entries[j].startDate)) {
                if (keepApp[i]) items.push_back(input.appActivity(i));
                ++i;
            } else {
                items.push_back(input.taskActivity(j++));
            }
        }
    }
    if (cancelled(operation)) return;

    const int shift = int(hourShift ? *hourShift : MainAppPreferences::sharedInstance().hourShift());
    std::vector<Level> levels;
    bool groupsByApplication = false;
    for (Grouping grouping : groupings) {
        switch (grouping) {
        case Grouping::project: levels.push_back(projectLevel(input)); break;
        case Grouping::application:
            levels.push_back(applicationOrEntriesLevel());
            groupsByApplication = true;
            break;
        case Grouping::day: levels.push_back(dayLevel(shift)); break;
        }
    }
    // The time entries' own levels (app activities pass through them)...
    const bool byEntryTitle = alsoGroupByTaskActivityTitle ||
                              taskActivityProperties.contains(TaskActivityProperties::taskActivityTitle);
    if (byEntryTitle) levels.push_back(entryTitleLevel());
    if (taskActivityProperties.contains(TaskActivityProperties::notes)) levels.push_back(entryNotesLevel());
    if (taskActivityProperties.contains(TaskActivityProperties::timespan)) levels.push_back(entryLevel());
    // ...then the app activities' (time entries pass through them).
    if (alsoGroupByApplication && !groupsByApplication) levels.push_back(applicationLevel());
    if (appActivityProperties.contains(AppActivityProperties::title)) levels.push_back(titleLevel());
    if (appActivityProperties.contains(AppActivityProperties::path)) levels.push_back(appPathLevel());
    if (appActivityProperties.contains(AppActivityProperties::website)) levels.push_back(appWebsiteLevel());
    groupInto(root, std::move(items), levels, 0, operation);
}

// MARK: - Order

namespace {

// Node ids in a fixed order: specifier by specifier (kind, then key), a
// shorter chain first.
int compareIDs(const DetailedGroupSpecifierChain& a, const DetailedGroupSpecifierChain& b)
{
    const size_t n = std::min(a.specifiers.size(), b.specifiers.size());
    for (size_t i = 0; i < n; ++i) {
        const DetailedGroupSpecifier& x = a.specifiers[i].specifier();
        const DetailedGroupSpecifier& y = b.specifiers[i].specifier();
        if (x.kind() != y.kind()) return int(x.kind()) < int(y.kind()) ? -1 : 1;
        const int order = QString::compare(x.identityKey(), y.identityKey(), Qt::CaseSensitive);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    if (a.specifiers.size() == b.specifiers.size()) return 0;
    return a.specifiers.size() < b.specifiers.size() ? -1 : 1;
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

}  // namespace

bool ReportSettings::sortingBlock(const ActivityListHierarchyNode& a, const ActivityListHierarchyNode& b)
{
    if (&a == &b) return false;
    const double x = finiteOrZero(a.duration());
    const double y = finiteOrZero(b.duration());
    if (x != y) return x > y;
    const int byTitle = reportCollator().compare(a.text(), b.text());
    if (byTitle != 0) return byTitle < 0;
    return compareIDs(a.id, b.id) < 0;
}

// MARK: - Writing

namespace {

struct TreeRow {
    const ActivityListHierarchyNode* node;
    int level;
    QString title;
};

class TreeRows final : public ReportRowSource {
public:
    TreeRows(std::vector<TreeRow> rows, bool showsTimespan, bool includesShort)
        : m_rows(std::move(rows)), m_timespan(showsTimespan), m_includesShort(includesShort)
    {
    }
    size_t rowCount() const override { return m_rows.size(); }
    void row(size_t index, ReportRowValues& out) const override
    {
        const TreeRow& row = m_rows[index];
        out.level = row.level;
        out.cells.assign(m_timespan ? 3 : 2, ReportCellValue{});
        out.cells[0].text = row.title;
        size_t next = 1;
        if (m_timespan) {
            if (const auto& range = row.node->dateRange()) {
                out.cells[1].start = ReferenceDate::dateTime(range->startSeconds()).toLocalTime();
                out.cells[1].end = ReferenceDate::dateTime(range->endSeconds()).toLocalTime();
                out.cells[1].text = DateRangeCell::textFor(range);
            }
            next = 2;
        }
        out.cells[next].seconds = nodeDuration(*row.node, m_includesShort);
    }
    static double nodeDuration(const ActivityListHierarchyNode& node, bool includesShort)
    {
        return finiteOrZero(includesShort ? node.fullDuration : node.visibleDuration);
    }

private:
    std::vector<TreeRow> m_rows;
    bool m_timespan;
    bool m_includesShort;
};

void collectRows(const ActivityListHierarchyNode& node, int level, bool includesShort, bool grouped,
                 const QString& chain, std::vector<TreeRow>& out)
{
    for (const HierarchyNodePointer& child : node.children) {
        if (!child || (child->isBelowDurationThreshold && !includesShort)) continue;
        const QString title = child->text();
        if (grouped) {
            out.push_back({child.get(), level, title});
            collectRows(*child, level + 1, includesShort, grouped, QString(), out);
        } else {
            const QString path = chain.isEmpty() ? title : chain + QStringLiteral(" \u25B8 ") + title;
            const bool leaf = std::none_of(child->children.begin(), child->children.end(), [&](const HierarchyNodePointer& c) {
                return c && (!c->isBelowDurationThreshold || includesShort);
            });
            if (leaf) out.push_back({child.get(), 0, path});
            else collectRows(*child, 0, includesShort, grouped, path, out);
        }
    }
}

}  // namespace

ReportDocument ReportSettings::makeDocument(const ExportSettings& exportSettings, const HierarchyNodePointer& root,
                                            const std::optional<DateRangeHolder>& dateRange,
                                            const QString& reportTitle) const
{
    ReportDocument document;
    document.title = reportTitle;
    document.dateRange = reportDateRange(dateRange);
    document.durationFormat = exportSettings.durationFormat;
    const bool timespan = showsDateRanges();
    document.columns.push_back({QStringLiteral("title"),
                                L("Title", "Layout: Reports: Title of the report column of titles."),
                                ReportCellKind::text});
    if (timespan)
        document.columns.push_back({QStringLiteral("timespan"),
                                    L("Time Span", "Layout: Reports: Title of the report column of start and end times."),
                                    ReportCellKind::timespan});
    document.columns.push_back({QStringLiteral("duration"),
                                L("Duration", "Layout: Reports: Title of the report column of durations."),
                                ReportCellKind::duration});
    std::vector<TreeRow> rows;
    const bool includesShort = exportSettings.includeBelowDurationThresholdEntries;
    if (root) {
        collectRows(*root, 0, includesShort, exportSettings.groupInExport, QString(), rows);
        // The total: the time totals rule over the root (each second once,
        // however many rows show it).
        document.totalSeconds = TreeRows::nodeDuration(*root, includesShort);
    }
    document.rows = std::make_shared<const TreeRows>(std::move(rows), timespan, includesShort);
    return document;
}

void ReportSettings::writeExport(const ExportSettings& exportSettings, const QString& path,
                                 const HierarchyNodePointer& root, const std::optional<DateRangeHolder>& dateRange,
                                 const QString& reportTitle, const ReportWriteControl* control) const
{
    const ReportDocument document = makeDocument(exportSettings, root, dateRange, reportTitle);
    ReportWriters::write(exportSettings.exportType, document, path, control ? *control : ReportWriteControl{});
}

std::optional<QByteArray> ReportSettings::getHTMLData(const ExportSettings& exportSettings,
                                                      const HierarchyNodePointer& root,
                                                      const std::optional<DateRangeHolder>& dateRange,
                                                      const QString& reportTitle,
                                                      const ReportWriteControl* control) const
{
    if (!root) return std::nullopt;
    const ReportDocument document = makeDocument(exportSettings, root, dateRange, reportTitle);
    return ReportWriters::htmlData(document, control ? *control : ReportWriteControl{});
}

// MARK: - Builder

ReportSettings::Builder::Builder(ReportSettings settings)
    : m_relay(std::make_shared<const ReportSettings>(std::move(settings)))
{
}

void ReportSettings::Builder::update(const std::function<void(ReportSettings&)>& change)
{
    ReportSettings next = *m_relay.value();
    change(next);
    if (next.sameSettings(*m_relay.value())) return;
    m_relay.accept(std::make_shared<const ReportSettings>(std::move(next)));
    Q_EMIT changed();
}
