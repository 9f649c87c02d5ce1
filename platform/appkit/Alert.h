#pragma once

// Alerts (NSAlert): a message, an informative text, buttons and an optional
// suppression check box, shown modally or as a sheet of a window.
//
// Every alert goes through the installed AlertPresenter: the programs use
// the built-in one (a QMessageBox); tests install a ScriptedAlertResponder
// that answers from a queue and records what was shown, so no test ever
// waits on a real dialog.
//
// Buttons: the first is the default (Return), a button titled "Cancel"
// takes Escape; the answer is NSAlertFirstButtonReturn + the index of the
// chosen button. An alert without buttons gets one "OK" button.
//
// Main thread only.

#include "appkit/AppKitTypes.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };
inline constexpr AlertStyle NSAlertStyleWarning = AlertStyle::warning;
inline constexpr AlertStyle NSAlertStyleInformational = AlertStyle::informational;
inline constexpr AlertStyle NSAlertStyleCritical = AlertStyle::critical;

// A button of an alert, or its suppression check box.
struct AlertButton {
    QString title;
    ControlStateValue state = ControlStateValue::off;  // the check box's state
    QString keyEquivalent;                              // "\r" for the default, "\x1b" for Cancel
};

// An error as the user is shown it (NSError's presentable part).
struct PresentableError {
    QString domain;
    long code = 0;
    QString localizedDescription;
    QString localizedFailureReason;
    QString localizedRecoverySuggestion;

    // An error carrying an exception's message.
    static PresentableError fromException(const std::exception& error, const QString& domain = {});
};

class Alert {
public:
    using Completion = std::function<void(ModalResponse response)>;

    Alert();
    // The alert that presents `error`: its description as the message, the
    // failure reason and recovery suggestion as informative text, "OK".
    static std::shared_ptr<Alert> alertWithError(const PresentableError& error);

    QString messageText() const { return m_messageText; }
    void setMessageText(const QString& text) { m_messageText = text; }
    QString informativeText() const { return m_informativeText; }
    void setInformativeText(const QString& text) { m_informativeText = text; }
    AlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(AlertStyle style) { m_style = style; }
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon) { m_icon = icon; }

    // Adds a button after the existing ones; answers it.
    AlertButton& addButtonWithTitle(const QString& title);
    const QList<AlertButton>& buttons() const { return m_buttons; }
    QStringList buttonTitles() const;

    bool showsSuppressionButton() const { return m_showsSuppressionButton; }
    void setShowsSuppressionButton(bool shows) { m_showsSuppressionButton = shows; }
    // Its title defaults to "Do not show this message again"; its state is
    // what the user left it at once the alert has ended.
    AlertButton& suppressionButton() { return m_suppressionButton; }
    const AlertButton& suppressionButton() const { return m_suppressionButton; }
    bool isSuppressionButtonChecked() const { return m_suppressionButton.state == ControlStateValue::on; }

    // Shows the alert and waits for the answer.
    ModalResponse runModal();
    // Shows the alert attached to `window` (modally when null); the
    // completion, when given, runs on the main queue with the answer. The
    // sheet shows a copy of this alert: a caller that reads the suppression
    // box afterwards uses the static form with an alert it shares.
    void beginSheetModalForWindow(QWidget* window, Completion completion = {});
    static void beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion = {});

    // Buttons as shown: the given ones, or one "OK".
    QStringList effectiveButtonTitles() const;

private:
    QString m_messageText;
    QString m_informativeText;
    AlertStyle m_style = AlertStyle::warning;
    QIcon m_icon;
    QList<AlertButton> m_buttons;
    bool m_showsSuppressionButton = false;
    AlertButton m_suppressionButton;
};

class AlertPresenter {
public:
    using Completion = std::function<void(ModalResponse response)>;
    virtual ~AlertPresenter() = default;

    // Shows `alert` modally and answers the response; sets the suppression
    // button's state to what the user left it at.
    virtual ModalResponse runModal(Alert& alert, QWidget* parent) = 0;
    // Shows `alert` as a sheet of `window` and calls `completion` (on the
    // main thread) once it is answered. The default runs it modally and
    // hands the answer on through the main queue.
    virtual void beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion);

    // The installed presenter (the message box unless one was installed).
    static std::shared_ptr<AlertPresenter> current();
    // Null puts the built-in message box back.
    static void install(std::shared_ptr<AlertPresenter> presenter);
};

// The programs' presenter: a QMessageBox with the alert's texts, buttons
// and check box. Without a QApplication nothing can be shown: the alert is
// logged and answered with its first (default) button.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    ModalResponse runModal(Alert& alert, QWidget* parent) override;
    void beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion) override;
};

// The tests' presenter: answers alerts from a queue of scripted answers and
// records each alert as it was when shown. An alert that comes with no
// scripted answer left is answered with its first button and counted in
// `unexpectedAlerts`.
class ScriptedAlertResponder final : public AlertPresenter {
public:
    struct Answer {
        ModalResponse response = NSAlertFirstButtonReturn;
        // The state the user leaves the check box in; none: untouched.
        std::optional<bool> suppression;
    };
    struct Shown {
        QString messageText;
        QString informativeText;
        AlertStyle style = AlertStyle::warning;
        QStringList buttonTitles;
        bool showsSuppressionButton = false;
        QString suppressionTitle;
        bool suppressionCheckedWhenShown = false;
        bool asSheet = false;
        ModalResponse response = 0;
    };

    void enqueue(ModalResponse response, std::optional<bool> suppression = std::nullopt)
    {
        m_answers.push_back({response, suppression});
    }
    ModalResponse runModal(Alert& alert, QWidget* parent) override;
    void beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion) override;

    const QList<Shown>& shown() const { return m_shown; }
    int unexpectedAlerts() const { return m_unexpected; }
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }

private:
    ModalResponse answer(Alert& alert, bool asSheet);

    std::deque<Answer> m_answers;
    QList<Shown> m_shown;
    int m_unexpected = 0;
};

// Installs a presenter for a scope (a test) and puts the previous one back.
class ScopedAlertPresenter {
public:
    explicit ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
    ~ScopedAlertPresenter();
    ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
    ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;

private:
    std::shared_ptr<AlertPresenter> m_previous;
};
