#include "HalvikDatabase/Sync.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/Alert.h"
#include "appkit/Button.h"
#include "appkit/StackView.h"
#include "foundation/Scheduler.h"
#include "preferences/SyncPreferencesController.h"
#include "simulator/Desktop.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using Mode = SyncPreferencesController::Mode;

class RecordingDelegate : public SyncPreferencesControllerDelegate {
public:
    void showSyncLoginForm(const QString& analyticsContext) override { contexts << analyticsContext; }
    QStringList contexts;
};

Halvik_UpdateDataAnalysisConsentResponse consent(bool on, Halvik_AIApproval ai = Halvik_AIApproval::noAnswer)
{
    Halvik_UpdateDataAnalysisConsentResponse response;
    response.consent = on;
    response.aiApproval = ai;
    return response;
}

DatabaseError failure(const char* text)
{
    return DatabaseError(DatabaseError::Kind::Unsupported, QString::fromUtf8(text));
}

class AccountPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        service = std::make_shared<ScriptedSyncService>();
        alerts = std::make_shared<ScriptedAlertResponder>();
        scopedAlerts = std::make_unique<ScopedAlertPresenter>(alerts);
    }
    void TearDown() override
    {
        scheduler->advance(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncService::install(nullptr);
        Environment::setCurrentForTesting(std::nullopt);
        scopedAlerts.reset();
        Scheduler::reset();
    }

    std::unique_ptr<SyncPreferencesController> signedInPane(RecordingDelegate* delegate = nullptr)
    {
        SyncService::install(service);
        auto pane = std::make_unique<SyncPreferencesController>(&coordinator, delegate);
        pane->loadViewIfNeeded();
        scheduler->advance(1);
        return pane;
    }

    // The views the elements show, in order, with a row's view inside it.
    static std::vector<QWidget*> shownViews(const SyncPreferencesController& pane)
    {
        std::vector<QWidget*> views;
        for (const auto& view : pane.elementViews()) {
            QWidget* v = view.data();
            if (v && v->objectName() == QStringLiteral("SpacerElement")) continue;
            const auto children = v ? v->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : QList<QWidget*>();
            const bool isRow = v && children.size() == 1 && v->metaObject() == &QWidget::staticMetaObject;
            views.push_back(isRow ? children.first() : v);
        }
        return views;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<ScriptedSyncService> service;
    std::shared_ptr<ScriptedAlertResponder> alerts;
    std::unique_ptr<ScopedAlertPresenter> scopedAlerts;
    SyncCoordinator coordinator;
};

TEST_F(AccountPaneTest, AvailabilityOneOrTwoIsSignedInAnythingElseOrAThrowSignedOut)
{
    const struct {
        int availability;  // -1 throws
        Mode mode;
    } rows[] = {{0, Mode::notLoggedIn}, {1, Mode::loggedIn}, {2, Mode::loggedIn}, {3, Mode::notLoggedIn}, {-1, Mode::notLoggedIn}};
    SyncService::install(service);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.availability);
        const int value = row.availability;
        service->availability = [value]() -> SyncAvailability {
            if (value < 0) throw failure("offline");
            return SyncAvailability(value);
        };
        SyncPreferencesController pane(&coordinator, nullptr);
        EXPECT_EQ(pane.mode(), row.mode);
        EXPECT_EQ(pane.modeIntValue(), int(row.mode));
        // Read again on every appearance.
        service->availability = [] { return SyncAvailability::signedIn; };
        pane.viewWillAppear();
        EXPECT_EQ(pane.mode(), Mode::loggedIn);
        scheduler->advance(1);
    }
}

TEST_F(AccountPaneTest, SignedOutShowsTheExplainerTheNoServiceLineAndTheSignInButton)
{
    // No service at all: what users see.
    SyncPreferencesController pane(nullptr, nullptr);
    pane.loadViewIfNeeded();
    EXPECT_EQ(pane.mode(), Mode::notLoggedIn);
    const std::vector<QWidget*> views = shownViews(pane);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], pane.resultLabel());
    EXPECT_EQ(views[1], pane.signInOutButton());
    EXPECT_EQ(pane.elements().size(), 3u);
    EXPECT_NE(dynamic_cast<const AlignedElement*>(pane.elements()[2].get()), nullptr);
    EXPECT_EQ(pane.signInOutButton()->title(), QStringLiteral("Enable Halvik Sync"));
    EXPECT_EQ(pane.signInOutButton()->keyEquivalent(), QStringLiteral("\r"));
    EXPECT_FALSE(pane.signInOutButton()->property("hasDestructiveAction").toBool());
    EXPECT_EQ(pane.iconImageName(), QStringLiteral("syncPreferences_sync-template"));
    const AttributedString text = pane.resultLabel()->attributedStringValue();
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("Halvik can automatically synchronize")));
    EXPECT_TRUE(text.string().contains(QStringLiteral("no sync service, so signing in is not possible")));
    EXPECT_TRUE(text.string().endsWith(QLatin1Char('\n')));
    const std::vector<QUrl> links = text.links();
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0], SyncCoordinator::defaultWebAppURL());
    EXPECT_TRUE(links[1].path().endsWith(QStringLiteral("/appHelp/webApp")));
    EXPECT_TRUE(links[2].path().endsWith(QStringLiteral("/appHelp/zapier")));
    EXPECT_TRUE(links[3].path().endsWith(QStringLiteral("/appHelp/webAPI")));
    EXPECT_FALSE(pane.openWebAppButton()->isVisible());
}

TEST_F(AccountPaneTest, SignedInElementsFollowTheAISummariesFlag)
{
    for (const bool ai : {false, true}) {
        SCOPED_TRACE(ai);
        Environment environment;
        environment.aiSummariesEnabled = ai;
        Environment::setCurrentForTesting(environment);
        auto pane = signedInPane();
        std::vector<QWidget*> expected = {pane->resultLabel()};
        if (ai) expected.insert(expected.end(), {pane->aiApprovalCheckbox(), pane->aiApprovalLabel()});
        expected.insert(expected.end(), {pane->dataAnalysisConsentCheckbox(), pane->dataAnalysisConsentLabel(), pane->buttonStack()});
        EXPECT_EQ(shownViews(*pane), expected);
        EXPECT_EQ(pane->elements().size(), ai ? 11u : 7u);
        EXPECT_EQ(pane->buttonStack()->arrangedSubviews(), (QList<QWidget*>{pane->openWebAppButton(), pane->signInOutButton()}));
        EXPECT_EQ(pane->signInOutButton()->title(), QStringLiteral("Sign out of Sync"));
        EXPECT_TRUE(pane->signInOutButton()->keyEquivalent().isEmpty());
        EXPECT_TRUE(pane->signInOutButton()->property("hasDestructiveAction").toBool());
        EXPECT_EQ(pane->openWebAppButton()->keyEquivalent(), QStringLiteral("\r"));
        EXPECT_EQ(pane->iconImageName(), QStringLiteral("syncPreferences_user-template"));
    }
}

TEST_F(AccountPaneTest, ReturnOpensTheWebAppOnlyWhileSignedIn)
{
    QList<QUrl> opened;
    SyncAccount::setURLOpener([&](const QUrl& url) { opened << url; });
    auto pane = signedInPane();
    pane->openWebAppButton()->performClick();
    EXPECT_EQ(opened, QList<QUrl>{SyncCoordinator::defaultWebAppURL()});
    service->availability = [] { return SyncAvailability::notSignedIn; };
    pane->viewWillAppear();
    pane->openWebAppButtonPressed();
    EXPECT_EQ(opened.size(), 1);
    SyncAccount::setURLOpener({});
}

TEST_F(AccountPaneTest, TheResultLabelSplitsLinesAtOneColonSpace)
{
    const QColor label = Appearance::colors::label();
    const QColor bright = Appearance::colors::brightLabel();
    const struct {
        const char* name;  // null: none
        const char* status;
        const char* text;
        std::vector<std::pair<const char*, QColor>> runs;
    } rows[] = {
        {"ann@example.org", "Last sync: 5 minutes ago", "Signed in as: ann@example.org\nLast sync: 5 minutes ago\n",
         {{"Signed in as: ", bright}, {"ann@example.org", label}, {"\n", label}, {"Last sync: ", bright}, {"5 minutes ago", label}, {"\n", label}}},
        // Twice or not at all: the line as it is.
        {nullptr, "Sync: paused: offline", "Sync: paused: offline\n", {{"Sync: paused: offline\n", label}}},
        {nullptr, "Up to date", "Up to date\n", {{"Up to date\n", label}}},
        // A name with ": " keeps its line in one colour.
        {"odd: name", nullptr, "Signed in as: odd: name\n", {{"Signed in as: odd: name\n", label}}},
        {nullptr, nullptr, "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        service->username = row.name ? std::optional<QString>(QString::fromUtf8(row.name)) : std::nullopt;
        service->statusDescription = row.status ? std::optional<QString>(QString::fromUtf8(row.status)) : std::nullopt;
        auto pane = signedInPane();
        const AttributedString text = pane->resultLabel()->attributedStringValue();
        EXPECT_EQ(text.string(), QString::fromUtf8(row.text));
        // Neighbouring runs of one colour count as one.
        std::vector<std::pair<QString, QColor>> runs;
        for (const auto& run : text.runs()) {
            if (!runs.empty() && runs.back().second == run.color) runs.back().first += run.text;
            else runs.emplace_back(run.text, run.color);
        }
        std::vector<std::pair<QString, QColor>> expected;
        for (const auto& [piece, color] : row.runs) {
            if (!expected.empty() && expected.back().second == color) expected.back().first += QString::fromUtf8(piece);
            else expected.emplace_back(QString::fromUtf8(piece), color);
        }
        EXPECT_EQ(runs, expected);
    }
}

TEST_F(AccountPaneTest, SignOutDisablesTheControlsUntilTheAnswerAndShowsAFailure)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        service = std::make_shared<ScriptedSyncService>();
        service->username = QStringLiteral("ann@example.org");
        if (fails) service->logOutError = failure("The server is busy.");
        auto pane = signedInPane();
        const int shownBefore = int(alerts->shown().size());
        pane->signInOutButton()->performClick();
        for (QWidget* control : std::initializer_list<QWidget*>{pane->signInOutButton(), pane->openWebAppButton(),
                                                                pane->aiApprovalCheckbox(), pane->dataAnalysisConsentCheckbox()})
            EXPECT_FALSE(control->isEnabled());
        scheduler->advance(1);
        EXPECT_EQ(service->logOutCount(), 1);
        EXPECT_EQ(pane->mode(), fails ? Mode::loggedIn : Mode::notLoggedIn);
        EXPECT_TRUE(pane->signInOutButton()->isEnabled());
        EXPECT_TRUE(pane->openWebAppButton()->isEnabled());
        if (fails) {
            ASSERT_EQ(alerts->shown().size(), shownBefore + 1);
            EXPECT_EQ(alerts->shown().back().messageText, QStringLiteral("Could not sign out:"));
            EXPECT_EQ(alerts->shown().back().informativeText, QStringLiteral("The server is busy."));
        } else {
            EXPECT_EQ(int(alerts->shown().size()), shownBefore);
            EXPECT_EQ(pane->signInOutButton()->title(), QStringLiteral("Enable Halvik Sync"));
            // The name stays but is no longer shown.
            EXPECT_EQ(pane->syncAccountUsername(), std::optional<QString>(QStringLiteral("ann@example.org")));
            EXPECT_FALSE(pane->resultLabel()->attributedStringValue().string().contains(QStringLiteral("Signed in as")));
        }
    }
}

TEST_F(AccountPaneTest, SigningInClosesTheWindowThenAsksTheDelegateIfItStillLives)
{
    auto delegate = std::make_unique<RecordingDelegate>();
    SyncPreferencesController pane(nullptr, delegate.get());
    QWidget window;
    pane.view()->setParent(&window);
    window.show();
    ASSERT_TRUE(window.isVisible());
    pane.signInOutButtonPressed();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(delegate->contexts, QStringList{QStringLiteral("SyncPreferencesController")});
    delegate.reset();
    window.show();
    pane.signInOutButtonPressed();
    EXPECT_FALSE(window.isVisible());
    pane.view()->setParent(nullptr);
}

TEST_F(AccountPaneTest, TheCellNeverTurnsMixedOnAClick)
{
    const std::pair<ControlStateValue, ControlStateValue> rows[] = {
        {ControlStateValue::mixed, ControlStateValue::on},
        {ControlStateValue::on, ControlStateValue::off},
        {ControlStateValue::off, ControlStateValue::on},
    };
    for (const auto& [from, to] : rows) {
        EXPECT_EQ(MixedButNotOnClickCell::nextState(from), to);
        std::unique_ptr<MixedButNotOnClickCell> box(SyncPreferencesController::makeCheckbox(QStringLiteral("Box")));
        box->setAllowsMixedState(true);
        box->setState(from);
        box->click();
        EXPECT_EQ(box->state(), to);
        box->click();
        EXPECT_NE(box->state(), ControlStateValue::mixed);
    }
}

TEST_F(AccountPaneTest, ReadsAndStoresTheConsentWithTheAccount)
{
    // The read: mixed and disabled until it answers.
    service->queueConsentAnswer(consent(true, Halvik_AIApproval::approved));
    SyncService::install(service);
    SyncPreferencesController pane(&coordinator, nullptr);
    MixedButNotOnClickCell* ai = pane.aiApprovalCheckbox();
    MixedButNotOnClickCell* box = pane.dataAnalysisConsentCheckbox();
    EXPECT_EQ(box->state(), ControlStateValue::mixed);
    EXPECT_FALSE(box->isEnabled());
    scheduler->advance(1);
    ASSERT_EQ(service->consentRequests().size(), 1u);
    EXPECT_FALSE(service->consentRequests()[0].shouldUpdate);
    EXPECT_EQ(service->consentRequests()[0].aiApproval, Halvik_AIApproval::noAnswer);
    EXPECT_EQ(box->state(), ControlStateValue::on);
    EXPECT_TRUE(box->isEnabled());
    // Hidden (the flag is off) yet following the answers.
    EXPECT_EQ(ai->state(), ControlStateValue::on);

    // Turning consent off sends an empty text and no AI answer.
    service->queueConsentAnswer(consent(false, Halvik_AIApproval::notApproved));
    box->click();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(ai->isEnabled());
    scheduler->advance(1);
    ASSERT_EQ(service->consentRequests().size(), 2u);
    EXPECT_TRUE(service->consentRequests()[1].shouldUpdate);
    EXPECT_EQ(service->consentRequests()[1].consentText, QString());
    EXPECT_EQ(service->consentRequests()[1].aiApproval, Halvik_AIApproval::noAnswer);
    EXPECT_EQ(box->state(), ControlStateValue::off);
    EXPECT_EQ(ai->state(), ControlStateValue::off);

    // Turning it on sends the box's title. A failed store shows the error
    // first, then both boxes enabled and mixed.
    service->queueConsentAnswer(failure("No connection."));
    box->click();
    scheduler->advance(1);
    ASSERT_EQ(service->consentRequests().size(), 3u);
    EXPECT_EQ(service->consentRequests()[2].consentText, box->text());
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Could not update data analysis consent:"));
    EXPECT_EQ(box->state(), ControlStateValue::mixed);
    EXPECT_EQ(ai->state(), ControlStateValue::mixed);
    EXPECT_TRUE(box->isEnabled());

    // The hidden AI box is still mixed: clicks send nothing until a read succeeds.
    box->click();
    EXPECT_EQ(box->state(), ControlStateValue::on);
    scheduler->advance(1);
    EXPECT_EQ(service->consentRequests().size(), 3u);

    // A failed read leaves both mixed and disabled without a message.
    service->queueConsentAnswer(failure("No connection."));
    pane.viewWillAppear();
    scheduler->advance(1);
    EXPECT_EQ(box->state(), ControlStateValue::mixed);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(alerts->shown().size(), 1);

    // A read that succeeds clears it.
    service->queueConsentAnswer(consent(true));
    pane.viewWillAppear();
    scheduler->advance(1);
    EXPECT_EQ(box->state(), ControlStateValue::on);
    EXPECT_EQ(ai->state(), ControlStateValue::off);
}

TEST_F(AccountPaneTest, WithTheAIFlagOnRequestsCarryTheAIAnswer)
{
    Environment environment;
    environment.aiSummariesEnabled = true;
    Environment::setCurrentForTesting(environment);
    service->queueConsentAnswer(consent(false, Halvik_AIApproval::notApproved));
    auto pane = signedInPane();
    service->queueConsentAnswer(consent(false, Halvik_AIApproval::approved));
    pane->aiApprovalCheckbox()->click();
    scheduler->advance(1);
    ASSERT_EQ(service->consentRequests().size(), 2u);
    EXPECT_EQ(service->consentRequests()[1].aiApproval, Halvik_AIApproval::approved);
    EXPECT_EQ(pane->aiApprovalCheckbox()->state(), ControlStateValue::on);
}

// Reads and stores are not serialised: the block that comes last wins.
TEST_F(AccountPaneTest, TheLaterAnswerWins)
{
    service->queueConsentAnswer(consent(false));
    auto pane = signedInPane();
    MixedButNotOnClickCell* box = pane->dataAnalysisConsentCheckbox();
    ASSERT_EQ(box->state(), ControlStateValue::off);
    // A store in flight, then a showing's read: the read answers last.
    service->queueConsentAnswer(consent(true));
    service->queueConsentAnswer(consent(false));
    box->click();
    pane->viewWillAppear();
    scheduler->advance(1);
    EXPECT_EQ(service->consentRequests().size(), 3u);
    EXPECT_EQ(box->state(), ControlStateValue::off);
    EXPECT_TRUE(box->isEnabled());
}

TEST(SyncSeamTest, WithoutAServiceNobodyIsSignedInAndCallsCannotReachIt)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    Scheduler::install(scheduler);
    SyncService::install(nullptr);
    SyncCoordinator coordinator;
    EXPECT_EQ(coordinator.getAvailability(), SyncAvailability::notSignedIn);
    EXPECT_FALSE(coordinator.syncAccount().getUsername().has_value());
    EXPECT_THROW(coordinator.syncAccount().updateDataAnalysisConsent({}), DatabaseError);
    std::optional<std::optional<DatabaseError>> answer;
    coordinator.logOutAsynchronously([&](const std::optional<DatabaseError>& error) { answer = error; });
    EXPECT_FALSE(answer);  // on the main queue, later
    scheduler->advance(0);
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE((*answer)->message().contains(QStringLiteral("cannot be reached")));
    Scheduler::reset();
}

}  // namespace
