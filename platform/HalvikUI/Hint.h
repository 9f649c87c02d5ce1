#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// One-time hints: short explanations shown to the user once, when what they
// explain first happens. Code that notices the moment enqueues the hint;
// the application shows what is queued (as a user notification) and marks it
// shown. A hint already shown, or already waiting, is not queued again.
//
// Hints are process-wide objects; all members are thread-safe.
class Hint {
public:
    // The hint that advanced accessibility tracking was turned on for an
    // application (some applications expose more of their content, and
    // behave a little differently, while it is on).
    static Hint& advancedAccessibilityTrackingEnabled();

    QString identifier() const { return m_identifier; }

    // Queues the hint for a user notification unless it was shown already or
    // is waiting.
    void enqueueForNotification();
    bool isEnqueued() const;
    bool wasShown() const;
    // Marks the hint shown (the presenter calls this).
    void markShown();

    // The identifiers of the queued hints, oldest first; taking them empties
    // the queue (the presenter shows them and calls markShown).
    static QStringList takeQueuedHints();
    // Forgets every queued and shown hint.
    static void resetForTesting();

    explicit Hint(const QString& identifier) : m_identifier(identifier) {}

private:
    QString m_identifier;
};
