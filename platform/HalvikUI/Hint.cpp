#include "HalvikUI/Hint.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "appkit/Popover.h"
#include "appkit/ViewController.h"

#include "foundation/Localization.h"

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

QString Hint::calloutText() const
{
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
