#include "appkit/Alert.h"

#include "appkit/AppKitState.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

Log::Logger log()
{
    return Log::Logger(QStringLiteral("info.kestrova.appkit"), QStringLiteral("Alert"));
}

QString defaultButtonTitle()
{
    return L("OK", "Alert: Title of the button of an alert that names no buttons.");
}

bool isCancelTitle(const QString& title)
{
    return title == QLatin1String("Cancel") ||
           title == L("Cancel", "Alert: Title of the button that the Escape key chooses.");
}

// Texts may hold outside data (names, titles): never let them be read as
// markup.
QString asEscapedRichText(const QString& text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p>") + html + QStringLiteral("</p>");
}

// Builds the message box of an alert; answers the box (owned by `parent`
// when given, else by the caller) with its buttons in the alert's order.
struct MessageBox {
    QMessageBox* box = nullptr;
    QList<QAbstractButton*> buttons;
    QCheckBox* checkBox = nullptr;
};

MessageBox makeMessageBox(const Alert& alert, QWidget* parent)
{
    MessageBox made;
    auto* box = new QMessageBox(parent);
    made.box = box;
    switch (alert.alertStyle()) {
    case AlertStyle::warning: box->setIcon(QMessageBox::Warning); break;
    case AlertStyle::informational: box->setIcon(QMessageBox::Information); break;
    case AlertStyle::critical: box->setIcon(QMessageBox::Critical); break;
    }
    if (!alert.icon().isNull()) box->setIconPixmap(alert.icon().pixmap(64, 64));
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setTextFormat(Qt::RichText);
    box->setText(asEscapedRichText(alert.messageText()));
    if (!alert.informativeText().isEmpty()) box->setInformativeText(asEscapedRichText(alert.informativeText()));

    const QStringList titles = alert.effectiveButtonTitles();
    for (int i = 0; i < titles.size(); ++i) {
        const QString& title = titles[i];
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
                                             : isCancelTitle(title) ? QMessageBox::RejectRole
                                                                    : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(title, role);
        if (i == 0) box->setDefaultButton(button);
        if (i > 0 && isCancelTitle(title)) box->setEscapeButton(button);
        made.buttons.append(button);
    }
    if (alert.showsSuppressionButton()) {
        made.checkBox = new QCheckBox(alert.suppressionButton().title);
        made.checkBox->setChecked(alert.isSuppressionButtonChecked());
        box->setCheckBox(made.checkBox);
    }
    return made;
}

ModalResponse responseFor(const MessageBox& made)
{
    const int index = made.buttons.indexOf(made.box->clickedButton());
    return NSAlertFirstButtonReturn + (index < 0 ? 0 : index);
}

void handOn(AlertPresenter::Completion completion, ModalResponse response)
{
    if (!completion) return;
    DispatchQueue::main().async([completion = std::move(completion), response] { completion(response); });
}

}  // namespace

// ---- Errors

PresentableError PresentableError::fromException(const std::exception& error, const QString& domain)
{
    PresentableError result;
    result.domain = domain;
    result.localizedDescription = QString::fromUtf8(error.what());
    return result;
}

// ---- Alert

std::shared_ptr<Alert> Alert::alertWithError(const PresentableError& error)
{
    auto alert = std::make_shared<Alert>();
    alert->setAlertStyle(AlertStyle::warning);
    alert->setMessageText(error.localizedDescription.isEmpty()
                              ? L("The operation could not be completed.", "Alert: Message of an error without a description.")
                              : error.localizedDescription);
    QStringList details;
    if (!error.localizedFailureReason.isEmpty()) details << error.localizedFailureReason;
    if (!error.localizedRecoverySuggestion.isEmpty()) details << error.localizedRecoverySuggestion;
    alert->setInformativeText(details.join(QLatin1Char('\n')));
    alert->addButtonWithTitle(L("OK", "Alert: Title of the button that dismisses an error."));
    return alert;
}

Alert::Alert()
{
    m_suppressionButton.title = L("Do not show this message again", "Alert: Title of the check box that suppresses an alert.");
}

AlertButton& Alert::addButtonWithTitle(const QString& title)
{
    AlertButton button;
    button.title = title;
    if (m_buttons.isEmpty()) button.keyEquivalent = QStringLiteral("\r");
    else if (isCancelTitle(title)) button.keyEquivalent = QStringLiteral("\x1b");
    m_buttons.append(button);
    return m_buttons.last();
}

QStringList Alert::buttonTitles() const
{
    QStringList titles;
    for (const auto& button : m_buttons) titles.append(button.title);
    return titles;
}

QStringList Alert::effectiveButtonTitles() const
{
    return m_buttons.isEmpty() ? QStringList{defaultButtonTitle()} : buttonTitles();
}

ModalResponse Alert::runModal()
{
    return AlertPresenter::current()->runModal(*this, QApplication::activeWindow());
}

void Alert::beginSheetModalForWindow(QWidget* window, Completion completion)
{
    // The sheet outlives this call: it works on its own copy.
    beginSheet(std::make_shared<Alert>(*this), window, std::move(completion));
}

void Alert::beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion)
{
    if (!alert) return;
    AlertPresenter::current()->beginSheet(alert, window, std::move(completion));
}

// ---- presenters

void AlertPresenter::beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion)
{
    const ModalResponse response = runModal(*alert, window);
    handOn(std::move(completion), response);
}

std::shared_ptr<AlertPresenter> AlertPresenter::current()
{
    if (auto presenter = AppKitState::alertPresenter()) return presenter;
    auto builtIn = std::make_shared<MessageBoxAlertPresenter>();
    AppKitState::setAlertPresenter(builtIn);
    return builtIn;
}

void AlertPresenter::install(std::shared_ptr<AlertPresenter> presenter)
{
    AppKitState::setAlertPresenter(std::move(presenter));
}

ModalResponse MessageBoxAlertPresenter::runModal(Alert& alert, QWidget* parent)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log().error(QStringLiteral("no display for the alert \"%1\": answered with its default button")
                        .arg(alert.messageText()));
        return NSAlertFirstButtonReturn;
    }
    MessageBox made = makeMessageBox(alert, parent);
    std::unique_ptr<QMessageBox> owner(made.box);
    made.box->setWindowModality(Qt::ApplicationModal);
    made.box->exec();
    if (made.checkBox) {
        alert.suppressionButton().state = made.checkBox->isChecked() ? ControlStateValue::on : ControlStateValue::off;
    }
    return responseFor(made);
}

void MessageBoxAlertPresenter::beginSheet(const std::shared_ptr<Alert>& alert, QWidget* window, Completion completion)
{
    if (!window || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        AlertPresenter::beginSheet(alert, window, std::move(completion));
        return;
    }
    MessageBox made = makeMessageBox(*alert, window);
    made.box->setWindowModality(Qt::WindowModal);
    QMessageBox* box = made.box;
    QObject::connect(box, &QMessageBox::finished, box, [made, alert, completion = std::move(completion)](int) {
        if (made.checkBox) {
            alert->suppressionButton().state = made.checkBox->isChecked() ? ControlStateValue::on : ControlStateValue::off;
        }
        handOn(completion, responseFor(made));
        made.box->deleteLater();
    });
    box->open();
}

ModalResponse ScriptedAlertResponder::answer(Alert& alert, bool asSheet)
{
    Shown shown;
    shown.messageText = alert.messageText();
    shown.informativeText = alert.informativeText();
    shown.style = alert.alertStyle();
    shown.buttonTitles = alert.effectiveButtonTitles();
    shown.showsSuppressionButton = alert.showsSuppressionButton();
    shown.suppressionTitle = alert.suppressionButton().title;
    shown.suppressionCheckedWhenShown = alert.isSuppressionButtonChecked();
    shown.asSheet = asSheet;

    Answer reply;
    if (m_answers.empty()) {
        ++m_unexpected;
    } else {
        reply = m_answers.front();
        m_answers.pop_front();
    }
    // Only the buttons the alert has can be chosen.
    const ModalResponse last = NSAlertFirstButtonReturn + shown.buttonTitles.size() - 1;
    if (reply.response < NSAlertFirstButtonReturn || reply.response > last) {
        log().error(QStringLiteral("scripted answer %1 names no button of \"%2\"").arg(reply.response).arg(alert.messageText()));
        ++m_unexpected;
        reply.response = NSAlertFirstButtonReturn;
    }
    if (reply.suppression && alert.showsSuppressionButton()) {
        alert.suppressionButton().state = *reply.suppression ? ControlStateValue::on : ControlStateValue::off;
    }
    shown.response = reply.response;
    m_shown.append(shown);
    return reply.response;
}

ModalResponse ScriptedAlertResponder::runModal(Alert& alert, QWidget*)
{
    return answer(alert, false);
}

void ScriptedAlertResponder::beginSheet(const std::shared_ptr<Alert>& alert, QWidget*, Completion completion)
{
    handOn(std::move(completion), answer(*alert, true));
}

ScopedAlertPresenter::ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
    : m_previous(AppKitState::alertPresenter())
{
    AlertPresenter::install(std::move(presenter));
}

ScopedAlertPresenter::~ScopedAlertPresenter()
{
    AlertPresenter::install(std::move(m_previous));
}
