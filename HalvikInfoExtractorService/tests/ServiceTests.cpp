#include "ServiceTestSupport.h"

#include "HalvikInfoExtractorService/InfoExtractorService.h"

#include "ActivityRecords/KeyedArchive.h"
#include "foundation/UserDefaults.h"
#include "kits/CrashReporter.h"

#include <unistd.h>

namespace {

std::shared_ptr<HVActivityDetails> sampleDetails()
{
    auto details = HVActivityDetails::create();
    details->setWindowTitle(QStringLiteral("Inbox"));
    details->setPathComponents(QStringList{QStringLiteral("Work")});
    details->setAutomationConsentState(AutomationConsentState::notDetermined);
    return details;
}

}  // namespace

TEST(InfoExtractorRequest, CarriesTheRecordAndThePidInOneArchive)
{
    const auto details = sampleDetails();
    const QByteArray bytes = InfoExtractorRequest::encode(*details, 4242);
    const auto request = InfoExtractorRequest::decode(bytes);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request->details, *details);
    EXPECT_EQ(request->processIdentifier, 4242);
    // The record decoder itself ignores the extra key.
    EXPECT_EQ(*HVActivityDetails::fromArchivedData(bytes), *details);
}

TEST(InfoExtractorRequest, APidThatIsMissingOfAnotherTypeOrOutOfRangeIsNone)
{
    auto archiveWith = [](std::optional<ArchiveValue> pid) {
        KeyedArchiver archiver;
        sampleDetails()->encodeWithCoder(archiver);
        if (pid) archiver.encodeObject(InfoExtractorRequest::processIdentifierKey(), *pid);
        return archiver.encodedData();
    };
    const std::optional<ArchiveValue> cases[] = {
        std::nullopt,
        ArchiveValue::string(QStringLiteral("42")),
        ArchiveValue::boolean(true),
        ArchiveValue::integer(qint64(1) << 40),
    };
    for (const auto& pid : cases) {
        const auto request = InfoExtractorRequest::decode(archiveWith(pid));
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->processIdentifier);
    }
    EXPECT_FALSE(InfoExtractorRequest::decode(QByteArray("not an archive")));
}

TEST(InfoExtractorServiceInterface, RefusesPayloadsThatAreNoRecord)
{
    const auto interface = InfoExtractorService::exportedInterface();
    EXPECT_TRUE(interface.respondsToSelector(QStringLiteral("getDetails:processIdentifier:withReply:")));
    EXPECT_TRUE(interface.acceptsPayload(InfoExtractorRequest::encode(*sampleDetails(), 1)));
    EXPECT_FALSE(interface.acceptsPayload(QByteArray("HVKA\x01garbage")));
    EXPECT_FALSE(interface.acceptsPayload(QByteArray()));
}

TEST(ServiceDelegatePeers, OnlyTheSameUserWithARealPid)
{
    const uid_t me = ::geteuid();
    struct Case {
        pid_t pid;
        uid_t uid;
        bool accepted;
    } const cases[] = {
        {1234, me, true},
        {0, me, false},
        {-1, me, false},
        {1234, me + 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceDelegate::isAcceptablePeer(c.pid, c.uid), c.accepted) << c.pid << " " << c.uid;
}

class RequestTest : public ServiceTest {
protected:
    // Sends one request and runs the main queue until it is answered.
    std::shared_ptr<HVActivityDetails> request(std::shared_ptr<HVActivityDetails> details, pid_t pid)
    {
        std::shared_ptr<HVActivityDetails> answer;
        int replies = 0;
        service.getDetails(std::move(details), pid, [&](std::shared_ptr<HVActivityDetails> reply) {
            answer = std::move(reply);
            ++replies;
        });
        EXPECT_EQ(replies, 0);  // scheduled, not done on the caller's stack
        scheduler->runUntilIdle();
        EXPECT_EQ(replies, 1);
        return answer;
    }

    InfoExtractorService service;
};

TEST_F(RequestTest, AProcessThatIsGoneGetsTheRecordBackUnchanged)
{
    Registry::addApplicationInfoExtractor<TitleExtractor>(QStringLiteral("com.example.Registered"));
    for (pid_t pid : {pid_t(99999), pid_t(0), pid_t(-1)}) {
        const auto sent = sampleDetails();
        const HVActivityDetails before = *sent;
        const auto answer = request(sent, pid);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, before) << pid;
    }
    EXPECT_TRUE(extractorCalls().isEmpty());
}

TEST_F(RequestTest, RunsTheRegistryForARunningApplication)
{
    Registry::addApplicationInfoExtractor<TitleExtractor>(QStringLiteral("com.example.Registered"));
    const auto filled = request(sampleDetails(), 501);
    EXPECT_EQ(filled->documentTitle(), QStringLiteral("from TitleExtractor"));
    EXPECT_EQ(filled->windowTitle(), QStringLiteral("Inbox"));  // what the helper sent stays
    EXPECT_EQ(filled->automationConsentState(), AutomationConsentState::granted);

    const auto none = request(sampleDetails(), 504);
    EXPECT_TRUE(none->noInfoExtractorFound());
}

TEST_F(RequestTest, RequestsAreAnsweredOneAtATimeInArrivalOrder)
{
    // Both extractors note the consent themselves, so no consent wait (which
    // on virtual time runs other due work) comes between.
    Registry::addApplicationInfoExtractor<GrantingExtractor>(QStringLiteral("com.example.Registered"));
    Registry::addApplicationInfoExtractor<GrantingExtractor>(QStringLiteral("com.example.Refuses"));
    QStringList order;
    auto note = [&](const QString& entry) { order << entry; extractorCalls() << entry; };
    service.getDetails(sampleDetails(), 501, [&](auto) { note(QStringLiteral("reply 501")); });
    service.getDetails(sampleDetails(), 505, [&](auto) { note(QStringLiteral("reply 505")); });
    EXPECT_TRUE(extractorCalls().isEmpty());
    scheduler->runUntilIdle();
    const QStringList expected{QStringLiteral("GrantingExtractor 501"), QStringLiteral("reply 501"),
                               QStringLiteral("GrantingExtractor 505"), QStringLiteral("reply 505")};
    EXPECT_EQ(extractorCalls(), expected);
}

TEST(CrashReportingChoice, OffOnlyForAValueThatReadsAsFalse)
{
    struct Case {
        const char* name;
        std::optional<QVariant> value;
        bool enabled;
    } const cases[] = {
        {"missing", std::nullopt, true},
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"zero", QVariant(qint64(0)), false},
        {"one", QVariant(qint64(1)), true},
        {"text NO", QVariant(QStringLiteral("NO")), false},
        {"text YES", QVariant(QStringLiteral("YES")), true},
        {"text 0", QVariant(QStringLiteral("0")), false},
        {"a list", QVariant(QVariantList{false}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(InfoExtractorServiceProcess::crashReportingEnabled(c.value), c.enabled) << c.name;
}

TEST(ServiceStartUp, StartsTheCrashReporterUnlessTheUserTurnedItOff)
{
    UserDefaults mainDomain(InfoExtractorServiceProcess::mainApplicationDomain());
    struct Case {
        const char* name;
        std::optional<bool> stored;
        bool started;
    } const cases[] = {{"missing", std::nullopt, true}, {"true", true, true}, {"false", false, false}};
    for (const auto& c : cases) {
        if (c.stored)
            mainDomain.setBool(*c.stored, InfoExtractorServiceProcess::crashReportingEnabledKey());
        else
            mainDomain.removeObject(InfoExtractorServiceProcess::crashReportingEnabledKey());
        EXPECT_EQ(InfoExtractorServiceProcess::prepare(), c.started) << c.name;
        EXPECT_EQ(CrashReporter::isStarted(), c.started) << c.name;
        // The test binary's path names neither the helper nor the service.
        EXPECT_FALSE(CrashHandler::isRelaunchArmed()) << c.name;
        CrashReporter::stopForTesting();
    }
    EXPECT_EQ(UserDefaults::standard().boolForKey(QStringLiteral("NSApplicationCrashOnExceptions")), true);
}
