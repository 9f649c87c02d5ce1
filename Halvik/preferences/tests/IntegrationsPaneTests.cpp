// The Integrations pane: its rows and statuses, the catalogue and its rule,
// the detail area's change check, the web app's addresses, the set-up sheet
// and configuration form of the integrations engine, and the pane's wiring
// of notifications, actions and writes.
#include "HalvikDatabase/tests/DatabaseTestSupport.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/UndoManager.h"
#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/IntegrationViews.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Menu.h"
#include "preferences/IntegrationsPreferencesViewController.h"
#include "shell/ViewHelpers.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QPixmap>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Status = IntegrationsViewModel::Status;
using Action = MacManagedIntegrationBlueprint::Action;
using Contents = IntegrationsPreferencesDetailViewController::Contents;

const QString kScreenTime = QStringLiteral("com.apple.ScreenTime");
const QString kReminders = QStringLiteral("com.apple.Reminders");
const QString kCalls = QStringLiteral("com.apple.CallHistory");

IntegrationDescriptor descriptor(const QString& raw)
{
    return *IntegrationDescriptor::fromRawValue(raw);
}

QIcon testIcon(QColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Records what the updater was asked to bring up to date.
class RecordingUpdater final : public IntegrationsUpdater {
public:
    RecordingUpdater(HalvikIntegrationsDatabaseAdapter adapter, std::vector<Identifiers>* log)
        : IntegrationsUpdater(std::move(adapter)), m_log(log)
    {
    }
    void updateIntegrations(const std::optional<Identifiers>& identifiers, Completion completion) override
    {
        m_log->push_back(identifiers.value_or(Identifiers{}));
        if (completion) completion(std::nullopt);
    }

private:
    std::vector<Identifiers>* m_log;
};

class IntegrationsPaneTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        AlertPresenter::install(alerts);
        wrapper = std::make_shared<DatabaseWrapper>(db);
        DatabaseWrapper::setSharedInstance(wrapper);
    }
    void TearDown() override
    {
        pane.reset();
        DatabaseWrapper::setSharedInstance(nullptr);
        wrapper.reset();
        AlertPresenter::install(nullptr);
        IntegrationServiceLocator::resetForTesting();
        IntegrationDescriptor::setUnmetOSVersionForTesting(nullptr);
        WebManagedIntegrationBlueprint::setImageLookupForTesting(nullptr);
        DatabaseTest::TearDown();
    }

    Integration add(const QString& raw, const QString& matching, const QString& title, bool listed = true,
                    bool outdated = false, std::optional<QUrl> url = std::nullopt)
    {
        Integration made;
        write([&](DatabaseMutator& m) {
            made = Integration::Create{raw, matching, title, listed}.enforcePermissionsAndApply(m);
            if (outdated || url) m.setIntegrationState(made.id, outdated, url);
            made.isOutdated = outdated;
            made.webAppURL = url;
        });
        return made;
    }
    Integration addBuiltIn(const QString& raw, bool listed = true, bool outdated = false)
    {
        const auto metadata = descriptor(raw).metadata();
        return add(raw, metadata.matchingIdentifier, metadata.title, listed, outdated);
    }
    IntegrationProject addProject(const Integration& integration, const QString& title, bool hidden = false)
    {
        IntegrationProject made;
        write([&](DatabaseMutator& m) { made = m.insertIntegrationProject(integration.id, std::nullopt, title, title, hidden); });
        return made;
    }

    IntegrationsPreferencesViewController& makePane()
    {
        pane = std::make_shared<IntegrationsPreferencesViewController>();
        pane->loadViewIfNeeded();
        return *pane;
    }
    QStringList rows(bool labels = false) const
    {
        QStringList result;
        for (const auto& row : pane->listViewController->viewModel()) result << (labels ? row.name + ": " + row.label : row.name);
        return result;
    }
    OutlineView& table() const { return *pane->listViewController->tableView; }
    int rowOf(const QString& name) const { return int(rows().indexOf(name)); }
    void select(const QString& name) { table().selectRowIndexes({rowOf(name)}, false); }
    Contents::Kind detailKind() const { return pane->detailViewController->contents().kind; }
    template <class T>
    T* detailChild() const
    {
        return dynamic_cast<T*>(pane->detailViewController->currentChild());
    }
    // The catalogue's Mac entries as "title: action".
    static QStringList describe(const IntegrationBlueprints& blueprints)
    {
        QStringList result;
        for (const auto& entry : blueprints) {
            if (const auto* web = dynamic_cast<const WebManagedIntegrationBlueprint*>(entry.get())) {
                result << web->title() + QStringLiteral(": web");
                continue;
            }
            const auto* mac = dynamic_cast<const MacManagedIntegrationBlueprint*>(entry.get());
            const Action& action = mac->availableAction();
            QString text = action.kind == Action::Kind::add         ? QStringLiteral("add")
                           : action.kind == Action::Kind::configure ? QStringLiteral("configure")
                           : action.reason == Action::UnavailabilityReason::requiresNewerOSVersion
                               ? QStringLiteral("too old system")
                               : QStringLiteral("too old app");
            result << mac->descriptor().metadata().title + QStringLiteral(": ") + text;
        }
        return result;
    }
    IntegrationsPreferencesInteractor interactor(DisplaysIntegrations* view = nullptr,
                                                 std::vector<IntegrationDescriptor> descriptors =
                                                     IntegrationsPreferencesViewController::builtInDescriptors())
    {
        return IntegrationsPreferencesInteractor(view, db, Clock::shared(), std::move(descriptors));
    }
    QStringList analyticsEvents() const
    {
        QFile file(AnalyticsWrapper::logFilePath());
        QStringList names;
        if (!file.open(QIODevice::ReadOnly)) return names;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.contains("\"integrationCreated\"")) names << QString::fromUtf8(line);
        return names;
    }

    std::shared_ptr<ScriptedAlertResponder> alerts = std::make_shared<ScriptedAlertResponder>();
    std::shared_ptr<DatabaseWrapper> wrapper;
    std::shared_ptr<IntegrationsPreferencesViewController> pane;
};

// MARK: - Rows

TEST(IntegrationsViewModelStatus, RanksLabelsMarksAndEquality)
{
    const struct {
        Status status;
        int rank;
        const char* label;
        bool warning;
    } cases[] = {
        {Status::requiresMacOSUpdate({15, 1, 0}), 0, "Requires macOS Upgrade", true},
        {Status::functional(), 0, "Active", false},
        {Status::permissionMissing(), 0, "Missing Permissions", true},
        {Status::managedByWebApp(), 1, "Active (Web)", false},
        {Status::unrecognized(), 2, "Unrecognized", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.status.rank(), c.rank);
        EXPECT_EQ(c.status.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(c.status.showsWarning(), c.warning);
    }
    // The first three are one group: none is less than another.
    EXPECT_FALSE(Status::functional() < Status::permissionMissing());
    EXPECT_FALSE(Status::permissionMissing() < Status::requiresMacOSUpdate({1, 0, 0}));
    EXPECT_TRUE(Status::functional() <= Status::permissionMissing() && Status::functional() >= Status::permissionMissing());
    EXPECT_TRUE(Status::permissionMissing() < Status::managedByWebApp());
    EXPECT_TRUE(Status::unrecognized() > Status::managedByWebApp());
    EXPECT_FALSE(Status::functional() == Status::permissionMissing());
    EXPECT_TRUE(Status::requiresMacOSUpdate({15, 1, 0}) == Status::requiresMacOSUpdate({15, 1, 0}));
    EXPECT_FALSE(Status::requiresMacOSUpdate({15, 1, 0}) == Status::requiresMacOSUpdate({15, 1, 1}));
}

TEST_F(IntegrationsPaneTest, RowsSortByStatusGroupThenPlainNameAndFollowThePermissionAnswer)
{
    addBuiltIn(kScreenTime);
    add(kReminders, QStringLiteral("reminders"), QStringLiteral("alpha"));
    add(kCalls, QStringLiteral("callhistory"), QStringLiteral("Beta"));
    add(QStringLiteral("web.tracker"), QStringLiteral("t"), QStringLiteral("Aardvark"), true, false,
        QUrl(QStringLiteral("https://app.halvik.example/integrations/t")));
    add(QStringLiteral("com.example.unknown"), QStringLiteral("u"), QStringLiteral("Able"));
    add(kReminders, QStringLiteral("hidden"), QStringLiteral("Unlisted"), false);
    IntegrationDescriptor::setUnmetOSVersionForTesting([](const IntegrationDescriptor& d) -> std::optional<OperatingSystemVersion> {
        if (d.rawValue() == kCalls) return OperatingSystemVersion{15, 1, 0};
        return std::nullopt;
    });

    makePane();
    // "Beta" before "alpha": the comparison is not localised.
    EXPECT_EQ(rows(true), (QStringList{"Beta: Requires macOS Upgrade", "Screen Time: Missing Permissions",
                                       "alpha: Missing Permissions", "Aardvark: Active (Web)", "Able: Unrecognized"}));

    // A status change re-labels the rows and keeps the selection by identifier.
    select(QStringLiteral("alpha"));
    IntegrationServiceLocator::defaultLocator().permissionService().setAnswerForTesting(
        [](const IntegrationDescriptor& d) { return d.rawValue() == kReminders; });
    IntegrationNotifications::post(IntegrationStatusChanged{});
    scheduler->runUntilIdle();
    EXPECT_EQ(rows(true).at(2), QStringLiteral("alpha: Active"));
    EXPECT_EQ(pane->listViewController->selectedIntegrationIdentifier(),
              pane->listViewController->viewModel().at(2).identifier);

    // The cell shows the warning mark exactly for the states that need it.
    for (int row = 0; row < table().numberOfRows(); ++row) {
        auto* cell = dynamic_cast<IntegrationsCellView*>(
            pane->listViewController->viewForTableColumn(table(), nullptr, table().itemAtRow(row)));
        ASSERT_NE(cell, nullptr);
        const auto& model = pane->listViewController->viewModel().at(size_t(row));
        EXPECT_EQ(cell->warningLabel->isVisibleTo(cell), model.status.showsWarning()) << model.name.toStdString();
        EXPECT_EQ(cell->warningLabel->text(), model.status.showsWarning() ? QStringLiteral("\u26A0\uFE0F") : QString());
        EXPECT_EQ(cell->subtitleLabel->text(), model.label);
        delete cell;
    }
}

TEST_F(IntegrationsPaneTest, ReplacingRowsKeepsTheSelectedIntegrationAtItsNewPlace)
{
    const Integration b = add(QStringLiteral("x.b"), QStringLiteral("b"), QStringLiteral("B"));
    add(QStringLiteral("x.c"), QStringLiteral("c"), QStringLiteral("C"));
    makePane();
    select(QStringLiteral("C"));
    auto models = pane->listViewController->viewModel();
    std::reverse(models.begin(), models.end());
    pane->listViewController->updateViewModel(models);
    EXPECT_EQ(table().selectedRow(), 0);
    EXPECT_EQ(rows().at(0), QStringLiteral("C"));
    // Gone: the selection is what the reload left (none).
    pane->listViewController->updateViewModel({models.back()});
    EXPECT_EQ(pane->listViewController->selectedIntegrationIdentifier(), std::nullopt);
    EXPECT_EQ(models.back().identifier, b.id);
}

// MARK: - Blueprints

TEST_F(IntegrationsPaneTest, TheCatalogueRuleCaseByCase)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        QStringList expected;
    } cases[] = {
        {"no integrations", [] {}, {"Calls: add", "Reminders: add", "Screen Time: add"}},
        {"an existing single-instance kind, outdated or not",
         [&] {
             addBuiltIn(kScreenTime, true, true);
             addBuiltIn(kCalls);
         },
         {"Calls: configure", "Reminders: add", "Screen Time: configure"}},
        {"only in the other map: outdated blocks, current allows",
         [&] {
             addBuiltIn(kScreenTime, false, true);
             addBuiltIn(kReminders, false, false);
         },
         {"Calls: add", "Reminders: add", "Screen Time: too old app"}},
        {"a too-old system wins over an existing integration",
         [&] {
             addBuiltIn(kReminders);
             IntegrationDescriptor::setUnmetOSVersionForTesting(
                 [](const IntegrationDescriptor& d) -> std::optional<OperatingSystemVersion> {
                     if (d.rawValue() == kReminders) return OperatingSystemVersion{26, 0, 0};
                     return std::nullopt;
                 });
         },
         {"Calls: add", "Reminders: too old system", "Screen Time: add"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a database of its own.
        db = openDatabase(QDir(Profile::dataDirectory()).filePath(QStringLiteral("case-%1.sqlite").arg(QString::fromUtf8(c.name).size())));
        IntegrationDescriptor::setUnmetOSVersionForTesting(nullptr);
        c.arrange();
        EXPECT_EQ(describe(interactor().blueprints()), c.expected);
    }
}

TEST_F(IntegrationsPaneTest, TheWebCatalogueNeedsItsImageAndBlueprintsCompareAsValues)
{
    // We ship no third-party logo: without the image the web catalogue is empty.
    EXPECT_TRUE(WebManagedIntegrationBlueprint::catalogue().empty());
    const QIcon logo = testIcon(Qt::magenta);
    WebManagedIntegrationBlueprint::setImageLookupForTesting([logo](const QString& name) {
        return name == QLatin1String("integrations_clickup") ? logo : QIcon();
    });
    EXPECT_EQ(describe(interactor().blueprints()).last(), QStringLiteral("ClickUp: web"));

    const MacManagedIntegrationBlueprint add(descriptor(kScreenTime), Action::add());
    const MacManagedIntegrationBlueprint configure(descriptor(kScreenTime), Action::configure(Identifier<Integration>(3)));
    const WebManagedIntegrationBlueprint web(QStringLiteral("ClickUp"), logo);
    EXPECT_FALSE(add.isEqual(configure));
    EXPECT_TRUE(configure.isEqual(MacManagedIntegrationBlueprint(descriptor(kScreenTime), Action::configure(Identifier<Integration>(3)))));
    EXPECT_FALSE(configure.isEqual(MacManagedIntegrationBlueprint(descriptor(kScreenTime), Action::configure(Identifier<Integration>(4)))));
    EXPECT_TRUE(web.isEqual(WebManagedIntegrationBlueprint(QStringLiteral("ClickUp"), logo)));
    EXPECT_FALSE(web.isEqual(WebManagedIntegrationBlueprint(QStringLiteral("ClickUp"), testIcon(Qt::magenta))));
    EXPECT_FALSE(web.isEqual(add));
    EXPECT_FALSE(add.isEqual(web));
}

TEST_F(IntegrationsPaneTest, TheDetailChangeCheck)
{
    const Integration screenTime = addBuiltIn(kScreenTime);
    const Integration other = addBuiltIn(kCalls);
    IntegrationProject p1, p2, p3;
    p1.id = Identifier<IntegrationProject>(1);
    p2.id = Identifier<IntegrationProject>(2);
    p3.id = Identifier<IntegrationProject>(3);
    const auto configure = [&](const Integration& i, std::vector<IntegrationProject> projects, IntegrationStatus status) {
        return Contents::configureIntegration(i, descriptor(i.descriptorIdentifier), std::move(projects), status);
    };
    const auto catalogue = [](Action action) {
        return Contents::addIntegration({std::make_shared<MacManagedIntegrationBlueprint>(descriptor(kScreenTime), action)});
    };
    const struct {
        const char* name;
        Contents a, b;
        bool same;
    } cases[] = {
        {"placeholders", Contents::noAvailableBlueprints(), Contents::noAvailableBlueprints(), true},
        {"projects in another order", configure(screenTime, {p1, p2}, IntegrationStatus::usable()),
         configure(screenTime, {p2, p1}, IntegrationStatus::usable()), true},
        {"a project added", configure(screenTime, {p1, p2}, IntegrationStatus::usable()),
         configure(screenTime, {p1, p2, p3}, IntegrationStatus::usable()), false},
        {"another status", configure(screenTime, {p1}, IntegrationStatus::usable()),
         configure(screenTime, {p1}, IntegrationStatus::outdated()), false},
        {"another system version", configure(screenTime, {}, IntegrationStatus::requiresMacOSUpdate({15, 0, 0})),
         configure(screenTime, {}, IntegrationStatus::requiresMacOSUpdate({15, 1, 0})), false},
        {"another integration", configure(screenTime, {}, IntegrationStatus::usable()),
         configure(other, {}, IntegrationStatus::usable()), false},
        {"a catalogue whose action changed", catalogue(Action::add()), catalogue(Action::configure(screenTime.id)), false},
        {"equal catalogues", catalogue(Action::add()), catalogue(Action::add()), true},
        {"the same unknown integration", Contents::unrecognizedIntegration(screenTime),
         Contents::unrecognizedIntegration(screenTime), true},
        {"different kinds of contents", Contents::unrecognizedIntegration(screenTime),
         configure(screenTime, {}, IntegrationStatus::usable()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Contents::same(c.a, c.b), c.same) << c.name;

    // Equal contents keep the child (and any editing state in it).
    IntegrationsPreferencesDetailViewController detail;
    detail.loadViewIfNeeded();
    detail.setContents(configure(screenTime, {p1, p2}, IntegrationStatus::usable()));
    ViewController* child = detail.currentChild();
    const int builds = detail.childBuildCount();
    detail.setContents(configure(screenTime, {p2, p1}, IntegrationStatus::usable()));
    EXPECT_EQ(detail.currentChild(), child);
    EXPECT_EQ(detail.childBuildCount(), builds);
    detail.setContents(configure(screenTime, {p2}, IntegrationStatus::usable()));
    EXPECT_NE(detail.childBuildCount(), builds);
}

// MARK: - The web app

TEST(IntegrationsWebApp, JoinsWithOneSlashAndLinksOnlyTheWebAppsOwnAddresses)
{
    EXPECT_EQ(IntegrationsWebApp::integrationsPageURL(QUrl(QStringLiteral("https://app.example/"))).toString(),
              QStringLiteral("https://app.example/integrations"));
    EXPECT_EQ(IntegrationsWebApp::integrationsPageURL(QUrl(QStringLiteral("https://app.example/base"))).toString(),
              QStringLiteral("https://app.example/base/integrations"));
    // Today's address is unchanged by the join.
    EXPECT_EQ(IntegrationsWebApp::integrationsPageURL().toString(),
              SyncCoordinator::defaultWebAppURL().toString() + QStringLiteral("integrations"));

    const QString page = IntegrationsWebApp::integrationsPageURL().toString();
    const QString host = SyncCoordinator::defaultWebAppURL().host();
    const struct {
        const char* name;
        std::optional<QUrl> url;
        QString link;  // empty: no link, the too-old text
    } cases[] = {
        {"the web app's own address", QUrl(QStringLiteral("https://%1/integrations/42").arg(host)),
         QStringLiteral("https://%1/integrations/42").arg(host)},
        {"brackets in the path stay inside the link", QUrl(QStringLiteral("https://%1/a)b(c").arg(host)),
         QStringLiteral("https://%1/a%29b%28c").arg(host)},
        {"a foreign host", QUrl(QStringLiteral("https://evil.example/steal")), page},
        {"another scheme", QUrl(QStringLiteral("javascript:alert(1)")), page},
        {"plain http", QUrl(QStringLiteral("http://%1/integrations/42").arg(host)), page},
        {"no address", std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Integration integration;
        integration.webAppURL = c.url;
        const AttributedString message =
            IntegrationsWebApp::unrecognizedIntegrationMessage(integration, QFont(), QColor(Qt::black), QColor(Qt::blue));
        if (c.link.isEmpty()) {
            EXPECT_TRUE(message.links().empty());
            EXPECT_EQ(message.string(), QStringLiteral("You cannot edit this integration with your current version of Halvik."));
        } else {
            ASSERT_EQ(message.links().size(), 1u);
            EXPECT_EQ(message.links().front().toString(QUrl::FullyEncoded), c.link);
            EXPECT_EQ(message.string(), QStringLiteral("This integration is managed by the Halvik web app. Click here to edit it there."));
        }
    }
}

TEST_F(IntegrationsPaneTest, TheWebActionOpensTheIntegrationsPage)
{
    std::vector<QUrl> opened;
    SyncAccount::setURLOpener([&](const QUrl& url) { opened.push_back(url); });
    const WebManagedIntegrationBlueprint web(QStringLiteral("ClickUp"), testIcon(Qt::red));
    auto [control, activate] = web.accessory(web.action(nullptr));
    ASSERT_TRUE(activate);
    activate();
    SyncAccount::setURLOpener(nullptr);
    delete control;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), IntegrationsWebApp::integrationsPageURL());
}

// MARK: - Catalogue and notice views

TEST_F(IntegrationsPaneTest, TheCatalogueHasARowPerBlueprintAndSeparatorsBetween)
{
    const QIcon logo = testIcon(Qt::magenta);
    for (int n : {0, 1, 4}) {
        SCOPED_TRACE(n);
        IntegrationBlueprints blueprints;
        for (int i = 0; i < n; ++i)
            blueprints.push_back(i == 3 ? IntegrationBlueprints::value_type(std::make_shared<WebManagedIntegrationBlueprint>(QStringLiteral("Web"), logo))
                                        : std::make_shared<MacManagedIntegrationBlueprint>(
                                              descriptor(kScreenTime), i == 2 ? Action::unavailable(Action::UnavailabilityReason::requiresNewerOSVersion)
                                                                              : Action::add()));
        AddIntegrationViewController catalogue(blueprints);
        catalogue.loadViewIfNeeded();
        EXPECT_EQ(catalogue.rows().size(), size_t(n));
        EXPECT_EQ(catalogue.separators().size(), size_t(std::max(0, n - 1)));
        const auto views = catalogue.arrangedViews();
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(qobject_cast<SolidBackgroundView*>(views[i]) != nullptr, i % 2 == 1) << "rows and separators alternate";
        for (SolidBackgroundView* separator : catalogue.separators()) {
            EXPECT_EQ(separator->thickness(), 1.0);
            EXPECT_EQ(separator->minimumOpacity(), 0.1);
        }
        if (n == 4) {
            // The unavailable row says why and cannot be activated.
            EXPECT_FALSE(catalogue.rows()[2]->clickAction());
            const auto labels = catalogue.rows()[2]->findChildren<QLabel*>();
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
                return l->text() == QStringLiteral("Unavailable in this version of macOS");
            }));
            EXPECT_TRUE(catalogue.rows()[0]->clickAction());
        }
    }
}

TEST_F(IntegrationsPaneTest, TheNoticeShowsTheStoredTitleAndTheMessage)
{
    const Integration managed = add(QStringLiteral("web.tracker"), QStringLiteral("t"), QStringLiteral("Tracker"), true, false,
                                    QUrl(QStringLiteral("https://app.halvik.example/integrations/t")));
    const Integration unknown = add(QStringLiteral("com.example.unknown"), QStringLiteral("u"), QStringLiteral("Unknown"));
    UnrecognizedIntegrationViewController managedNotice(managed);
    managedNotice.loadViewIfNeeded();
    EXPECT_EQ(managedNotice.titleLabel->text(), QStringLiteral("Tracker"));
    EXPECT_EQ(managedNotice.messageLabel->attributedStringValue().links().size(), 1u);
    EXPECT_FALSE(managedNotice.iconView->pixmap().isNull());
    UnrecognizedIntegrationViewController unknownNotice(unknown);
    unknownNotice.loadViewIfNeeded();
    EXPECT_EQ(unknownNotice.messageLabel->stringValue(),
              QStringLiteral("You cannot edit this integration with your current version of Halvik."));
}

// MARK: - The engine's sheet and form

TEST_F(IntegrationsPaneTest, TheCreationSheetCreatesClosesOrFailsClearly)
{
    std::vector<IntegrationCreationCompleted> completed;
    std::vector<QString> failed;
    auto completedToken = IntegrationNotifications::observe<IntegrationCreationCompleted>(
        [&](const IntegrationCreationCompleted& n) { completed.push_back(n); });
    auto failedToken = IntegrationNotifications::observe<IntegrationCreationFailed>(
        [&](const IntegrationCreationFailed& n) { failed.push_back(n.error); });

    // Cancel posts nothing.
    IntegrationCreationViewController cancelled(db, descriptor(kScreenTime));
    cancelled.loadViewIfNeeded();
    EXPECT_FALSE(cancelled.offersOnlyClose());
    cancelled.cancelButton->click();
    scheduler->runUntilIdle();
    EXPECT_TRUE(completed.empty() && failed.empty());

    // Create posts one creation of the kind.
    IntegrationCreationViewController sheet(db, descriptor(kScreenTime));
    sheet.loadViewIfNeeded();
    EXPECT_TRUE(sheet.messageLabel->text().contains(QStringLiteral("Screen Time")));
    sheet.createButton->click();
    scheduler->runUntilIdle();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].descriptor, descriptor(kScreenTime));
    ASSERT_EQ(completed[0].mutations.size(), 1u);
    write([&](DatabaseMutator& m) { m.applyAny(completed[0].mutations); });
    const auto stored = HalvikIntegrationsDatabaseAdapter(db).integrations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].descriptorIdentifier, kScreenTime);
    EXPECT_EQ(stored[0].matchingIdentifier, QStringLiteral("screentime"));
    EXPECT_EQ(stored[0].displayTitle, QStringLiteral("Screen Time"));

    // An existing single-instance kind gets only Close; a sheet opened
    // before it existed fails clearly instead of making a second one.
    IntegrationCreationViewController existing(db, descriptor(kScreenTime));
    existing.loadViewIfNeeded();
    EXPECT_TRUE(existing.offersOnlyClose());
    EXPECT_EQ(existing.createButton, nullptr);
    IntegrationCreationViewController stale(db, descriptor(kReminders));
    stale.loadViewIfNeeded();
    addBuiltIn(kReminders);
    stale.create();
    scheduler->runUntilIdle();
    EXPECT_EQ(completed.size(), 1u);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], QStringLiteral("Reminders could not be added because it is already set up."));
}

TEST_F(IntegrationsPaneTest, TheFormStatesTheStatusAndTogglesVisibilityUndoably)
{
    EXPECT_TRUE(IntegrationEditingForm::statusText(descriptor(kScreenTime), IntegrationStatus::requiresMacOSUpdate({15, 2, 0}))
                    .contains(QStringLiteral("15.2.0")));
    EXPECT_TRUE(IntegrationEditingForm::statusText(descriptor(kScreenTime), IntegrationStatus::outdated())
                    .contains(QStringLiteral("newer version of Halvik")));
    EXPECT_TRUE(IntegrationEditingForm::statusText(descriptor(kScreenTime), IntegrationStatus::usable())
                    .contains(QStringLiteral("nothing is brought in")));

    const Integration screenTime = addBuiltIn(kScreenTime);
    addProject(screenTime, QStringLiteral("Work"));
    const IntegrationProject games = addProject(screenTime, QStringLiteral("Games"), true);
    makePane();
    select(QStringLiteral("Screen Time"));
    auto* edit = detailChild<EditIntegrationViewController>();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->form(), nullptr);
    const auto boxes = edit->form()->visibilityBoxes();
    ASSERT_EQ(boxes.size(), 2u) << "hidden projects are listed too";
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_FALSE(boxes[1]->isChecked());

    boxes[1]->setChecked(true);
    scheduler->runUntilIdle();
    auto fetched = IntegrationProject::fetch(*db, screenTime.id, false);
    EXPECT_FALSE(fetched.at(1).isHidden);
    EXPECT_EQ(detailChild<EditIntegrationViewController>(), edit) << "the same projects keep the form";
    db->undoManager()->undo();
    fetched = IntegrationProject::fetch(*db, screenTime.id, false);
    EXPECT_TRUE(fetched.at(1).isHidden);

    // A project that is gone is an error of the write, not a silent success.
    EXPECT_THROW(db->mutate([&](DatabaseMutator& m) {
        IntegrationProject::SetIsHidden(false, Identifier<IntegrationProject>(games.id.rawValue + 100)).enforcePermissionsAndApply(m);
    }),
                 DatabaseError);
}

// MARK: - The pane

TEST_F(IntegrationsPaneTest, LoadingShowsTheCatalogueWithNoRowSelected)
{
    addBuiltIn(kScreenTime);
    add(QStringLiteral("com.example.unknown"), QStringLiteral("u"), QStringLiteral("Unknown"));
    makePane();
    EXPECT_EQ(rows(), (QStringList{"Screen Time", "Unknown"}));
    EXPECT_EQ(table().numberOfSelectedRows(), 0);
    EXPECT_EQ(detailKind(), Contents::Kind::addIntegration);
    auto* catalogue = detailChild<AddIntegrationViewController>();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(describe(catalogue->displayableIntegrationBlueprints()),
              (QStringList{"Calls: add", "Reminders: add", "Screen Time: configure"}));
    EXPECT_TRUE(pane->integrationExplanationLabel->attributedStringValue().links().front().toString().endsWith(
        QStringLiteral("/appHelp/integrationsPreferences")));
    // Both bar buttons follow the selection.
    EXPECT_FALSE(pane->actionsViewController->addButton->isEnabled());
    EXPECT_FALSE(pane->actionsViewController->removeButton->isEnabled());
    select(QStringLiteral("Unknown"));
    EXPECT_TRUE(pane->actionsViewController->addButton->isEnabled());
    EXPECT_TRUE(pane->actionsViewController->removeButton->isEnabled());
    EXPECT_EQ(detailKind(), Contents::Kind::unrecognizedIntegration);

    // The catalogue's Configure selects the row and shows its form.
    pane->actionsViewController->addButton->click();
    EXPECT_EQ(table().numberOfSelectedRows(), 0);
    EXPECT_FALSE(pane->actionsViewController->removeButton->isEnabled());
    catalogue = detailChild<AddIntegrationViewController>();
    ASSERT_NE(catalogue, nullptr);
    catalogue->rows().back()->clickAction()();
    EXPECT_EQ(detailKind(), Contents::Kind::configureIntegration);
    EXPECT_EQ(table().selectedRow(), rowOf(QStringLiteral("Screen Time")));
}

TEST_F(IntegrationsPaneTest, WithoutBlueprintsTheFirstRowOrThePlaceholderShows)
{
    const Integration calls = addBuiltIn(kCalls);
    makePane();
    // No catalogue to offer: the interactor opens the first row.
    auto none = interactor(pane.get(), {});
    EXPECT_TRUE(none.blueprints().empty());
    none.showIntegration(calls.id);
    EXPECT_EQ(detailKind(), Contents::Kind::configureIntegration);
    EXPECT_EQ(table().selectedRow(), 0);
    none.showBlueprints(none.blueprints());
    EXPECT_EQ(detailKind(), Contents::Kind::noAvailableBlueprints);
    auto* placeholder = detailChild<NoAvailableBlueprintsViewController>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->titleLabel->text(), QStringLiteral("No additional integrations available"));
    EXPECT_EQ(placeholder->detailLabel->text(), QStringLiteral("Please pick an existing integration on the left to configure it."));
}

TEST_F(IntegrationsPaneTest, SelectOrAddOpensAnExistingKindOrStartsItsSetUp)
{
    addBuiltIn(kScreenTime);
    add(QStringLiteral("x.other"), QStringLiteral("o"), QStringLiteral("Other"));
    makePane();

    pane->selectOrAddIntegration(descriptor(kScreenTime));
    EXPECT_EQ(table().selectedRow(), rowOf(QStringLiteral("Screen Time")));
    EXPECT_EQ(detailKind(), Contents::Kind::configureIntegration);

    pane->selectOrAddIntegration(descriptor(kReminders));
    EXPECT_EQ(table().numberOfSelectedRows(), 0);
    auto* catalogue = detailChild<AddIntegrationViewController>();
    ASSERT_NE(catalogue, nullptr);
    ASSERT_EQ(catalogue->presentedViewControllers().size(), 1u);
    auto* sheet = dynamic_cast<IntegrationCreationViewController*>(catalogue->presentedViewControllers().front().get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->integrationDescriptor(), descriptor(kReminders));
    catalogue->dismissViewController(sheet);

    // The route's raw value: an unknown one changes nothing.
    select(QStringLiteral("Other"));
    pane->selectOrAddIntegration(QStringLiteral("com.example.nothing"));
    EXPECT_EQ(table().selectedRow(), rowOf(QStringLiteral("Other")));
    EXPECT_EQ(pane->requestedIntegration(), QStringLiteral("com.example.nothing"));
}

TEST_F(IntegrationsPaneTest, CompletionIsLoggedEvenWithoutAnInteractor)
{
    DatabaseWrapper::setSharedInstance(nullptr);
    makePane();
    EXPECT_EQ(pane->interactor(), nullptr);
    const auto before = analyticsEvents().size();
    IntegrationNotifications::post(IntegrationCreation::completion(descriptor(kCalls)));
    IntegrationNotifications::post(IntegrationCreationFailed{QStringLiteral("No.")});
    scheduler->runUntilIdle();
    EXPECT_EQ(analyticsEvents().size(), before + 1);
    EXPECT_TRUE(HalvikIntegrationsDatabaseAdapter(db).integrations().empty());
    EXPECT_TRUE(alerts->shown().isEmpty()) << "a failure needs an interactor to be shown";
}

TEST_F(IntegrationsPaneTest, TwoNewIntegrationsInOneWriteSelectAndUpdateOne)
{
    makePane();
    std::vector<IntegrationsUpdater::Identifiers> updates;
    pane->interactor()->setUpdaterFactoryForTesting([&](HalvikIntegrationsDatabaseAdapter adapter) {
        return std::make_unique<RecordingUpdater>(std::move(adapter), &updates);
    });
    const auto before = analyticsEvents().size();
    IntegrationCreationCompleted both = IntegrationCreation::completion(descriptor(kScreenTime));
    both.mutations.push_back(Integration::Create{kCalls, QStringLiteral("callhistory"), QStringLiteral("Calls")});
    // Posted from a worker thread: the pane hears it on the main thread.
    std::thread worker([both] { IntegrationNotifications::post(both); });
    worker.join();
    EXPECT_TRUE(rows().isEmpty());
    scheduler->runUntilIdle();

    EXPECT_EQ(analyticsEvents().size(), before + 1);
    EXPECT_EQ(rows(), (QStringList{"Calls", "Screen Time"}));
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].size(), 1u);
    EXPECT_EQ(pane->listViewController->selectedIntegrationIdentifier(), *updates[0].begin());
    EXPECT_EQ(detailKind(), Contents::Kind::configureIntegration);

    // A failure is shown once, asynchronously, naming the interactor.
    IntegrationNotifications::post(IntegrationCreationFailed{QStringLiteral("Screen Time could not be added.")});
    scheduler->runUntilIdle();
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains(QStringLiteral("IntegrationsPreferencesInteractor")));
}

TEST_F(IntegrationsPaneTest, RemovingTheLastIntegrationAndUndoingIt)
{
    addBuiltIn(kScreenTime);
    makePane();
    select(QStringLiteral("Screen Time"));
    // Remove from the bar reaches the list from anywhere in the pane.
    EXPECT_TRUE(NSApplication::shared().sendActionFromWidget(Selector("removeIntegration:"),
                                                             pane->actionsViewController->addButton, nullptr));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(detailKind(), Contents::Kind::addIntegration);
    const auto all = db->read([](sql::Connection& c) {
        auto st = c.prepare("SELECT deleted_at FROM integration");
        st.step();
        return st.optionalReal(0);
    });
    ASSERT_TRUE(all.has_value()) << "a soft deletion, dated";
    EXPECT_NEAR(*all, Clock::shared().now() - double(ReferenceDate::unixSecondsOfReferenceDate), 1.0);

    db->undoManager()->undo();
    scheduler->runUntilIdle();
    EXPECT_EQ(rows(), QStringList{"Screen Time"});
    auto* catalogue = detailChild<AddIntegrationViewController>();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(describe(catalogue->displayableIntegrationBlueprints()).last(), QStringLiteral("Screen Time: configure"));
}

TEST_F(IntegrationsPaneTest, TheContextMenuRemovesTheClickedRowNotTheSelectedOne)
{
    addBuiltIn(kScreenTime);
    addBuiltIn(kCalls);
    makePane();
    select(QStringLiteral("Calls"));
    bool enabled = false;
    table().setMenuPresenterForTesting([&](Menu& menu, const QPoint&) {
        menu.update();
        enabled = menu.itemAtIndex(0)->isEnabled();
        if (enabled) menu.performActionForItemAtIndex(0);
    });
    auto rightClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table().viewport(), &event);
    };
    rightClick(table().rectOfRow(rowOf(QStringLiteral("Screen Time"))).center());
    EXPECT_TRUE(enabled);
    EXPECT_EQ(rows(), QStringList{"Calls"});
    // Below the rows there is no clicked row: the item is disabled and the
    // selected row stays.
    rightClick(QPoint(10, table().viewport()->height() - 2));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(rows(), QStringList{"Calls"});
}

TEST_F(IntegrationsPaneTest, AFailingProjectFetchKeepsTheFormAndShowsOneError)
{
    addBuiltIn(kScreenTime);
    addBuiltIn(kCalls);
    makePane();
    select(QStringLiteral("Screen Time"));
    auto* form = detailChild<EditIntegrationViewController>();
    ASSERT_NE(form, nullptr);
    pane->interactor()->setProjectFetcherForTesting([](const Database&, Identifier<Integration>, bool) -> std::vector<IntegrationProject> {
        throw DatabaseError(DatabaseError::Kind::Unsupported, QStringLiteral("The disk is gone."));
    });
    select(QStringLiteral("Calls"));
    scheduler->runUntilIdle();
    EXPECT_EQ(detailChild<EditIntegrationViewController>(), form);
    EXPECT_EQ(form->integrationDescriptor(), descriptor(kScreenTime));
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains(QStringLiteral("The disk is gone.")));
}

}  // namespace
