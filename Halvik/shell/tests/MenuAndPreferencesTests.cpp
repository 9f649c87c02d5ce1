#include "ShellTestSupport.h"

#include "HalvikIntegrations/ResumableIntegrationSetup.h"
#include "HalvikUI/SupportRequests.h"
#include "HalvikUI/UpdateHandler.h"
#include "foundation/ProcessInfo.h"
#include "preferences/PreferencesPanes.h"
#include "shell/AboutWindow.h"
#include "shell/MainMenu.h"

namespace {

class MenuAndPreferencesTest : public ShellTest {
protected:
    void TearDown() override
    {
        AboutWindowController::resetForTesting();
        ProcessInfo::resetForTesting();
        ShellTest::TearDown();
    }
    std::shared_ptr<MenuItem> item(const char* action)
    {
        for (const auto& top : menu->items())
            if (top->submenu())
                for (const auto& entry : top->submenu()->items())
                    if (entry->action() == Selector(action)) return entry;
        return nullptr;
    }
    std::shared_ptr<Menu> menu = makeMainMenu();
};

TEST_F(MenuAndPreferencesTest, MenuItemsAreValidatedByTheDelegate)
{
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    struct Case {
        std::vector<HVHelper::RunningApplication> running;
        bool startEnabled;
    };
    for (const Case& c : {Case{{helperProcess(5, QStringLiteral("2.0"))}, false},
                          Case{{helperProcess(6, QStringLiteral("1.4"))}, true}, Case{{}, true}}) {
        helper.running = c.running;
        EXPECT_EQ(delegate->validateMenuItem(*item("startHelper:")), c.startEnabled);
    }
    // No updater and no user driver: the update item is disabled and hidden.
    auto update = item("checkForUpdates:");
    EXPECT_FALSE(delegate->validateMenuItem(*update));
    EXPECT_TRUE(update->isHidden());

    EXPECT_TRUE(delegate->validateMenuItem(*item("showOnboarding:")));
    NSApp().sendAction(Selector("showNewsletterSignupForm:"), delegate.get(), nullptr);
    ASSERT_NE(onboarding(), nullptr);
    EXPECT_EQ(onboarding()->invocationPoint(), QStringLiteral("showNewsletterSignupFormAction"));
    EXPECT_FALSE(delegate->validateMenuItem(*item("showOnboarding:")));
    EXPECT_FALSE(delegate->validateMenuItem(*item("showNewsletterSignupForm:")));
    auto* newsletter = onboarding();
    NSApp().sendAction(Selector("showOnboarding:"), delegate.get(), nullptr);
    EXPECT_EQ(onboarding(), newsletter);
    EXPECT_TRUE(NewsletterOnboardingController::quickStartGuideURL().startsWith(QStringLiteral("https://")));
}

TEST_F(MenuAndPreferencesTest, ContactingSupportLogsAndComposesARequest)
{
    const auto before = SupportRequests::sharedInstance().createdRequests().size();
    MainAppPreferences::sharedInstance().setBool(true, QStringLiteral("AppDelegate.doNotCheckForUpdatesWhenContactingSupport"));
    NSApp().sendAction(Selector("contactSupport:"), delegate.get(), nullptr);
    EXPECT_EQ(SupportRequests::sharedInstance().createdRequests().size(), before + 1);
    EXPECT_TRUE(eventNames().contains(QStringLiteral("AppDelegate.createSupportRequest")));
}

TEST_F(MenuAndPreferencesTest, AboutShowsTheAboutWindowFromVersionFourteenElseTheCredits)
{
    ProcessInfo::setOperatingSystemVersionForTesting({14, 0, 0});
    delegate->showAboutPanel();
    ASSERT_NE(AboutWindowController::sharedInstance().aboutWindow(), nullptr);
    EXPECT_TRUE(AboutWindowController::sharedInstance().aboutWindow()->isVisible());
    AboutWindowController::resetForTesting();

    ProcessInfo::setOperatingSystemVersionForTesting({13, 6, 0});
    delegate->showAboutPanel();  // the older panel with the credits
    EXPECT_EQ(AboutWindowController::sharedInstance().aboutWindow(), nullptr);
}

TEST_F(MenuAndPreferencesTest, APendingIntegrationSetUpOpensItsPaneHalfASecondAfterLaunch)
{
    openDatabase();
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    ResumableIntegrationSetup::setPending(IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.CallHistory")));
    launch();
    scheduler->advance(0.4);
    EXPECT_EQ(delegate->preferencesController() ? delegate->preferencesController()->currentPane() : nullptr, nullptr);
    scheduler->advance(0.2);
    auto* pane = dynamic_cast<IntegrationsPreferencesViewController*>(delegate->preferencesController()->currentPane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->requestedIntegration(), QStringLiteral("com.apple.CallHistory"));
    EXPECT_FALSE(ResumableIntegrationSetup::hasPendingResumableIntegration());

    // The same window controller and panes every time.
    auto* controller = delegate->preferencesController();
    const auto* panes = &delegate->preferencesControllerPanes();
    NSApp().sendAction(Selector("showPreferences:"), delegate.get(), nullptr);
    EXPECT_EQ(delegate->preferencesController(), controller);
    EXPECT_EQ(&delegate->preferencesControllerPanes(), panes);
    EXPECT_EQ(delegate->preferencesControllerPanes().size(), 8u);
}

TEST_F(MenuAndPreferencesTest, TheAccountPaneAsksForTheSignInFormWithItsContext)
{
    openDatabase();
    SyncPreferencesController* account = nullptr;
    for (const auto& pane : delegate->preferencesControllerPanes())
        if (auto* sync = dynamic_cast<SyncPreferencesController*>(pane.get())) account = sync;
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(account->delegate(), delegate.get());
    account->delegate()->showSyncLoginForm(QStringLiteral("SyncPreferencesController"));
    ASSERT_NE(onboarding(), nullptr);
    EXPECT_EQ(onboarding()->invocationPoint(), QStringLiteral("SyncPreferencesController"));
}

}  // namespace

#include "appkit/Screenshots.h"
#include "shell/AppDelegateScreenshots.h"

namespace {

TEST(AppDelegateScreenshotsTest, EveryEntryRendersAnImageWithContent)
{
    screenshots::resetForTesting();
    registerAppDelegateScreenshots();
    const auto entries = screenshots::entries();
    ASSERT_EQ(entries.size(), 3);
    const QString output = qEnvironmentVariable("HALVIK_SCREENSHOT_OUTPUT");  // to look at them
    for (const auto& entry : entries) {
        screenshots::Context context;
        context.palette = screenshots::lightPalette();
        const QImage image = entry.render(context);
        EXPECT_EQ(screenshots::problemWithImage(image), QString()) << entry.name.toStdString();
        if (!output.isEmpty()) image.save(QDir(output).filePath(entry.name + QStringLiteral(".png")));
    }
    screenshots::resetForTesting();
}

}  // namespace

#include "HalvikLegacy/RemoteNotices.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace {

TEST(RemoteNoticesTest, OnlyALocalFileIsRead)
{
    RemoteNotices::resetForTesting();
    RemoteNotices& notices = RemoteNotices::sharedInstance();
    const QString path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("notices.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::toXml(QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("Hello")}}}));
    file.close();
    notices.setNoticesListURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(notices.check().size(), 1);
    notices.setNoticesListURL(QUrl(QStringLiteral("https://halvik.kestrova.info/notifications/x.plist")));
    EXPECT_TRUE(notices.check().isEmpty());
    EXPECT_EQ(notices.checkCount(), 2);
    RemoteNotices::resetForTesting();
}

TEST_F(MenuAndPreferencesTest, TheNoticesCheckRunsFiveSecondsAfterLaunchOnTheMakersLocation)
{
    RemoteNotices::resetForTesting();
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    launch();
    scheduler->advance(4.9);
    EXPECT_EQ(RemoteNotices::sharedInstance().checkCount(), 0);
    scheduler->advance(0.2);
    if (Bundle::main().bundleIdentifier()) {
        EXPECT_EQ(RemoteNotices::sharedInstance().checkCount(), 1);
        EXPECT_TRUE(RemoteNotices::sharedInstance().noticesListURL().path().startsWith(QStringLiteral("/notifications/")));
        EXPECT_TRUE(RemoteNotices::sharedInstance().showsOnFirstLaunch());
    } else {
        EXPECT_EQ(RemoteNotices::sharedInstance().checkCount(), 0);  // no bundle identifier: not scheduled
    }
    RemoteNotices::resetForTesting();
}

}  // namespace
