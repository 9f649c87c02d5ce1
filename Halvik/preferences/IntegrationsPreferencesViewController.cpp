#include "preferences/IntegrationsPreferencesViewController.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/IntegrationViews.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/ErrorLogger.h"
#include "appkit/Screenshots.h"
#include "appkit/Window.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "shell/MakersSite.h"
#include "shell/ViewHelpers.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace IntegrationsPreferencesActions;

namespace {
// The file the errors of the engine's failures name: the interactor's, whose
// work the failed set-up was.
const QString kInteractorSourceFile = QStringLiteral("IntegrationsPreferencesInteractor.cpp");
constexpr int kListWidth = 220;
}  // namespace

IntegrationsPreferencesViewController::IntegrationsPreferencesViewController()
    : helpURL(MakersSite::url(QStringLiteral("/appHelp/integrationsPreferences")))
{
    setPreferredContentSize(QSize(720, 460));
    setTitle(preferencePaneTitle());
    registerAction(selectIntegrationAction, [this](QObject* sender) { this->selectIntegration(sender); });
    registerAction(addIntegrationAction, [this](QObject*) { this->addIntegration(); });
}

IntegrationsPreferencesViewController::~IntegrationsPreferencesViewController()
{
    // The observations end with the pane, before anything they reach.
    m_disposeBag = rx::DisposeBag();
    m_setupCompletionObserver.reset();
    m_configurationChangeObserver.reset();
    m_configurationErrorObserver.reset();
    m_statusChangeObserver.reset();
    if (m_list) m_list->deletionEventHandler = nullptr;
}

QString IntegrationsPreferencesViewController::preferencePaneIdentifier() const
{
    return PreferencesPaneIdentifiers::identifierWithSuffix(QStringLiteral("integrations"));
}

QString IntegrationsPreferencesViewController::preferencePaneTitle() const
{
    return L("Integrations", "Preferences: Integrations: Title of the preferences pane.");
}

std::vector<IntegrationDescriptor> IntegrationsPreferencesViewController::builtInDescriptors()
{
    std::vector<IntegrationDescriptor> descriptors;
    for (const char* raw : {"com.apple.ScreenTime", "com.apple.CallHistory", "com.apple.Reminders"})
        if (auto descriptor = IntegrationDescriptor::fromRawValue(QString::fromLatin1(raw))) descriptors.push_back(*descriptor);
    return descriptors;
}

// MARK: - View

void IntegrationsPreferencesViewController::loadView()
{
    auto* view = new QWidget;
    view->setMinimumSize(preferredContentSize());
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* explanation = new TextFieldWithLinkSupport;
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    integrationExplanationLabel = explanation;

    m_list = std::make_shared<IntegrationsPreferencesListViewController>();
    m_actions = std::make_shared<IntegrationsPreferencesActionsViewController>();
    m_detail = std::make_shared<IntegrationsPreferencesDetailViewController>();
    addChildViewController(m_list);
    addChildViewController(m_actions);
    addChildViewController(m_detail);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    QWidget* listView = m_list->view();
    listView->setFixedWidth(kListWidth);
    left->addWidget(listView, 1);
    m_actions->setTableView(m_list->tableView);
    left->addWidget(m_actions->view());
    columns->addLayout(left);

    auto* detailFrame = new QFrame;
    detailFrame->setFrameShape(QFrame::StyledPanel);
    auto* detailLayout = new QVBoxLayout(detailFrame);
    detailLayout->setContentsMargins(1, 1, 1, 1);
    detailLayout->addWidget(m_detail->view());
    columns->addWidget(detailFrame, 1);
    layout->addLayout(columns, 1);

    listViewController = m_list.get();
    actionsViewController = m_actions.get();
    detailViewController = m_detail.get();
    setView(view);
}

void IntegrationsPreferencesViewController::viewDidLoad()
{
    PreferencePaneViewController::viewDidLoad();

    // 2. The engine's notifications; each closure holds the pane weakly.
    QPointer<IntegrationsPreferencesViewController> weakSelf(this);
    m_setupCompletionObserver = IntegrationNotifications::observe<IntegrationCreationCompleted>(
        [weakSelf](const IntegrationCreationCompleted& notification) {
            IntegrationAnalytics::logCreationAnalyticsEvent(notification.descriptor, false);
            if (weakSelf && weakSelf->m_interactor) weakSelf->m_interactor->applyMutations(notification.mutations);
        });
    m_configurationChangeObserver = IntegrationNotifications::observe<IntegrationConfigurationChanged>(
        [weakSelf](const IntegrationConfigurationChanged& notification) {
            if (weakSelf && weakSelf->m_interactor) weakSelf->m_interactor->applyMutations({notification.mutation});
        });
    m_configurationErrorObserver = IntegrationNotifications::observe<IntegrationCreationFailed>(
        [weakSelf](const IntegrationCreationFailed& notification) {
            if (!weakSelf || !weakSelf->m_interactor) return;
            ErrorLogger::presentErrorOnMainThread(
                ErrorLogger::unanticipatedError(notification.error, kInteractorSourceFile, __LINE__), false);
        });
    m_statusChangeObserver = IntegrationNotifications::observe<IntegrationStatusChanged>(
        [weakSelf](const IntegrationStatusChanged&) {
            if (weakSelf && weakSelf->m_interactor) weakSelf->m_interactor->reloadIntegrations();
        });

    // 3. The interactor, over the shared database.
    if (const auto wrapper = DatabaseWrapper::sharedInstance(); wrapper && wrapper->db()) {
        m_db = wrapper->db();
        m_interactor = std::make_shared<IntegrationsPreferencesInteractor>(this, m_db, Clock::shared(), builtInDescriptors());
    } else {
        m_db.reset();
        m_interactor.reset();
    }

    if (m_db) {
        auto replayed = std::make_shared<bool>(true);
        m_db->integrationsHolder()
            .asObservable()
            .subscribe(rx::weakly(this, [replayed](IntegrationsPreferencesViewController& self,
                                                   const std::shared_ptr<const IntegrationsHolder>&) {
                if (std::exchange(*replayed, false)) return;
                self.integrationsHolderChanged();
            }))
            .disposed(m_disposeBag);
    }

    // 4, 5. The rows, then the catalogue or the first row's configuration.
    if (m_interactor) {
        m_interactor->reloadIntegrations();
        const IntegrationBlueprints blueprints = m_interactor->blueprints();
        if (!blueprints.empty()) {
            m_interactor->showBlueprints(blueprints);
        } else {
            std::optional<Identifier<Integration>> first;
            if (m_list && !m_list->viewModel().empty()) first = m_list->viewModel().front().identifier;
            m_interactor->showIntegration(first);
        }
    }

    // 6. The explanation with its help link.
    if (integrationExplanationLabel) {
        const QString address = (helpURL ? *helpURL : MakersSite::url()).toString(QUrl::FullyEncoded);
        const QString text = L("Integrate information from other apps into Halvik, helping you figure out what you did "
                               "and assign your time even more accurately. [Learn More](%1)",
                               "Preferences: Integrations: Explanation above the list of integrations.")
                                 .arg(address);
        integrationExplanationLabel->setAttributedStringValue(markdownAttributed(
            text, Appearance::fonts::preferencesText(), Appearance::colors::label(), QApplication::palette().color(QPalette::Link)));
    }

    // 7. Deleting from the list goes to the interactor of this moment.
    if (m_list) {
        std::shared_ptr<IntegrationsPreferencesInteractor> interactor = m_interactor;
        m_list->deletionEventHandler = [interactor](Identifier<Integration> identifier) {
            if (interactor) interactor->deleteIntegration(identifier);
        };
    }
}

void IntegrationsPreferencesViewController::viewDidAppear()
{
    PreferencePaneViewController::viewDidAppear();
    if (m_interactor) m_interactor->reloadIntegrations();
    if (m_list && m_list->tableView) makeSelfFirstResponder(m_list->tableView);
}

void IntegrationsPreferencesViewController::integrationsHolderChanged()
{
    if (!m_interactor || !m_detail) return;
    m_interactor->reloadIntegrations();
    using Kind = IntegrationsPreferencesDetailViewController::Contents::Kind;
    const auto& shown = m_detail->contents();
    if (shown.kind == Kind::addIntegration || shown.kind == Kind::noAvailableBlueprints) {
        m_interactor->showBlueprints(m_interactor->blueprints());
        return;
    }
    const auto holder = m_db->integrationsHolder().value();
    if (shown.integration && (!holder || !holder->integrationsByID.contains(shown.integration->id)))
        m_interactor->showBlueprints(m_interactor->blueprints());
}

// MARK: - Actions

void IntegrationsPreferencesViewController::addIntegration()
{
    if (m_list && m_list->tableView) m_list->tableView->deselectAll();
    if (m_interactor) m_interactor->showBlueprints(m_interactor->blueprints());
}

void IntegrationsPreferencesViewController::selectIntegration(QObject* sender)
{
    const auto* selectable = dynamic_cast<const IntegrationSelectable*>(sender);
    if (!selectable || !m_interactor) return;
    m_interactor->showIntegration(selectable->selectedIntegrationIdentifier());
}

Responder* IntegrationsPreferencesViewController::supplementalTargetForAction(const Selector& action, QObject* sender)
{
    if (action == removeIntegrationAction && m_list && m_list->respondsToSelector(action)) return m_list.get();
    return PreferencePaneViewController::supplementalTargetForAction(action, sender);
}

void IntegrationsPreferencesViewController::selectOrAddIntegration(const QString& integrationRawValue)
{
    m_requestedIntegration = integrationRawValue;
    if (const auto descriptor = IntegrationDescriptor::fromRawValue(integrationRawValue)) selectOrAddIntegration(*descriptor);
}

void IntegrationsPreferencesViewController::selectOrAddIntegration(const IntegrationDescriptor& descriptor)
{
    m_requestedIntegration = descriptor.rawValue();
    loadViewIfNeeded();
    // An integration of that kind is opened, compared by its kind's raw
    // value (starting another set-up of it would make a duplicate).
    if (const auto holder = m_db ? m_db->integrationsHolder().value() : nullptr) {
        for (const auto& [id, integration] : holder->integrationsByID) {
            if (integration.descriptorIdentifier != descriptor.rawValue()) continue;
            if (m_interactor) m_interactor->showIntegration(id);
            return;
        }
    }
    if (m_list && m_list->tableView) m_list->tableView->deselectAll();
    if (m_interactor) m_interactor->showBlueprints(m_interactor->blueprints());
    if (m_detail)
        if (auto* catalogue = dynamic_cast<AddIntegrationViewController*>(m_detail->currentChild()))
            catalogue->startAddingIntegration(descriptor);
}

// MARK: - DisplaysIntegrations

void IntegrationsPreferencesViewController::displayIntegrations(const std::vector<IntegrationsViewModel>& viewModels)
{
    if (m_list) m_list->updateViewModel(viewModels);
    if (m_actions) m_actions->updateButtons();
}

void IntegrationsPreferencesViewController::showBlueprints(const IntegrationBlueprints& blueprints)
{
    if (!m_detail) return;
    m_detail->setContents(blueprints.empty() ? IntegrationsPreferencesDetailViewController::Contents::noAvailableBlueprints()
                                             : IntegrationsPreferencesDetailViewController::Contents::addIntegration(blueprints));
}

void IntegrationsPreferencesViewController::showIntegration(const Integration& integration,
                                                            const IntegrationDescriptor& descriptor,
                                                            const std::vector<IntegrationProject>& integrationProjects,
                                                            const IntegrationStatus& status)
{
    if (m_list) m_list->selectRow(integration.id);
    if (!m_detail) return;
    m_detail->setContents(IntegrationsPreferencesDetailViewController::Contents::configureIntegration(
        integration, descriptor, integrationProjects, status));
}

void IntegrationsPreferencesViewController::showUnrecognizedIntegration(const Integration& integration)
{
    if (!m_detail) return;
    m_detail->setContents(IntegrationsPreferencesDetailViewController::Contents::unrecognizedIntegration(integration));
}
