#include "HalvikUI/Hint.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "appkit/Popover.h"
#include "appkit/ViewController.h"

#include "foundation/Localization.h"
#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/values/DateRange.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <mutex>

namespace {

// The process-wide hint state, in one place.
struct HintRegistry {
    std::mutex mutex;
    QStringList queue;
    QSet<QString> shown;
    std::unique_ptr<Hint> advancedAccessibilityTrackingEnabled;
    std::unique_ptr<Hint> clickTaskSuggestions;
    std::unique_ptr<Hint> dragElementOntoProject;
    std::unique_ptr<Hint> optionDragElementOntoProject;
    int warnings = 0;
    // Queued callouts by identifier, oldest first.
    QStringList calloutQueue;
    QHash<QString, HintViewGetter> getters;
    QHash<QString, QString> calloutTexts;
    QPointer<Popover> lastCallout;
    bool watchingKeyWindow = false;
};

HintRegistry& registry()
{
    static HintRegistry instance;  // the one process-wide registry
    return instance;
}

}  // namespace

Hint& Hint::advancedAccessibilityTrackingEnabled()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.advancedAccessibilityTrackingEnabled)
        r.advancedAccessibilityTrackingEnabled =
            std::make_unique<Hint>(QStringLiteral("advancedAccessibilityTrackingEnabled"));
    return *r.advancedAccessibilityTrackingEnabled;
}

Hint& Hint::clickTaskSuggestions()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.clickTaskSuggestions) r.clickTaskSuggestions = std::make_unique<Hint>(QStringLiteral("clickTaskSuggestions"));
    return *r.clickTaskSuggestions;
}

Hint& Hint::dragElementOntoProject()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.dragElementOntoProject) r.dragElementOntoProject = std::make_unique<Hint>(QStringLiteral("dragElementOntoProject"));
    return *r.dragElementOntoProject;
}

Hint& Hint::optionDragElementOntoProject()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.optionDragElementOntoProject)
        r.optionDragElementOntoProject = std::make_unique<Hint>(QStringLiteral("optionDragElementOntoProject"));
    return *r.optionDragElementOntoProject;
}

std::shared_ptr<Hint> Hint::makeDraggedAppActivityIsAssociatedWithTaskWarning(
    const std::vector<TaskActivity>& associatedTaskActivities)
{
    if (associatedTaskActivities.empty()) return nullptr;
    std::vector<TaskActivity> entries = associatedTaskActivities;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TaskActivity& a, const TaskActivity& b) { return a.startDate < b.startDate; });
    QStringList lines;
    QSet<qint64> seen;
    for (const TaskActivity& entry : entries) {
        if (seen.contains(entry.id.rawValue)) continue;
        seen.insert(entry.id.rawValue);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(qint64(entry.startDate) + ReferenceDate::unixSecondsOfReferenceDate);
        const QString title = entry.cachedTitle && !entry.cachedTitle->isEmpty()
                                  ? *entry.cachedTitle
                                  : L("Untitled time entry", "Hint: Name of a time entry without a title.");
        lines << QStringLiteral("\u2022 %1 (%2)").arg(title, QLocale().toString(start.toLocalTime(), QLocale::ShortFormat));
    }
    const QString text =
        L("Some of these activities lie inside time entries, which keep their own project:",
          "Hint: Warning after dragging activities that belong to time entries onto a project.") +
        QStringLiteral("\n") + lines.join(QStringLiteral("\n"));
    HintRegistry& r = registry();
    int number = 0;
    {
        std::lock_guard lock(r.mutex);
        number = ++r.warnings;
    }
    return std::make_shared<Hint>(QStringLiteral("draggedAppActivityIsAssociatedWithTaskWarning.%1").arg(number), text);
}

qint64 HintCriteria::numberOfDropsOntoGroupingItem()
{
    return MainAppPreferences::sharedInstance().getInt(QStringLiteral("HintCriteria_numberOfDropsOntoGroupingItem")).value_or(0);
}

void HintCriteria::setNumberOfDropsOntoGroupingItem(qint64 value)
{
    MainAppPreferences::sharedInstance().setInt(value, QStringLiteral("HintCriteria_numberOfDropsOntoGroupingItem"));
}

qint64 HintCriteria::numberOfOptionDropsOntoGroupingItem()
{
    return MainAppPreferences::sharedInstance()
        .getInt(QStringLiteral("HintCriteria_numberOfOptionDropsOntoGroupingItem"))
        .value_or(0);
}

void HintCriteria::setNumberOfOptionDropsOntoGroupingItem(qint64 value)
{
    MainAppPreferences::sharedInstance().setInt(value, QStringLiteral("HintCriteria_numberOfOptionDropsOntoGroupingItem"));
}

QString Hint::calloutText() const
{
    if (!m_text.isEmpty()) return m_text;
    if (m_identifier == QStringLiteral("dragElementOntoProject"))
        return L("Drag activities onto a project to assign them to it.",
                 "Hint: Callout explaining that activities can be dragged onto a project.");
    if (m_identifier == QStringLiteral("optionDragElementOntoProject"))
        return L("Hold Option while dropping to also add the activities to the project's rule.",
                 "Hint: Callout explaining that Option-dragging activities onto a project widens its rule.");
    if (m_identifier == QStringLiteral("clickTaskSuggestions"))
        return L("Click a suggestion on the timeline to turn it into a time entry.",
                 "Hint: Callout on the timeline explaining that suggested time entries can be clicked.");
    return QString();
}

void Hint::enqueue(HintViewGetter viewGetter)
{
    HintRegistry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.shown.contains(m_identifier)) return;
        r.getters.insert(m_identifier, std::move(viewGetter));
        r.calloutTexts.insert(m_identifier, calloutText());
        if (!r.calloutQueue.contains(m_identifier)) r.calloutQueue.append(m_identifier);
        if (!r.watchingKeyWindow && qApp) {
            r.watchingKeyWindow = true;
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] { Hint::presentQueuedCallouts(); });
        }
    }
    presentQueuedCallouts();
}

int Hint::presentQueuedCallouts()
{
    HintRegistry& r = registry();
    std::vector<std::pair<QString, HintViewGetter>> candidates;
    {
        std::lock_guard lock(r.mutex);
        for (const QString& identifier : r.calloutQueue) candidates.emplace_back(identifier, r.getters.value(identifier));
    }
    int shown = 0;
    for (const auto& [identifier, getter] : candidates) {
        if (!getter) continue;
        // The getter runs without the lock: it may look at views.
        const std::optional<HintAnchor> anchor = getter();
        if (!anchor || !anchor->view || !anchor->view->window() || !anchor->view->window()->isActiveWindow()) continue;
        QString text;
        {
            std::lock_guard lock(r.mutex);
            if (!r.calloutQueue.contains(identifier)) continue;
            r.calloutQueue.removeAll(identifier);
            r.getters.remove(identifier);
            r.shown.insert(identifier);
            text = r.calloutTexts.value(identifier);
        }
        auto content = std::make_shared<ViewController>();
        QWidget* view = content->view();
        view->setObjectName(QStringLiteral("HintCallout"));
        auto* label = new QLabel(text, view);
        label->setWordWrap(true);
        label->setMaximumWidth(260);
        auto* layout = new QVBoxLayout(view);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(label);
        auto* popover = new Popover;
        popover->setBehavior(PopoverBehavior::transient);
        popover->setAnimates(MainAppPreferences::sharedInstance().popoverAnimationsEnabled());
        popover->setContentViewController(content);
        QObject::connect(popover, &Popover::didClose, popover, &QObject::deleteLater);
        popover->show(anchor->rect, anchor->view.data(), RectEdge::maxY);
        {
            std::lock_guard lock(r.mutex);
            r.lastCallout = popover;
        }
        ++shown;
    }
    return shown;
}

QPointer<Popover> Hint::lastCalloutForTesting()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.lastCallout;
}

void Hint::enqueueForNotification()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.shown.contains(m_identifier) || r.queue.contains(m_identifier)) return;
    r.queue.append(m_identifier);
}

bool Hint::isEnqueued() const
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.queue.contains(m_identifier) || r.calloutQueue.contains(m_identifier);
}

bool Hint::wasShown() const
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.shown.contains(m_identifier);
}

void Hint::markShown()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.queue.removeAll(m_identifier);
    r.calloutQueue.removeAll(m_identifier);
    r.getters.remove(m_identifier);
    r.shown.insert(m_identifier);
}

QStringList Hint::takeQueuedHints()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    QStringList taken;
    taken.swap(r.queue);
    return taken;
}

void Hint::resetForTesting()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.queue.clear();
    r.shown.clear();
    r.calloutQueue.clear();
    r.getters.clear();
    if (r.lastCallout) r.lastCallout->close();
    r.lastCallout.clear();
}
