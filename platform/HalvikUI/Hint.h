#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TaskActivity;

class Popover;

// Where a callout hint points: a view and a rectangle in it.
struct HintAnchor {
    QPointer<QWidget> view;
    QRect rect;
};
using HintViewGetter = std::function<std::optional<HintAnchor>()>;

// One-time hints: short explanations shown to the user once, when what they
// explain first happens. Code that notices the moment enqueues the hint;
// the application shows what is queued (as a user notification) and marks it
// shown. A hint already shown, or already waiting, is not queued again.
//
// Some hints are callouts instead: queued with a view getter, they show as
// a small popover at the getter's rectangle once the getter answers a view
// whose window is key; while it answers nothing (or another window is key)
// the hint stays queued and is tried again on the next enqueue and whenever
// a window becomes key.
//
// Hints are process-wide objects; all members are thread-safe, except that
// callouts are shown on the main thread.
class Hint {
public:
    // The hint that advanced accessibility tracking was turned on for an
    // application (some applications expose more of their content, and
    // behave a little differently, while it is on).
    static Hint& advancedAccessibilityTrackingEnabled();
    // The callout that clicking a suggested time entry on the timeline makes
    // it a time entry.
    static Hint& clickTaskSuggestions();
    // The callout that activities can be dragged onto a project (the
    // activity lists show it), and the one that dragging with Option also
    // widens the project's rule.
    static Hint& dragElementOntoProject();
    static Hint& optionDragElementOntoProject();
    // The warning that dragged activities lie inside time entries (which
    // keep their own project): it names each entry once, by start date.
    // None for no entries. Each warning is a hint of its own.
    static std::shared_ptr<Hint> makeDraggedAppActivityIsAssociatedWithTaskWarning(
        const std::vector<TaskActivity>& associatedTaskActivities);

    QString identifier() const { return m_identifier; }

    // Queues the hint for a user notification unless it was shown already or
    // is waiting.
    void enqueueForNotification();
    // enqueue(viewGetter:): queues the hint as a callout (unless it was
    // shown or is waiting: then only the getter is replaced) and tries to
    // show it. Main thread.
    void enqueue(HintViewGetter viewGetter);
    // The callout's text.
    QString calloutText() const;
    bool isEnqueued() const;
    bool wasShown() const;
    // Marks the hint shown (the presenter calls this).
    void markShown();

    // The identifiers of the queued hints, oldest first; taking them empties
    // the queue (the presenter shows them and calls markShown).
    static QStringList takeQueuedHints();
    // Main thread: shows every queued callout whose getter now answers a view
    // in the key window; answers how many it showed.
    static int presentQueuedCallouts();
    // The callout shown last, while it shows (tests).
    static QPointer<Popover> lastCalloutForTesting();
    // Forgets every queued and shown hint.
    static void resetForTesting();

    explicit Hint(const QString& identifier, QString text = {}) : m_identifier(identifier), m_text(std::move(text)) {}

private:
    QString m_identifier;
    QString m_text;
};

// The counters the hints look at, kept in the main application's
// preferences.
struct HintCriteria {
    static qint64 numberOfDropsOntoGroupingItem();
    static void setNumberOfDropsOntoGroupingItem(qint64 value);
    static qint64 numberOfOptionDropsOntoGroupingItem();
    static void setNumberOfOptionDropsOntoGroupingItem(qint64 value);
};
