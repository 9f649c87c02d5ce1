#pragma once

// A progress sheet for long work started by the user (imports, exports,
// re-applying rules): a title, a message, a determinate bar or a spinning
// one, and an optional Cancel button.
//
// `begin` shows nothing at once: the sheet appears only when the work is
// still running `showDelay` seconds later (on the Scheduler, so tests use
// virtual time), window modal on the given window, or as a small progress
// window of its own when there is none. `end` closes it (or keeps it from
// ever appearing). Cancel calls the cancel handler once and disables the
// button; the work decides when to `end`.
//
// Main thread only.

#include "appkit/Window.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class ProgressIndicator;
class ScheduledJob;

class ProgressSheet : public QObject, public std::enable_shared_from_this<ProgressSheet> {
    Q_OBJECT

public:
    static constexpr double defaultShowDelay = 0.5;

    struct Configuration {
        QString title;
        QString message;
        bool determinate = false;
        // With a handler, the sheet offers Cancel.
        std::function<void()> onCancel;
        double showDelay = defaultShowDelay;
    };

    // Starts the sheet for work that begins now. `window` may be null.
    static std::shared_ptr<ProgressSheet> begin(Configuration configuration, Window* window);

    ~ProgressSheet() override;

    // Determinate sheets: the fraction done (clamped to 0…1).
    void setProgress(double fraction);
    double progress() const { return m_progress; }
    void setMessage(const QString& message);
    QString message() const { return m_configuration.message; }
    QString title() const { return m_configuration.title; }
    bool isDeterminate() const { return m_configuration.determinate; }
    bool canCancel() const { return bool(m_configuration.onCancel); }

    // Closes the sheet; it never appears when the work ends before the
    // delay. Safe to call more than once.
    void end();
    bool isEnded() const { return m_ended; }

    // The user pressed Cancel (or `cancel()` was called).
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Whether the sheet is on screen now, and as what.
    bool isShown() const { return m_shown && !m_ended; }
    bool isAttachedAsSheet() const { return m_attached; }
    // The sheet's own window (built on first show; null before).
    Window* sheetWindow() const { return m_sheet.data(); }

    // The sheet's content, built without showing it (screenshots, tests).
    QWidget* makeContentForTesting();

private:
    ProgressSheet(Configuration configuration, Window* window);
    void show();
    QWidget* buildContent();

    Configuration m_configuration;
    QPointer<Window> m_window;
    QPointer<Window> m_sheet;
    QPointer<QLabel> m_messageLabel;
    QPointer<ProgressIndicator> m_indicator;
    QPointer<QPushButton> m_cancelButton;
    std::shared_ptr<ScheduledJob> m_pendingShow;
    double m_progress = 0;
    bool m_shown = false;
    bool m_attached = false;
    bool m_ended = false;
    bool m_cancelled = false;
};
