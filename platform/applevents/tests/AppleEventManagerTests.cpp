#include "ScriptingTestSupport.h"

#include <QStringList>

class AppleEventManagerTest : public ::testing::Test {
protected:
    void TearDown() override { AppleEventManager::resetForTesting(); }
    AppleEventManager& manager = AppleEventManager::sharedAppleEventManager();
};

TEST_F(AppleEventManagerTest, GetURLEventsReachTheRegisteredHandler)
{
    QStringList received;
    EXPECT_FALSE(manager.dispatchEvent(AppleEvent::getURL(QStringLiteral("halvik2://early"))));
    manager.setEventHandler(
        [&](const AppleEvent& event, AERecord* reply) {
            received << event.directParameter()->text().value_or(QStringLiteral("?"));
            reply->insert("errs", AEValue::fromText(QStringLiteral("handled")));
        },
        kInternetEventClass, kAEGetURL);
    EXPECT_TRUE(manager.hasEventHandler("GURL", "GURL"));
    EXPECT_FALSE(manager.hasEventHandler("GURL", "gurl"));

    AERecord reply;
    EXPECT_TRUE(manager.dispatchEvent(AppleEvent::getURL(QStringLiteral("halvik2://projects/1")), &reply));
    EXPECT_EQ(received, QStringList{QStringLiteral("halvik2://projects/1")});
    EXPECT_EQ(reply.value("errs").text(), QStringLiteral("handled"));

    // Another class or id is not this handler's.
    AppleEvent other = AppleEvent::getURL(QStringLiteral("x"));
    other.eventID = FourCharCode("OURL");
    EXPECT_FALSE(manager.dispatchEvent(other));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(AppleEventManagerTest, HandlersAreReplacedAndRemovedEvenFromInsideAHandler)
{
    int first = 0;
    int second = 0;
    manager.setEventHandler([&](const AppleEvent&, AERecord*) { ++first; }, kInternetEventClass, kAEGetURL);
    manager.setEventHandler(
        [&](const AppleEvent&, AERecord*) {
            ++second;
            manager.removeEventHandler(kInternetEventClass, kAEGetURL);  // must not deadlock
        },
        kInternetEventClass, kAEGetURL);
    EXPECT_TRUE(manager.dispatchEvent(AppleEvent::getURL(QStringLiteral("a"))));
    EXPECT_FALSE(manager.dispatchEvent(AppleEvent::getURL(QStringLiteral("b"))));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(AppleEvent().paramForKeyword(keyDirectObject));
}

// MARK: - Providers

TEST(AppleEventProviders, TheNullProviderAnswersNothing)
{
    auto provider = std::make_shared<NullAppleEventProvider>();
    auto application = AEApplication::applicationWithProcessIdentifier(401, provider);
    EXPECT_FALSE(application->isRunning());
    EXPECT_FALSE(application->elements("cwin").at(1).get());
    EXPECT_EQ(application->lastError().kind, AEErrorKind::notRunning);
    EXPECT_FALSE(application->sendEvent("Hlvk", "Gpat"));
    EXPECT_EQ(application->lastError().status, procNotFound);

    ScopedAppleEvents scope(provider);
    AEAddressDesc target;
    AECreateDesc(typeApplicationBundleID, "com.example.Mail", 16, &target);
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&target, typeWildCard, typeWildCard, true), procNotFound);
}

TEST(AppleEventProviders, SelectionFollowsTheDesktopVariable)
{
    struct Case {
        QString value;
        const char* kind;  // nullptr: refused
    };
    const Case cases[] = {
        {QStringLiteral("null"), "null"},
        {QStringLiteral(" null "), "null"},
        {QStringLiteral("simulator:") + fixturePath("desktop.json"), "simulator"},
        {QStringLiteral("simulator:"), nullptr},
        {QStringLiteral("simulator:/nonexistent/fixture.json"), nullptr},
        {QStringLiteral("x11"), nullptr},
        {QStringLiteral("linux"), "null"},  // the real desktop: nothing scriptable answers
    };
    for (const auto& c : cases) {
        QString error;
        const auto provider = AppleEvents::makeProvider(c.value, &error);
        if (!c.kind) {
            EXPECT_FALSE(provider) << c.value.toStdString();
            EXPECT_FALSE(error.isEmpty()) << c.value.toStdString();
        } else {
            ASSERT_TRUE(provider) << c.value.toStdString() << ": " << error.toStdString();
            EXPECT_EQ(provider->kind(), QLatin1String(c.kind));
        }
    }

    // current() chooses once from the environment; a bad value gives null.
    const QByteArray saved = qgetenv("HALVIK_DESKTOP");
    qputenv("HALVIK_DESKTOP", QByteArray("simulator:") + fixturePath("desktop.json").toUtf8());
    AppleEvents::reset();
    EXPECT_EQ(AppleEvents::current()->kind(), QStringLiteral("simulator"));
    EXPECT_EQ(AppleEvents::current(), AppleEvents::current());
    qputenv("HALVIK_DESKTOP", "bogus");
    AppleEvents::reset();
    EXPECT_EQ(AppleEvents::current()->kind(), QStringLiteral("null"));
    if (saved.isNull())
        qunsetenv("HALVIK_DESKTOP");
    else
        qputenv("HALVIK_DESKTOP", saved);
    AppleEvents::reset();
}
