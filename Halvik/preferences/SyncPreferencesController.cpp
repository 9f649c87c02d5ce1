#include "preferences/SyncPreferencesController.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/OnboardingWindowControllerV2.h"
#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/StatusItemInfoProvider.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/Button.h"
#include "appkit/StackView.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "preferences/PreferencePaneBase.h"
#include "shell/MakersSite.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>

using PreferencesPaneIdentifiers::identifierWithSuffix;

namespace {

const QString resultLabelKeyPath = QStringLiteral("syncResultLabelText");
const QString usernameKeyPath = QStringLiteral("syncAccountUsername");
const QString statusKeyPath = QStringLiteral("syncStatusDescription");

constexpr int iconSide = 64;

// Every custom view of the pane: default shared properties, the top area;
// the buttons keep their own width.
std::shared_ptr<CustomViewElement> customView(QWidget* view, bool keepsOwnWidth = false)
{
    return std::make_shared<CustomViewElement>(view, StackedElementSharedProperties{}, 1, false, keepsOwnWidth);
}

AttributedString attributed(const QString& text, const SyncPreferencesController::TextAttributes& attributes)
{
    AttributedString result(text, attributes.font, attributes.color);
    result.setAlignment(attributes.alignment);
    return result;
}

void appendAll(AttributedString& to, const AttributedString& from)
{
    for (const auto& run : from.runs()) to.append(run.text, run.font, run.color, run.link);
}

void setHasDestructiveAction(Button* button, bool destructive)
{
    button->setProperty("hasDestructiveAction", destructive);
}

void setReturnKeyEquivalent(Button* button, bool onReturn)
{
    button->setKeyEquivalent(onReturn ? QStringLiteral("\r") : QString());
    button->setDefault(onReturn);
}

}  // namespace

// MARK: - MixedButNotOnClickCell

MixedButNotOnClickCell::MixedButNotOnClickCell(const QString& title, QWidget* parent) : QCheckBox(title, parent) {}

ControlStateValue MixedButNotOnClickCell::nextState(ControlStateValue current)
{
    return current == ControlStateValue::on ? ControlStateValue::off : ControlStateValue::on;
}

ControlStateValue MixedButNotOnClickCell::state() const
{
    switch (checkState()) {
    case Qt::Checked:
        return ControlStateValue::on;
    case Qt::PartiallyChecked:
        return ControlStateValue::mixed;
    case Qt::Unchecked:
        break;
    }
    return ControlStateValue::off;
}

void MixedButNotOnClickCell::setState(ControlStateValue state)
{
    if (state == ControlStateValue::mixed && !isTristate()) setTristate(true);
    setCheckState(state == ControlStateValue::on      ? Qt::Checked
                  : state == ControlStateValue::mixed ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
}

void MixedButNotOnClickCell::nextCheckState()
{
    setState(nextState(state()));
}

// MARK: - The pane

SyncPreferencesController::SyncPreferencesController(SyncCoordinator* syncCoordinator,
                                                     SyncPreferencesControllerDelegate* delegate)
    : StackedElementsViewController({}, false)
    , m_ownCoordinator(syncCoordinator ? nullptr : std::make_unique<SyncCoordinator>())
    , m_syncCoordinator(syncCoordinator ? syncCoordinator : m_ownCoordinator.get())
    , m_delegate(delegate, delegate ? delegate->syncPreferencesDelegateLifetime() : std::weak_ptr<const void>())
{
    setTitle(preferencePaneTitle());

    m_aiApprovalCheckbox = makeCheckbox(L("Enable AI-generated summaries on the timeline",
                                          "Preferences: Sync: Check box that approves AI-generated summaries."));
    m_aiApprovalLabel = new TextFieldWithLinkSupport;
    m_dataAnalysisConsentCheckbox = makeCheckbox(L("Allow anonymous statistical analysis to improve Halvik",
                                                   "Preferences: Sync: Check box that consents to data analysis."));
    m_dataAnalysisConsentLabel = new TextFieldWithLinkSupport;
    m_buttonStack = new StackView;
    m_signInOutButton = new Button;
    m_openWebAppButton = new Button;
    m_resultLabel = new TextFieldWithLinkSupport;
    m_iconImageView = new QLabel;

    for (Button* button : {m_signInOutButton.data(), m_openWebAppButton.data()}) {
        button->setBezelStyle(BezelStyle::push);
        button->setControlSize(ControlSize::regular);
        setContentHuggingPriority(button, LayoutOrientation::horizontal, LayoutPriorities::defaultHigh);
    }
    m_openWebAppButton->setTitle(L("Open Halvik Web App", "Preferences: Sync: Button that opens the web app."));

    m_resultLabel->setFont(Appearance::fonts::preferencesText());
    QPalette palette = m_resultLabel->palette();
    palette.setColor(QPalette::WindowText, Appearance::colors::label());
    m_resultLabel->setPalette(palette);
    setContentHuggingPriority(m_resultLabel, LayoutOrientation::vertical, LayoutPriorities::defaultHigh);
    setPreferredMaxLayoutWidth(m_resultLabel, 580);

    // The label shows `syncResultLabelText`, which follows the user name
    // and the status text.
    m_bindings.setKeyPathsAffecting(resultLabelKeyPath, {usernameKeyPath, statusKeyPath});
    m_bindings.bind(m_resultLabel, resultLabelKeyPath, [this] { refreshResultLabel(); });

    connect(m_signInOutButton.data(), &Button::actionSent, this, [this] { signInOutButtonPressed(); });
    connect(m_openWebAppButton.data(), &Button::actionSent, this, [this] { openWebAppButtonPressed(); });

    // The two privacy check boxes and their subtitles.
    m_aiApprovalCheckbox->setAllowsMixedState(true);
    m_aiApprovalCheckbox->setFont(Appearance::fonts::preferencesText());
    connect(m_aiApprovalCheckbox.data(), &QCheckBox::clicked, this, [this] { aiApprovalCheckboxChanged(); });
    auto setUpSubtitle = [](TextFieldWithLinkSupport* label, const QString& text) {
        label->setFont(Appearance::fonts::infoLabel());
        QPalette subtitle = label->palette();
        subtitle.setColor(QPalette::WindowText, Appearance::colors::brightLabel());
        label->setPalette(subtitle);
        label->setStringValue(text);
        setPreferredMaxLayoutWidth(label, 580);
    };
    setUpSubtitle(m_aiApprovalLabel, L("Your data will not be used for AI training.",
                                       "Preferences: Sync: Subtitle of the AI approval check box."));
    m_dataAnalysisConsentCheckbox->setAllowsMixedState(true);
    m_dataAnalysisConsentCheckbox->setFont(Appearance::fonts::preferencesText());
    connect(m_dataAnalysisConsentCheckbox.data(), &QCheckBox::clicked, this, [this] { dataAnalysisConsentCheckboxChanged(); });
    setUpSubtitle(m_dataAnalysisConsentLabel,
                  L("This allows us to e.g. determine what apps are most popular, so we can improve Halvik\u2019s support for them. "
                    "Even with this option enabled, your data will not be used for AI training.",
                    "Preferences: Sync: Subtitle of the data analysis consent check box."));

    determineMode();
    rebuildElements();
}

SyncPreferencesController::~SyncPreferencesController()
{
    // Our views, wherever they are now (a detached one has no parent).
    const QList<QPointer<QWidget>> own{
        QPointer<QWidget>(m_aiApprovalCheckbox.data()),  QPointer<QWidget>(m_aiApprovalLabel.data()),
        QPointer<QWidget>(m_dataAnalysisConsentCheckbox.data()), QPointer<QWidget>(m_dataAnalysisConsentLabel.data()),
        QPointer<QWidget>(m_signInOutButton.data()),     QPointer<QWidget>(m_openWebAppButton.data()),
        QPointer<QWidget>(m_buttonStack.data()),         QPointer<QWidget>(m_resultLabel.data()),
        QPointer<QWidget>(m_iconImageView.data())};
    for (const QPointer<QWidget>& view : own)
        if (view) delete view.data();
}

QString SyncPreferencesController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("sync"));
}

QString SyncPreferencesController::preferencePaneTitle() const
{
    return L("Account", "Preferences: Sync: Title of the preferences pane.");
}

QIcon SyncPreferencesController::toolbarItemImage() const
{
    return SystemSymbols::image(QStringLiteral("cloud"), preferencePaneTitle());
}

MixedButNotOnClickCell* SyncPreferencesController::makeCheckbox(const QString& title)
{
    auto* box = new MixedButNotOnClickCell(title);
    setContentHuggingPriority(box, LayoutOrientation::horizontal, LayoutPriorities::defaultHigh);
    return box;
}

// MARK: - Layout

void SyncPreferencesController::loadView()
{
    StackedElementsViewController::loadView();
    QWidget* view = this->view();
    // The window places the view (with a layout of its own) and sizes it
    // from the pane's fitting size; until then it has the width it holds to.
    view->resize(700, 200);
    setTranslatesAutoresizingMaskIntoConstraints(m_iconImageView, false);
    auto* dim = new QGraphicsOpacityEffect(m_iconImageView);
    dim->setOpacity(0.4);
    m_iconImageView->setGraphicsEffect(dim);
    m_iconImageView->setParent(view);
    m_iconImageView->show();
    LayoutConstraint::activate({widthAnchor(view).constraintEqualToConstant(700),
                                leadingAnchor(m_iconImageView).constraintEqualTo(leadingAnchor(view), 20),
                                topAnchor(m_iconImageView).constraintEqualTo(topAnchor(view), 20),
                                widthAnchor(m_iconImageView).constraintEqualToConstant(iconSide),
                                heightAnchor(m_iconImageView).constraintEqualToConstant(iconSide),
                                leadingAnchor(stackView()).constraintEqualTo(trailingAnchor(m_iconImageView), 20)});
    // The content chosen before the view existed is built by now.
    showIconAndLayOut();
}

void SyncPreferencesController::showIconAndLayOut()
{
    QWidget* view = viewIfLoaded();
    if (!view) return;
    m_iconImageView->setPixmap(
        SystemSymbols::image(m_iconImageName).pixmap(QSize(iconSide, iconSide), m_iconImageView->devicePixelRatioF()));
    layoutSubtreeIfNeeded(view);
    const QSize fitting = fittingSize(view);
    setPreferredContentSize(QSize(700, std::max(fitting.height(), iconSide + 40)));
    if (QWidget* window = view->window(); window && window != view) window->updateGeometry();
}

void SyncPreferencesController::addStackViewConstraints()
{
    StackView* stack = stackView();
    if (!stack || !stack->parentWidget()) return;
    pinEdges(stack, stack->parentWidget(), EdgeMask::trailing | EdgeMask::top | EdgeMask::bottom, stackInsets());
}

void SyncPreferencesController::viewWillAppear()
{
    StackedElementsViewController::viewWillAppear();
    determineMode();
    rebuildElements();
}

// MARK: - Mode

void SyncPreferencesController::determineMode()
{
    Mode mode = Mode::notLoggedIn;
    try {
        const int availability = int(m_syncCoordinator->getAvailability());
        if (availability == 1 || availability == 2) mode = Mode::loggedIn;
    } catch (const std::exception&) {
        // Treated as signed out; nothing to show.
    }
    setMode(mode);
}

void SyncPreferencesController::setMode(Mode mode)
{
    m_mode = mode;
    m_modeIntValue = int(mode);
}

// MARK: - Content

void SyncPreferencesController::rebuildElements()
{
    const TextAttributes attributes = currentTextAttributes(*m_resultLabel);
    std::vector<StackedElementPointer> elements;
    if (m_mode == Mode::notLoggedIn) {
        elements = {customView(m_resultLabel), SpacerElement::viewSpacing(),
                    std::make_shared<AlignedElement>(customView(m_signInOutButton, true))};
        m_signInOutButton->setTitle(L("Enable Halvik Sync", "Preferences: Sync: Button that starts signing in."));
        setReturnKeyEquivalent(m_signInOutButton, true);
        setHasDestructiveAction(m_signInOutButton, false);
        m_signInOutButton->setContentTintColor(std::nullopt);
        m_iconImageName = QStringLiteral("syncPreferences_sync-template");

        auto help = [](const char* path) { return MakersSite::url(QString::fromLatin1(path)).toString(); };
        const QString link = QStringLiteral("[%1](%2)");
        QString markdown =
            L("Halvik can automatically synchronize your app usage, time entries, projects and filters across your Macs.",
              "Preferences: Sync: Explainer of the sync service.") +
            QStringLiteral("\n\n") + L("In addition, you can use our ", "Preferences: Sync: Web features text, first part.") +
            link.arg(L("Web App", "Preferences: Sync: Web features text, link to the web app."),
                     SyncCoordinator::defaultWebAppURL().toString()) +
            L(" to ", "Preferences: Sync: Web features text, between the web app and the timers link.") +
            link.arg(L("start and stop timers from your phone", "Preferences: Sync: Web features text, link to the web app's help."),
                     help("/appHelp/webApp")) +
            L(",", "Preferences: Sync: Web features text, after the timers link.") + QStringLiteral("\n") +
            L("integrate with other services via ", "Preferences: Sync: Web features text, before the Zapier link.") +
            link.arg(L("Zapier", "Preferences: Sync: Web features text, link to the Zapier help."), help("/appHelp/zapier")) +
            L(" and export/import data via the ", "Preferences: Sync: Web features text, before the Web API link.") +
            link.arg(L("Web API", "Preferences: Sync: Web features text, link to the Web API help."), help("/appHelp/webAPI")) +
            L(".", "Preferences: Sync: Web features text, end.");
        if (!SyncService::installed())
            markdown += QStringLiteral("\n\n") +
                        L("This version of Halvik has no sync service, so signing in is not possible.",
                          "Preferences: Sync: Line saying that this build cannot sign in.");
        setSyncStatusDescription(markdownAttributed(markdown, attributes.font, attributes.color));
    } else {
        elements = {customView(m_resultLabel), SpacerElement::viewSpacing()};
        if (Environment::current().aiSummariesEnabled) {
            elements.push_back(customView(m_aiApprovalCheckbox));
            elements.push_back(SpacerElement::small());
            elements.push_back(customView(m_aiApprovalLabel));
            elements.push_back(SpacerElement::small());
        }
        m_buttonStack->setOrientation(UserInterfaceLayoutOrientation::horizontal);
        m_buttonStack->setAlignment(LayoutAttribute::centerY);  // first baseline: one line of text each
        for (Button* button : {m_openWebAppButton.data(), m_signInOutButton.data()})
            if (!m_buttonStack->arrangedSubviews().contains(button)) m_buttonStack->addView(button, StackViewGravity::leading);
        elements.push_back(customView(m_dataAnalysisConsentCheckbox));
        elements.push_back(SpacerElement::small());
        elements.push_back(customView(m_dataAnalysisConsentLabel));
        elements.push_back(SpacerElement::outerViewSpacing());
        elements.push_back(std::make_shared<AlignedElement>(customView(m_buttonStack, true)));

        setReturnKeyEquivalent(m_openWebAppButton, true);
        m_signInOutButton->setTitle(L("Sign out of Sync", "Preferences: Sync: Button that signs out."));
        setReturnKeyEquivalent(m_signInOutButton, false);
        setHasDestructiveAction(m_signInOutButton, true);
        m_signInOutButton->setContentTintColor(QColor(0xd0, 0x35, 0x2b));
        m_iconImageName = QStringLiteral("syncPreferences_user-template");
        setSyncStatusDescription(attributed(QString(), attributes));
    }
    if (m_mode == Mode::notLoggedIn && m_buttonStack) {
        // Signed out the buttons are not in the row.
        m_buttonStack->removeArrangedSubview(m_openWebAppButton);
        m_openWebAppButton->setParent(nullptr);
        m_openWebAppButton->hide();
        if (m_signInOutButton->parentWidget() == m_buttonStack) {
            m_buttonStack->removeView(m_signInOutButton);
            m_signInOutButton->setParent(nullptr);
        }
    }
    setElements(std::move(elements));
    m_openWebAppButton->setVisible(m_mode == Mode::loggedIn);
    m_signInOutButton->show();

    if (m_mode == Mode::loggedIn) {
        loadDataAnalysisConsent();
        loadSyncAccountUsername();
        QPointer<SyncPreferencesController> weak(this);
        StatusItemInfoProvider::sharedInstance().getSyncStatusDescription(
            std::nullopt, true, [weak](const std::optional<QString>& description) {
                if (!weak) return;
                weak->setSyncStatusDescription(
                    attributed(description.value_or(QString()), currentTextAttributes(*weak->m_resultLabel)));
            });
    }

    showIconAndLayOut();
}

// MARK: - The result label

SyncPreferencesController::TextAttributes SyncPreferencesController::currentTextAttributes(const QLabel& label)
{
    TextAttributes attributes;
    attributes.font = label.font();
    attributes.color = label.palette().color(QPalette::WindowText);
    attributes.alignment = label.alignment() & Qt::AlignHorizontal_Mask;
    if (!attributes.alignment) attributes.alignment = Qt::AlignLeft;
    return attributes;
}

AttributedString SyncPreferencesController::syncResultLabelText() const
{
    const TextAttributes a = currentTextAttributes(*m_resultLabel);
    TextAttributes b = a;
    b.color = Appearance::colors::brightLabel();

    std::vector<AttributedString> lines;
    if (m_mode == Mode::loggedIn && m_syncAccountUsername)
        lines.push_back(attributed(L("Signed in as: %1", "Preferences: Sync: Template showing user's email address.")
                                       .arg(*m_syncAccountUsername),
                                   a));
    if (m_syncStatusDescription.length() > 0) lines.push_back(m_syncStatusDescription);

    AttributedString result;
    result.setAlignment(a.alignment);
    for (const AttributedString& line : lines) {
        const QStringList parts = line.string().split(QStringLiteral(": "));
        if (parts.size() == 2) {
            result.append(parts[0] + QStringLiteral(": "), b.font, b.color);
            result.append(parts[1], a.font, a.color);
        } else {
            appendAll(result, line);
        }
        result.append(QStringLiteral("\n"), a.font, a.color);
    }
    return result;
}

void SyncPreferencesController::refreshResultLabel()
{
    if (m_resultLabel) m_resultLabel->setAttributedStringValue(syncResultLabelText());
}

void SyncPreferencesController::setSyncAccountUsername(const std::optional<QString>& name)
{
    m_syncAccountUsername = name;
    m_bindings.announceChange(usernameKeyPath);
}

void SyncPreferencesController::setSyncStatusDescription(const AttributedString& description)
{
    m_syncStatusDescription = description;
    m_bindings.announceChange(statusKeyPath);
}

// MARK: - Actions

void SyncPreferencesController::setControlsEnabled(bool enabled)
{
    m_signInOutButton->setEnabled(enabled);
    m_openWebAppButton->setEnabled(enabled);
    m_aiApprovalCheckbox->setEnabled(enabled);
    m_dataAnalysisConsentCheckbox->setEnabled(enabled);
}

void SyncPreferencesController::signInOutButtonPressed()
{
    if (m_mode == Mode::loggedIn) {
        setControlsEnabled(false);
        QPointer<SyncPreferencesController> weak(this);
        m_syncCoordinator->logOutAsynchronously([weak](const std::optional<DatabaseError>& error) {
            if (!weak) return;
            if (error) {
                SyncLoginController::showErrorMessage(*error, L("Could not sign out:", "Preferences: Sync: Error shown when signing out failed."),
                                                      weak->view());
            } else {
                weak->setMode(Mode::notLoggedIn);
                weak->rebuildElements();
            }
            weak->setControlsEnabled(true);
        });
        return;
    }
    if (QWidget* view = viewIfLoaded()) {
        QWidget* window = view->window();
        if (window && window != view) window->close();
    }
    if (auto* delegate = m_delegate.get()) delegate->showSyncLoginForm(QStringLiteral("SyncPreferencesController"));
}

void SyncPreferencesController::openWebAppButtonPressed()
{
    if (m_mode != Mode::loggedIn) return;
    account().openWebAppURL(SyncCoordinator::defaultWebAppURL());
}

void SyncPreferencesController::loadSyncAccountUsername()
{
    QPointer<SyncPreferencesController> weak(this);
    const SyncAccount account = this->account();
    DispatchQueue::global(QualityOfService::UserInitiated).async([weak, account] {
        std::optional<QString> name;
        try {
            name = account.getUsername();
        } catch (const std::exception&) {
            name.reset();
        }
        DispatchQueue::main().async([weak, name] {
            if (weak) weak->setSyncAccountUsername(name);
        });
    });
}

void SyncPreferencesController::loadDataAnalysisConsent()
{
    for (MixedButNotOnClickCell* box : {m_aiApprovalCheckbox.data(), m_dataAnalysisConsentCheckbox.data()}) {
        box->setEnabled(false);
        box->setState(ControlStateValue::mixed);
    }
    QPointer<SyncPreferencesController> weak(this);
    const SyncAccount account = this->account();
    DispatchQueue::global(QualityOfService::UserInitiated).async([weak, account] {
        Halvik_UpdateDataAnalysisConsentRequest request;
        request.shouldUpdate = false;
        request.aiApproval = Halvik_AIApproval::noAnswer;
        Halvik_UpdateDataAnalysisConsentResponse response;
        try {
            response = account.updateDataAnalysisConsent(request);
        } catch (const std::exception&) {
            // Nothing shown: both boxes stay mixed and disabled until the next read or store.
            return;
        }
        DispatchQueue::main().async([weak, response] {
            if (!weak) return;
            weak->m_aiApprovalCheckbox->setEnabled(true);
            weak->m_aiApprovalCheckbox->setState(response.aiApproval == Halvik_AIApproval::approved ? ControlStateValue::on
                                                                                                     : ControlStateValue::off);
            weak->m_dataAnalysisConsentCheckbox->setEnabled(true);
            weak->m_dataAnalysisConsentCheckbox->setState(response.consent ? ControlStateValue::on : ControlStateValue::off);
        });
    });
}

void SyncPreferencesController::aiApprovalCheckboxChanged() { sendDataAnalysisConsent(); }

void SyncPreferencesController::dataAnalysisConsentCheckboxChanged() { sendDataAnalysisConsent(); }

void SyncPreferencesController::sendDataAnalysisConsent()
{
    if (m_aiApprovalCheckbox->state() == ControlStateValue::mixed ||
        m_dataAnalysisConsentCheckbox->state() == ControlStateValue::mixed)
        return;
    m_aiApprovalCheckbox->setEnabled(false);
    m_dataAnalysisConsentCheckbox->setEnabled(false);

    Halvik_UpdateDataAnalysisConsentRequest request;
    request.shouldUpdate = true;
    request.consentText =
        m_dataAnalysisConsentCheckbox->state() == ControlStateValue::on ? m_dataAnalysisConsentCheckbox->text() : QString();
    if (Environment::current().aiSummariesEnabled)
        request.aiApproval = m_aiApprovalCheckbox->state() == ControlStateValue::on ? Halvik_AIApproval::approved
                                                                                     : Halvik_AIApproval::notApproved;
    else
        request.aiApproval = Halvik_AIApproval::noAnswer;

    QPointer<SyncPreferencesController> weak(this);
    const SyncAccount account = this->account();
    DispatchQueue::global(QualityOfService::UserInitiated).async([weak, account, request] {
        std::optional<Halvik_UpdateDataAnalysisConsentResponse> holder;
        try {
            holder = account.updateDataAnalysisConsent(request);
        } catch (const std::exception& error) {
            const QString message = [&] {
                const auto* known = dynamic_cast<const DatabaseError*>(&error);
                return known ? known->message() : QString::fromUtf8(error.what());
            }();
            DispatchQueue::main().async([weak, message] {
                if (!weak) return;
                SyncLoginController::showErrorMessage(
                    DatabaseError(DatabaseError::Kind::Unsupported, message),
                    L("Could not update data analysis consent:", "Preferences: Sync: Error shown when storing the consent failed."),
                    weak->view());
            });
        }
        DispatchQueue::main().async([weak, holder] {
            if (weak) weak->applyConsent(holder);
        });
    });
}

void SyncPreferencesController::applyConsent(const std::optional<Halvik_UpdateDataAnalysisConsentResponse>& holder)
{
    m_aiApprovalCheckbox->setEnabled(true);
    m_aiApprovalCheckbox->setState(holder && holder->aiApproval == Halvik_AIApproval::approved ? ControlStateValue::on
                                                                                               : ControlStateValue::off);
    m_dataAnalysisConsentCheckbox->setEnabled(true);
    if (!holder) {
        m_aiApprovalCheckbox->setState(ControlStateValue::mixed);
        m_dataAnalysisConsentCheckbox->setState(ControlStateValue::mixed);
    } else {
        m_dataAnalysisConsentCheckbox->setState(holder->consent ? ControlStateValue::on : ControlStateValue::off);
    }
}
