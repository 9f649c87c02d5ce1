#include "ScriptingTestSupport.h"

#include "foundation/Dispatch.h"

namespace {

AEAddressDesc bundleTarget(const QByteArray& bundleIdentifier)
{
    AEAddressDesc desc;
    AECreateDesc(typeApplicationBundleID, bundleIdentifier.constData(), std::size_t(bundleIdentifier.size()), &desc);
    return desc;
}

AEAddressDesc pidTarget(pid_t pid)
{
    AEAddressDesc desc;
    AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &desc);
    return desc;
}

}  // namespace

TEST(AEDescriptor, DescriptorsHoldACopyOrNoData)
{
    const QByteArray id("com.example.Mail");
    AEDesc desc = bundleTarget(id);
    EXPECT_EQ(desc.descriptorType, typeApplicationBundleID);
    EXPECT_EQ(AEGetDescDataSize(&desc), std::size_t(id.size()));
    EXPECT_EQ(desc.dataHandle, id);

    AEDesc empty;
    EXPECT_EQ(AECreateDesc(typeApplicationBundleID, "", 0, &empty), noErr);
    EXPECT_FALSE(empty.dataHandle);  // "could not be built": no data
    EXPECT_EQ(AEGetDescDataSize(&empty), 0u);
    EXPECT_EQ(AECreateDesc(typeApplicationBundleID, "x", 1, nullptr), paramErr);

    EXPECT_EQ(AEDisposeDesc(&desc), noErr);
    EXPECT_FALSE(desc.dataHandle);
    EXPECT_EQ(desc.descriptorType, typeNull);
}

TEST_F(ScriptingTest, PermissionAnswersPerApplication)
{
    struct Case {
        const char* name;
        AEAddressDesc target;
        bool ask;
        OSStatus status;
        bool prompted;
    };
    const Case cases[] = {
        {"granted by default", bundleTarget("com.example.Mail"), false, noErr, false},
        {"granted, by pid", pidTarget(402), false, noErr, false},
        {"denied", bundleTarget("com.example.Refuses"), false, errAEEventNotPermitted, false},
        {"denied, asking changes nothing", bundleTarget("com.example.Refuses"), true, errAEEventNotPermitted, false},
        {"never asked", bundleTarget("com.example.Asks"), false, errAEEventWouldRequireUserConsent, false},
        {"never asked, asking now", pidTarget(406), true, noErr, true},
        {"installed, not running", bundleTarget("com.example.Installed"), false, procNotFound, false},
        {"entry says it quit", pidTarget(409), false, procNotFound, false},
        {"unknown application", bundleTarget("com.example.Nothing"), false, procNotFound, false},
    };
    for (const auto& c : cases) {
        scripting->clearLog();
        EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&c.target, typeWildCard, typeWildCard, c.ask), c.status) << c.name;
        const auto log = scripting->log();
        ASSERT_EQ(log.size(), c.prompted ? 2 : 1) << c.name;
        EXPECT_EQ(log.last().kind, ScriptingLogEntry::Kind::permissionCheck) << c.name;
        EXPECT_EQ(log.last().status, c.status) << c.name;
        EXPECT_EQ(log.last().askUser, c.ask) << c.name;
        EXPECT_EQ(log.last().eventClass, typeWildCard) << c.name;
        if (c.prompted) {
            EXPECT_EQ(log.first().kind, ScriptingLogEntry::Kind::permissionPrompt) << c.name;
        }
        EXPECT_TRUE(scripting->events().isEmpty()) << c.name;  // a check is not an event
    }
}

TEST_F(ScriptingTest, PermissionTargetsWithoutDataOrOfAnotherTypeAreParameterErrors)
{
    AEAddressDesc empty;
    AECreateDesc(typeApplicationBundleID, nullptr, 0, &empty);
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&empty, typeWildCard, typeWildCard, false), paramErr);
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(nullptr, typeWildCard, typeWildCard, false), paramErr);
    AEAddressDesc other;
    AECreateDesc("psn ", "12345678", 8, &other);
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&other, typeWildCard, typeWildCard, false), paramErr);
    AEAddressDesc shortPid;
    AECreateDesc(typeKernelProcessID, "ab", 2, &shortPid);
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&shortPid, typeWildCard, typeWildCard, false), paramErr);
}

TEST_F(ScriptingTest, PermissionChecksTakeTheirDelayOnVirtualTime)
{
    const auto asks = bundleTarget("com.example.Asks");
    double start = uptime();
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&asks, typeWildCard, typeWildCard, false),
              errAEEventWouldRequireUserConsent);
    EXPECT_NEAR(uptime() - start, 0.2, 1e-9);

    const auto refuses = bundleTarget("com.example.Refuses");
    start = uptime();
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&refuses, typeWildCard, typeWildCard, false), errAEEventNotPermitted);
    EXPECT_NEAR(uptime() - start, 0.05, 1e-9);

    // Run on a global queue, as a caller that waits for it would: the check
    // answers when its job runs, its delay later.
    OSStatus answer = 1;
    double answeredAt = 0;
    start = uptime();
    DispatchQueue::global().async([&] {
        answer = AEDeterminePermissionToAutomateTarget(&asks, typeWildCard, typeWildCard, false);
        answeredAt = uptime();
    });
    EXPECT_EQ(answer, 1);
    scheduler->runUntilIdle();
    EXPECT_EQ(answer, errAEEventWouldRequireUserConsent);
    EXPECT_NEAR(answeredAt - start, 0.2, 1e-9);
    const auto log = scripting->log();
    EXPECT_NEAR(log.last().answeredAt - log.last().sentAt, 0.2, 1e-9);
}

TEST_F(ScriptingTest, TheCheckHookRunsWhileACheckIsUnderWay)
{
    // What a caller sees when it asks again while a check is still running.
    QList<OSStatus> nested;
    const auto asks = bundleTarget("com.example.Asks");
    const auto mail = bundleTarget("com.example.Mail");
    scripting->setPermissionCheckHook([&] {
        nested << AEDeterminePermissionToAutomateTarget(&mail, typeWildCard, typeWildCard, false);
    });
    const double start = uptime();
    EXPECT_EQ(AEDeterminePermissionToAutomateTarget(&asks, typeWildCard, typeWildCard, false),
              errAEEventWouldRequireUserConsent);
    EXPECT_EQ(nested, QList<OSStatus>{noErr});  // the hook is not called again for the nested check
    EXPECT_NEAR(uptime() - start, 0.2, 1e-9);
    const auto log = scripting->log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].bundleIdentifier, QStringLiteral("com.example.Mail"));
    EXPECT_EQ(log[1].bundleIdentifier, QStringLiteral("com.example.Asks"));
    scripting->setPermissionCheckHook(nullptr);
}
