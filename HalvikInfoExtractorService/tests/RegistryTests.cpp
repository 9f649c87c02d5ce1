#include "ServiceTestSupport.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>



TEST_F(ServiceTest, RegistrationIgnoresNullClassesAndEmptyIdentifiersAndLaterOnesWin)
{
    Registry::addApplicationInfoExtractor(HVAppleScriptInfoExtractorClass{}, QStringLiteral("com.example.Registered"));
    Registry::addApplicationInfoExtractor<TitleExtractor>(QString());
    EXPECT_TRUE(Registry::extractorRegistry().isEmpty());

    Registry::addApplicationInfoExtractor<TitleExtractor>(QStringLiteral("com.example.Registered"));
    Registry::addAppleScriptInfoExtractor<GrantingExtractor>(QStringLiteral("com.example.Registered"));
    EXPECT_EQ(Registry::infoExtractorForBundleIdentifier(QStringLiteral("com.example.Registered")),
              HVAppleScriptInfoExtractorClass::of<GrantingExtractor>());

    auto activity = activityFor(501);
    Registry::callInfoExtractorForActivity(*activity);
    EXPECT_EQ(extractorCalls(), QStringList{QStringLiteral("GrantingExtractor 501")});
}

TEST_F(ServiceTest, TheRegistrationTableRunsOnceOnFirstDispatch)
{
    static int runs = 0;
    runs = 0;
    Registry::setRegistrationTable([] {
        ++runs;
        Registry::addApplicationInfoExtractor<TitleExtractor>(QStringLiteral("com.example.Registered"));
    });
    Registry::callInfoExtractorForActivity(*activityFor(501));
    Registry::callInfoExtractorForActivity(*activityFor(501));
    Registry::load();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(extractorCalls().size(), 2);
}

TEST_F(ServiceTest, AnActivityWithoutBundleIdentifierIsLeftUntouched)
{
    Registry::addApplicationInfoExtractor<TitleExtractor>(QStringLiteral("com.example.Registered"));
    auto details = HVActivityDetails::create();
    details->setWindowTitle(QStringLiteral("as sent"));
    const HVActivityDetails before = *details;
    auto activity = activityFor(508, details);
    ASSERT_FALSE(activity->applicationBundleIdentifier());
    Registry::callInfoExtractorForActivity(*activity);
    EXPECT_EQ(*activity->details(), before);
    EXPECT_TRUE(extractorCalls().isEmpty());
    EXPECT_EQ(permissionChecks(), 0);
}

TEST_F(ServiceTest, ApplicationsWithoutExtractorAreSearchedOnceAndMarked)
{
    // The bundle lacks the key: marked, and remembered without a new search.
    auto first = activityFor(504);
    Registry::callInfoExtractorForActivity(*first);
    EXPECT_TRUE(first->details()->noInfoExtractorFound());
    EXPECT_EQ(first->details()->automationConsentState(), AutomationConsentState::notDetermined);
    EXPECT_TRUE(Registry::noInfoExtractorBundleIdentifiers().contains(QStringLiteral("com.example.Plain")));
    EXPECT_EQ(permissionChecks(), 0);

    // Even after the bundle gains the key, the identifier stays marked.
    const QString bundlePath = Registry::bundlePathForExecutable(first->applicationExecutableURL()->toLocalFile()).value();
    QFile plist(bundlePath + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    QByteArray text = plist.readAll();
    plist.close();
    text.replace("<dict>", "<dict><key>HLVKSupportsAppleEventsBasedTracking</key><true/>");
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plist.write(text);
    plist.close();
    Registry::setCustomInfoExtractor<CustomStandIn>();

    auto second = activityFor(504);
    Registry::callInfoExtractorForActivity(*second);
    EXPECT_TRUE(second->details()->noInfoExtractorFound());
    EXPECT_TRUE(extractorCalls().isEmpty());
}

TEST_F(ServiceTest, TheOptInKeyCountsOnlyAsTheBooleanTrue)
{
    Registry::setCustomInfoExtractor<CustomStandIn>();
    struct Case {
        pid_t pid;
        bool extracted;
    } const cases[] = {
        {502, true},   // true
        {503, false},  // the text "true"
        {509, false},  // false
        {504, false},  // absent
    };
    for (const auto& c : cases) {
        extractorCalls().clear();
        auto activity = activityFor(c.pid);
        Registry::callInfoExtractorForActivity(*activity);
        EXPECT_EQ(activity->details()->noInfoExtractorFound(), !c.extracted) << c.pid;
        EXPECT_EQ(extractorCalls().size(), c.extracted ? 1 : 0) << c.pid;
    }
}

TEST_F(ServiceTest, AnOptedInApplicationGetsTheCustomExtractorFromThenOn)
{
    // Registered under its own name by the table, the get-paths class is
    // the one taken for applications that opt in.
    Registry::addApplicationInfoExtractor<CustomStandIn>(QStringLiteral("net.example.Builtin"));
    auto activity = activityFor(502);
    Registry::callInfoExtractorForActivity(*activity);
    EXPECT_FALSE(activity->details()->noInfoExtractorFound());
    EXPECT_EQ(activity->details()->pathComponents(), QStringList{QStringLiteral("custom")});
    EXPECT_EQ(Registry::infoExtractorForBundleIdentifier(QStringLiteral("com.example.OptIn")),
              HVAppleScriptInfoExtractorClass::of<CustomStandIn>());
    // The extractor wrote no consent: the check records the permission.
    EXPECT_EQ(activity->details()->automationConsentState(), AutomationConsentState::granted);

    // From now on straight to the extractor, although the identifier stays
    // in the no-extractor set.
    Registry::callInfoExtractorForActivity(*activityFor(502));
    EXPECT_EQ(extractorCalls(), (QStringList{QStringLiteral("Custom 502"), QStringLiteral("Custom 502")}));
    EXPECT_TRUE(Registry::noInfoExtractorBundleIdentifiers().contains(QStringLiteral("com.example.OptIn")));
}

TEST_F(ServiceTest, WithoutAGetPathsExtractorAnOptedInApplicationHasNone)
{
    auto activity = activityFor(502);
    Registry::callInfoExtractorForActivity(*activity);
    EXPECT_TRUE(activity->details()->noInfoExtractorFound());
}

TEST_F(ServiceTest, ADeeplyNestedExecutableIsFoundThroughTheWorkspace)
{
    Registry::setCustomInfoExtractor<CustomStandIn>();
    auto activity = activityFor(507);
    ASSERT_FALSE(Registry::bundlePathForExecutable(activity->applicationExecutableURL()->toLocalFile()));
    Registry::callInfoExtractorForActivity(*activity);
    EXPECT_FALSE(activity->details()->noInfoExtractorFound());
    EXPECT_EQ(extractorCalls(), QStringList{QStringLiteral("Custom 507")});
}

TEST(BundleSearch, WalksAtMostTwentyOneURLsUpToTheAppFolder)
{
    auto nested = [](int folders) {
        QString path = QStringLiteral("/Applications/Some.app");
        for (int i = 1; i <= folders; ++i) path += QStringLiteral("/f%1").arg(i);
        return path + QStringLiteral("/Some");
    };
    struct Case {
        QString executable;
        std::optional<QString> bundle;
    } const cases[] = {
        {QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail"), QStringLiteral("/Applications/Mail.app")},
        {QStringLiteral("/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner"),
         QStringLiteral("/Applications/Outer.app/Contents/Helpers/Inner.app")},
        {QStringLiteral("/Applications/Tool.app"), QStringLiteral("/Applications/Tool.app")},
        {nested(19), QStringLiteral("/Applications/Some.app")},  // the bundle is the 21st URL
        {nested(20), std::nullopt},                             // it would be the 22nd
        {QStringLiteral("/usr/bin/tool"), std::nullopt},        // reaches "/"
        {QStringLiteral("/Applications/Mail.apps/x"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Registry::bundlePathForExecutable(c.executable), c.bundle) << c.executable.toStdString();
}

TEST_F(ServiceTest, ConsentIsRecordedOnlyWhenNoExtractorWroteIt)
{
    Registry::addApplicationInfoExtractor<GrantingExtractor>(QStringLiteral("com.example.Refuses"));
    Registry::addApplicationInfoExtractor<TitleExtractor>(QStringLiteral("com.example.Plain"));
    Registry::addApplicationInfoExtractor<ChromeStandIn>(QStringLiteral("com.example.Browser"));

    // The extractor wrote granted: no check (the system would say denied).
    auto granted = activityFor(505);
    Registry::callInfoExtractorForActivity(*granted);
    EXPECT_EQ(granted->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(permissionChecks(), 0);

    // The browser extractor wrote nothing, and still no check follows.
    auto browser = activityFor(510);
    Registry::callInfoExtractorForActivity(*browser);
    EXPECT_EQ(browser->details()->automationConsentState(), AutomationConsentState::notDetermined);
    EXPECT_EQ(permissionChecks(), 0);

    // A state that arrived with the record is kept.
    auto arrived = HVActivityDetails::create();
    arrived->setAutomationConsentState(AutomationConsentState::denied);
    auto withState = activityFor(504, arrived);
    Registry::callInfoExtractorForActivity(*withState);
    EXPECT_EQ(withState->details()->automationConsentState(), AutomationConsentState::denied);
    EXPECT_EQ(permissionChecks(), 0);

    // Otherwise the check records what the system says, never prompting.
    auto plain = activityFor(504);
    Registry::callInfoExtractorForActivity(*plain);
    EXPECT_EQ(plain->details()->automationConsentState(), AutomationConsentState::requiresUserConsent);
    ASSERT_EQ(permissionChecks(), 1);
    EXPECT_FALSE(scripting->log().last().askUser);
    EXPECT_EQ(scripting->log().last().bundleIdentifier, QStringLiteral("com.example.Plain"));
}

TEST_F(ServiceTest, ConsentCheckMapsThePermissionAnswers)
{
    struct Case {
        QString bundleIdentifier;
        AutomationConsentState state;
    } const cases[] = {
        {QStringLiteral("com.example.Registered"), AutomationConsentState::granted},
        {QStringLiteral("com.example.Refuses"), AutomationConsentState::denied},
        {QStringLiteral("com.example.Plain"), AutomationConsentState::requiresUserConsent},
        {QStringLiteral("com.example.NotRunning"), AutomationConsentState::failed},  // procNotFound
        {QString(), AutomationConsentState::failed},  // no target description
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Registry::automationConsentForBundleIdentifier(c.bundleIdentifier, false), c.state)
            << c.bundleIdentifier.toStdString();
        EXPECT_FALSE(Registry::isConsentCheckInFlight());
    }
}

TEST_F(ServiceTest, ASlowCheckTimesOutWhileLaterChecksAnswerNotDetermined)
{
    // On virtual time the background check runs inside the wait; its hook
    // shows what a second caller gets while it is under way.
    QList<AutomationConsentState> nested;
    scripting->setPermissionCheckHook([&] {
        nested << Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Registered"), false);
    });
    EXPECT_EQ(Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Slow"), false),
              AutomationConsentState::timedOut);
    EXPECT_EQ(nested, QList<AutomationConsentState>{AutomationConsentState::notDetermined});
    scripting->setPermissionCheckHook(nullptr);

    // Once it has finished (writing where nobody reads), checks work again.
    scheduler->drain(5);
    EXPECT_FALSE(Registry::isConsentCheckInFlight());
    EXPECT_EQ(Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Registered"), false),
              AutomationConsentState::granted);
}

namespace {

// Answers permission checks only when the test opens the gate, on the
// checking thread.
class GatedPermissions final : public AppleEventProvider {
public:
    QString kind() const override { return QStringLiteral("gated"); }
    bool isRunning(pid_t) override { return true; }
    AppleEventAnswer send(const AppleEventMessage&) override { return {procNotFound, std::nullopt, {}}; }
    OSStatus determinePermission(const AEAddressDesc&, AEEventClass, AEEventID, bool) override
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
        ++answered;
        return noErr;
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }

    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int answered = 0;
};

}  // namespace

TEST(ConsentCheckThreads, ATimedOutCheckFinishesLaterOnItsOwnThread)
{
    // Real threads: the waiter gives up after 100 ms and returns while the
    // check still runs; its shared state must outlive the waiter.
    HVAppleScriptInfoExtractorRegistry::resetForTesting();
    auto gated = std::make_shared<GatedPermissions>();
    ScopedAppleEvents events(gated);

    EXPECT_EQ(Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Any"), false),
              AutomationConsentState::timedOut);
    EXPECT_TRUE(Registry::isConsentCheckInFlight());
    EXPECT_EQ(Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Other"), false),
              AutomationConsentState::notDetermined);

    gated->openGate();
    for (int i = 0; i < 2000 && Registry::isConsentCheckInFlight(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Registry::isConsentCheckInFlight());
    EXPECT_EQ(Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Any"), false),
              AutomationConsentState::granted);
    std::lock_guard lock(gated->mutex);
    EXPECT_EQ(gated->answered, 2);
}

TEST_F(ServiceTest, ACheckAskedWhileAnotherRunsAnswersNotDetermined)
{
    QList<AutomationConsentState> nested;
    scripting->setPermissionCheckHook([&] {
        nested << Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Registered"), false);
    });
    EXPECT_EQ(Registry::automationConsentForBundleIdentifier(QStringLiteral("com.example.Refuses"), false),
              AutomationConsentState::denied);
    EXPECT_EQ(nested, QList<AutomationConsentState>{AutomationConsentState::notDetermined});
    scripting->setPermissionCheckHook(nullptr);
}
