#pragma once

// The Advanced report: a grouping mode (the report settings build the
// tree the hierarchical holder shows), its sort order, its writers and the
// builder the report settings controller edits.
//
// The tree: the groupings in order (project, application, day, ...), then
// the leaves: time entries by the chosen time-entry properties (title,
// time span, notes), app activities by the chosen app-activity properties.
// App activities recorded during a time entry are left out unless
// `includeAppActivitiesThatArePartOfATaskActivity`; when included they add
// rows, never time: the holder's totals follow the time totals rule.

#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/reports/ExportSettings.h"
#include "HalvikUI/reports/writers/ReportWriter.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class ReportSettings final : public GroupingMode {
public:
    // One level of the tree.
    enum class Grouping : int { project = 0, application = 1, day = 2 };
    static QString caseName(Grouping grouping);  // "project", "application", "day"
    static QString groupingTitle(Grouping grouping);  // localised

    // Option sets over integer raw values.
    struct TaskActivityProperties {
        int rawValue = 0;
        static constexpr int taskActivityTitle = 1;
        static constexpr int timespan = 2;
        static constexpr int notes = 4;
        static const std::vector<int>& all();  // 1, 2, 4
        bool contains(int member) const { return (rawValue & member) == member; }
        static QString name(int member);  // "taskActivityTitle", "timespan", "notes"; "" otherwise
        friend bool operator==(const TaskActivityProperties&, const TaskActivityProperties&) = default;
    };
    struct AppActivityProperties {
        int rawValue = 0;
        static constexpr int title = 1;
        static constexpr int path = 2;
        static constexpr int website = 4;
        static const std::vector<int>& all();  // 1, 2, 4
        bool contains(int member) const { return (rawValue & member) == member; }
        // "title", "path", "website"; none for any other value.
        static std::optional<QString> caseName(int member);
        friend bool operator==(const AppActivityProperties&, const AppActivityProperties&) = default;
    };

    std::vector<Grouping> groupings{Grouping::project};
    bool taskActivitiesIncluded = true;
    bool appActivitiesIncluded = true;
    TaskActivityProperties taskActivityProperties{TaskActivityProperties::taskActivityTitle};
    bool alsoGroupByTaskActivityTitle = false;
    AppActivityProperties appActivityProperties{AppActivityProperties::title};
    bool alsoGroupByApplication = true;
    bool includeAppActivitiesThatArePartOfATaskActivity = false;
    // Days start this many hours after midnight (none: the preference's).
    std::optional<int> hourShift;
    std::optional<QString> title;

    // "[.project, .application]".
    QString groupingsDescription() const;
    // Each time entry, or each app activity, a row of its own (no property
    // groups them): the duration threshold means nothing then.
    bool groupsByRawData() const;
    // The attributes of the export's usage events.
    QVariantMap attributesForAnalyticsEvents() const;

    // GroupingMode
    QString identifier() const override { return QStringLiteral("HalvikUI.ReportSettings"); }
    bool showsDateRanges() const override;
    void buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const override;

    // Whether node a precedes node b: longer first (a non-finite duration as
    // 0), then by title (case-insensitive, numeric), then by node id. A
    // strict weak order: a node never precedes itself.
    static bool sortingBlock(const ActivityListHierarchyNode& a, const ActivityListHierarchyNode& b);

    // The report of `root` as a document: a title and duration column (and
    // the time span when a leaf shows one), the tree as levels, or only the
    // leaves when the export does not group.
    ReportDocument makeDocument(const ExportSettings& exportSettings, const HierarchyNodePointer& root,
                                const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle) const;
    // Throws ReportWriteError or ReportWriteCancelled.
    void writeExport(const ExportSettings& exportSettings, const QString& path, const HierarchyNodePointer& root,
                     const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle,
                     const ReportWriteControl* control = nullptr) const;
    // The report as HTML (prints); none without a root.
    std::optional<QByteArray> getHTMLData(const ExportSettings& exportSettings, const HierarchyNodePointer& root,
                                          const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle,
                                          const ReportWriteControl* control = nullptr) const;

    // Equal settings (the holder regroups only for a change).
    bool sameSettings(const ReportSettings& other) const;

    class Builder;
};
using ReportSettingsPointer = std::shared_ptr<const ReportSettings>;

// The settings being edited; every change publishes a new immutable value.
class ReportSettings::Builder : public QObject {
    Q_OBJECT

public:
    explicit Builder(ReportSettings settings = {});
    ReportSettingsPointer reportSettings() const { return m_relay.value(); }
    // The current value, then every change.
    rx::Observable<ReportSettingsPointer> reportSettingsObservable() const { return m_relay; }
    // Applies `change` to a copy and publishes it when it differs.
    void update(const std::function<void(ReportSettings&)>& change);

signals:
    void changed();

private:
    rx::BehaviorRelay<ReportSettingsPointer> m_relay;
};
using ReportSettingsBuilderPointer = ReportSettings::Builder*;
