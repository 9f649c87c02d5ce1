#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/Hint.h"
#include "extraction/ChatGPTInfoExtractor.h"
#include "extraction/ChatMailExtractorSettings.h"
#include "extraction/DiscordInfoExtractor.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ExtractionSettings.h"
#include "extraction/MailWritingInfoExtractor.h"
#include "extraction/MicrosoftTeamsInfoExtractor.h"
#include "extraction/MimestreamInfoExtractor.h"
#include "extraction/NewOutlookInfoExtractor.h"
#include "extraction/NotesInfoExtractor.h"
#include "extraction/NotionInfoExtractor.h"
#include "extraction/SlackInfoExtractor.h"
#include "extraction/UIElementUtilities.h"
#include "extraction/WhatsAppInfoExtractor.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// The extractors are called directly: the registry is not linked into this
// test, so each class is the one built here.

inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

std::string describe(const std::optional<QString>& value)
{
    return value ? ('"' + value->toStdString() + '"') : std::string("(absent)");
}

}  // namespace

// Every class fits the extractor protocol the registry takes.
static_assert(AdoptsApplicationInfoExtractor<SlackInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<DiscordInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<MicrosoftTeamsInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<WhatsAppInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<ChatGPTInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<MailWritingInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<MimestreamInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<NewOutlookInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<NotesInfoExtractor>);
static_assert(AdoptsApplicationInfoExtractor<NotionInfoExtractor>);

// Every test starts from nothing: empty preference domains, no settings read
// yet, virtual time and a desktop of its own.
class ChatMailExtractorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        clearPreferences();
        resetProcessState();
    }

    void TearDown() override
    {
        builder.reset();
        Desktop::reset();
        clearPreferences();
        resetProcessState();
        Scheduler::reset();
    }

    static void resetProcessState()
    {
        ChatMailExtractorSettings::resetForTesting();
        ExtractionSettings::resetForTesting();
        HelperPreferences::resetSharedInstanceForTesting();
        Hint::resetForTesting();
        ProcessInfo::resetForTesting();
    }

    static void clearPreferences()
    {
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        HelperPreferences::resetSharedInstanceForTesting();
        UserDefaults helper(HelperPreferences::defaultsDomainName());
        helper.setPersistentDomain({}, HelperPreferences::defaultsDomainName());
    }

    static void setHelperPreference(const QString& key, const QVariant& value)
    {
        HelperPreferences::sharedInstance().set(value, key);
    }

    // The user's advanced accessibility tracking setting on.
    static void enableAdvancedTracking()
    {
        HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(true);
        ExtractionSettings::resetForTesting();
    }

    static void setMaxRecursionLevel(int level)
    {
        setHelperPreference(QStringLiteral("AXUIElement_maxRecursionLevel"), level);
        ExtractionSettings::resetForTesting();
    }

    // A desktop from a fixture of this group.
    void loadFixture(const QString& name)
    {
        QString error;
        desktop = SimulatedDesktop::fromFixtureFile(
            QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/chat-mail/") + name, &error);
        ASSERT_TRUE(desktop) << qPrintable(error);
        Desktop::install(desktop);
    }

    // An empty desktop with the application `pid`, for trees built in C++.
    void makeApplication(pid_t pid, const QString& bundleIdentifier, const QString& name)
    {
        builder.reset();
        desktop = std::make_shared<SimulatedDesktop>();
        desktop->setTrusted(true);
        Desktop::install(desktop);
        SimulatedApplication application;
        application.pid = pid;
        application.bundleIdentifier = bundleIdentifier;
        application.name = name;
        desktop->addApplication(application);
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, pid);
    }

    AXUIElement named(const QString& id) const
    {
        const AXUIElement found = desktop->element(id);
        EXPECT_TRUE(found) << qPrintable(id);
        return found;
    }

    // An activity of the running application `pid`, as the sampler makes it.
    std::shared_ptr<HVActivity> activityFor(pid_t pid) const
    {
        auto running = RunningApplication::runningApplicationWithProcessIdentifier(pid);
        EXPECT_TRUE(running) << pid;
        return HVActivity::initWithRunningApplication(running, HVActivityDetails::create());
    }

    // ... whose sampled windows are the named ones, and with a window title.
    std::shared_ptr<HVActivity> activityWith(pid_t pid, const QStringList& windowIds,
                                             const std::optional<QString>& windowTitle = std::nullopt)
    {
        auto activity = activityFor(pid);
        QList<AXUIElement> windows;
        for (const QString& id : windowIds) windows.append(named(id));
        activity->setAccessibilityWindows(windows);
        activity->details()->setWindowTitle(windowTitle);
        return activity;
    }

    // The writes into other applications: preference keys and attributes.
    QStringList sideEffects() const
    {
        QStringList effects;
        for (const DesktopLogEntry& entry : desktop->log()) {
            if (entry.kind == DesktopLogEntry::Kind::writePreference)
                effects.append(entry.target + QLatin1Char(' ') + entry.name + QLatin1Char('=')
                               + entry.preferenceValue.toString());
            else if (entry.kind == DesktopLogEntry::Kind::setAttributeValue)
                effects.append(entry.elementId + QLatin1Char(' ') + entry.name + QLatin1Char('=')
                               + entry.value.description());
        }
        return effects;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    std::unique_ptr<SimulatedTreeBuilder> builder;
};

// ==== Chat window titles ====

namespace {

constexpr pid_t slackPid = 501;
constexpr pid_t teamsClassicPid = 502;
constexpr pid_t teamsPid = 503;
constexpr pid_t discordPid = 504;

// What a title-driven extractor leaves behind.
struct Written {
    std::optional<QString> windowTitle;
    std::optional<QStringList> pathComponents;
};

}  // namespace

class ChatTitleExtractorTest : public ChatMailExtractorTest {
protected:
    void SetUp() override
    {
        ChatMailExtractorTest::SetUp();
        loadFixture(QStringLiteral("chat-titles.json"));
    }

    static void expectWritten(const HVActivity& activity, const Written& expected)
    {
        EXPECT_EQ(activity.details()->windowTitle(), expected.windowTitle)
            << describe(activity.details()->windowTitle());
        EXPECT_EQ(activity.details()->pathComponents(), expected.pathComponents);
    }
};

// ---- Slack ----

TEST_F(ChatTitleExtractorTest, SlackTurnsTitlePartsIntoPathComponentsLastPartFirst)
{
    const QString title = QStringLiteral("general | Acme | Slack");
    const struct {
        const char* what;
        QString title;
        Written expected;
    } cases[] = {
        {"bars, application name last", title, {std::nullopt, QStringList{"Acme", "general"}}},
        {"no bar: split at the dash", "general - Acme - Slack", {std::nullopt, QStringList{"Acme", "general"}}},
        {"a bar wins over dashes", "a - b | c", {std::nullopt, QStringList{"c", "a - b"}}},
        {"application name with a bracketed suffix", "general | Acme | Slack [Beta]",
         {std::nullopt, QStringList{"Acme", "general"}}},
        {"marker before the channel", "* general | Acme | Slack", {std::nullopt, QStringList{"Acme", "general"}}},
        {"exclamation marker", "! alerts | Acme | Slack", {std::nullopt, QStringList{"Acme", "alerts"}}},
        {"a marker without its blank stays", "*general | Acme", {std::nullopt, QStringList{"Acme", "*general"}}},
        {"clock with hours", "Huddle | 1:02:33 | Acme | Slack", {std::nullopt, QStringList{"Acme", "Huddle"}}},
        {"clock without hours", "Huddle | 12:34 | Acme", {std::nullopt, QStringList{"Acme", "Huddle"}}},
        {"new items anywhere", "general | 3 new items | Acme | Slack", {std::nullopt, QStringList{"Acme", "general"}}},
        {"unread counter in front", "12 unread | general | Acme | Slack",
         {std::nullopt, QStringList{"Acme", "general"}}},
        {"counter word outside ASCII", "12 éléments | general | Acme", {std::nullopt, QStringList{"Acme", "general"}}},
        {"four digits are no counter but a trailing count", "general | Acme | 1234 messages",
         {std::nullopt, QStringList{"Acme", "general"}}},
        {"a trailing count alone stays", "1234 messages", {std::nullopt, QStringList{"1234 messages"}}},
        {"trailing emoji and blanks", "general | Acme | Slack \U0001F389  ",
         {std::nullopt, QStringList{"Acme", "general"}}},
        {"only the application name", "Slack", {"Slack", std::nullopt}},
        {"only the application name and a clock", "Slack | 10:15:00", {"Slack | 10:15:00", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(slackPid, {QStringLiteral("slack-titled")}, c.title);
        SlackInfoExtractor::writeDetailsForActivity(*activity);
        expectWritten(*activity, c.expected);
    }
    // A title read from the window never touches the element tree.
    EXPECT_TRUE(desktop->log().isEmpty());
}

TEST_F(ChatTitleExtractorTest, SlackWithoutTitleReadsTheFirstTitledWebAreaAndAsksForTheFullTree)
{
    enableAdvancedTracking();
    auto activity = activityWith(slackPid, {QStringLiteral("slack-empty"), QStringLiteral("slack-untitled")},
                                 std::nullopt);
    SlackInfoExtractor::writeDetailsForActivity(*activity);
    expectWritten(*activity, {std::nullopt, QStringList{"Acme", "random"}});
    EXPECT_EQ(sideEffects(), (QStringList{"com.tinyspeck.slackmacgap voiceOverOnOffKey=true",
                                          "app:501 AXEnhancedUserInterface=1"}));
}

TEST_F(ChatTitleExtractorTest, SlackWithoutAnyTitleWritesNothing)
{
    enableAdvancedTracking();
    // No window list at all: not even the tree is asked for.
    auto unsampled = activityFor(slackPid);
    SlackInfoExtractor::writeDetailsForActivity(*unsampled);
    expectWritten(*unsampled, {std::nullopt, std::nullopt});
    EXPECT_TRUE(sideEffects().isEmpty());

    auto activity = activityWith(slackPid, {QStringLiteral("slack-empty")}, std::nullopt);
    SlackInfoExtractor::writeDetailsForActivity(*activity);
    expectWritten(*activity, {std::nullopt, std::nullopt});
    EXPECT_EQ(sideEffects().size(), 2);  // the request for the full tree
}

TEST_F(ChatTitleExtractorTest, SlackWithTheSettingOffStillReadsTheWebArea)
{
    auto activity = activityWith(slackPid, {QStringLiteral("slack-untitled")}, std::nullopt);
    SlackInfoExtractor::writeDetailsForActivity(*activity);
    expectWritten(*activity, {std::nullopt, QStringList{"Acme", "random"}});
    EXPECT_TRUE(sideEffects().isEmpty());
}

// ---- Discord ----

TEST_F(ChatTitleExtractorTest, DiscordReversesTheTitlePartsWithoutTheApplicationName)
{
    const struct {
        const char* what;
        std::optional<QString> title;
        Written expected;
    } cases[] = {
        {"channel and server", "#general | Server - Discord", {std::nullopt, QStringList{"Server", "#general"}}},
        {"name part and empty parts dropped", " | Friends | Discord", {std::nullopt, QStringList{"Friends"}}},
        {"the suffix only at the end", "Discord - Discordians", {std::nullopt, QStringList{"Discord - Discordians"}}},
        {"only the name", "Discord", {"Discord", std::nullopt}},
        {"only the name with the suffix", "Discord - Discord", {"Discord - Discord", std::nullopt}},
        {"no title", std::nullopt, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(discordPid, {QStringLiteral("discord")}, c.title);
        DiscordInfoExtractor::writeDetailsForActivity(*activity);
        expectWritten(*activity, c.expected);
    }
    EXPECT_TRUE(desktop->log().isEmpty());
}

// ---- Microsoft Teams ----

TEST_F(ChatTitleExtractorTest, TeamsKeepsTheTitleAndWritesItsParts)
{
    const struct {
        const char* what;
        QString title;
        QStringList expected;
    } cases[] = {
        {"chat with a context", "Chat | Jane Doe (External) | Microsoft Teams", {"External", "Jane Doe"}},
        {"greedy name before the last parentheses", "Jane (Guest) (Contoso) | Microsoft Teams",
         {"Contoso", "Jane (Guest)"}},
        {"several parts in title order", "General | Project X | Microsoft Teams", {"General", "Project X"}},
        {"parentheses only in a later part", "General | Jane (External)", {"General", "Jane (External)"}},
        {"only the application name", "Microsoft Teams", {}},
        {"only the name and Chat", "Chat | Microsoft Teams", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(teamsClassicPid, {QStringLiteral("teams-classic")}, c.title);
        MicrosoftTeamsInfoExtractor::writeDetailsForActivity(*activity);
        // An empty list is written, not absent.
        expectWritten(*activity, {c.title, c.expected});
    }

    auto untitled = activityWith(teamsClassicPid, {QStringLiteral("teams-classic")}, std::nullopt);
    MicrosoftTeamsInfoExtractor::writeDetailsForActivity(*untitled);
    expectWritten(*untitled, {std::nullopt, std::nullopt});
}

TEST_F(ChatTitleExtractorTest, OnlyTheNewTeamsClientIsAskedForItsFullTree)
{
    enableAdvancedTracking();
    auto classic = activityWith(teamsClassicPid, {QStringLiteral("teams-classic")}, QStringLiteral("General"));
    MicrosoftTeamsInfoExtractor::writeDetailsForActivity(*classic);
    EXPECT_TRUE(sideEffects().isEmpty());

    auto untitled = activityWith(teamsPid, {QStringLiteral("teams-new")}, std::nullopt);
    MicrosoftTeamsInfoExtractor::writeDetailsForActivity(*untitled);
    EXPECT_TRUE(sideEffects().isEmpty());

    auto current = activityWith(teamsPid, {QStringLiteral("teams-new")}, QStringLiteral("General | Microsoft Teams"));
    MicrosoftTeamsInfoExtractor::writeDetailsForActivity(*current);
    expectWritten(*current, {"General | Microsoft Teams", QStringList{"General"}});
    EXPECT_EQ(sideEffects(),
              (QStringList{"com.microsoft.teams2 voiceOverOnOffKey=true", "app:503 AXEnhancedUserInterface=1"}));
}

// ==== Conversations ====

namespace {

constexpr pid_t whatsAppWebPid = 601;
constexpr pid_t whatsAppNativePid = 602;
constexpr pid_t chatGPTPid = 611;

}  // namespace

class ConversationExtractorTest : public ChatMailExtractorTest {
protected:
    // A WhatsApp window built in C++ (for depths and loops).
    AXUIElement makeWhatsAppWindow()
    {
        makeApplication(whatsAppWebPid, QStringLiteral("desktop.WhatsApp"), QStringLiteral("WhatsApp"));
        return builder->window(QStringLiteral("window"), QStringLiteral("WhatsApp"));
    }
};

// ---- WhatsApp ----

TEST_F(ConversationExtractorTest, WhatsAppTakesTheChatNameFromTheFirstWindowThatHasOne)
{
    loadFixture(QStringLiteral("whatsapp.json"));
    enableAdvancedTracking();
    const struct {
        const char* what;
        pid_t pid;
        QStringList windows;
        std::optional<QStringList> expected;
        bool asksForTree;
    } cases[] = {
        {"native toolbar heading, cleaned", whatsAppWebPid, {"wa-toolbar"}, QStringList{"Alice"}, false},
        {"native header in the last group", whatsAppWebPid, {"wa-groups"}, QStringList{"Team Chat"}, false},
        {"a toolbar without heading does not search the window", whatsAppWebPid, {"wa-heading-header"},
         std::nullopt, true},
        {"invisible heading text: next window", whatsAppWebPid, {"wa-empty-heading", "wa-groups"},
         QStringList{"Team Chat"}, false},
        {"web banner's second button", whatsAppWebPid, {"wa-empty-heading", "wa-web"}, QStringList{"Bob"}, true},
        {"native windows come before web content", whatsAppWebPid, {"wa-web", "wa-toolbar"}, QStringList{"Alice"},
         false},
        {"a text value that is no string: the description", whatsAppWebPid, {"wa-web-description"},
         QStringList{"Carol"}, true},
        {"an empty text value ends the window", whatsAppWebPid, {"wa-web-empty-value"}, std::nullopt, true},
        {"a banner with one button", whatsAppWebPid, {"wa-web-one-button", "wa-web-description"},
         QStringList{"Carol"}, true},
        {"native client: heading", whatsAppNativePid, {"native-empty-heading", "native-toolbar"},
         QStringList{"Frank"}, false},
        {"native client: no web content tried", whatsAppNativePid, {"native-empty-heading"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop->clearLog();
        desktop->setPreferenceDomain(QStringLiteral("desktop.WhatsApp"), {});
        ExtractionSettings::resetForTesting();
        auto activity = activityWith(c.pid, c.windows);
        WhatsAppInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expected);
        EXPECT_EQ(!sideEffects().isEmpty(), c.asksForTree) << qPrintable(sideEffects().join(QLatin1Char('\n')));
    }

    // Without sampled windows nothing happens at all.
    desktop->clearLog();
    auto unsampled = activityFor(whatsAppWebPid);
    WhatsAppInfoExtractor::writeDetailsForActivity(*unsampled);
    EXPECT_EQ(unsampled->details()->pathComponents(), std::nullopt);
    EXPECT_TRUE(desktop->log().isEmpty());
}

TEST_F(ConversationExtractorTest, WhatsAppWebNameIsStoredAsReadAndAsksForTheFullTree)
{
    loadFixture(QStringLiteral("whatsapp.json"));
    enableAdvancedTracking();
    auto activity = activityWith(whatsAppWebPid, {QStringLiteral("wa-web")});
    WhatsAppInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->pathComponents(), QStringList{QStringLiteral("Bob")});
    EXPECT_EQ(sideEffects(),
              (QStringList{"desktop.WhatsApp voiceOverOnOffKey=true", "app:601 AXEnhancedUserInterface=1"}));
    // The web area gave the missing window title on the way.
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("WhatsApp Web"));
}

TEST_F(ConversationExtractorTest, WhatsAppHeadingSearchFollowsTheDepthSetting)
{
    // toolbar → `groups` nested groups → heading. The search starts at the
    // toolbar's child and needs `groups` + 1 levels.
    const struct {
        const char* what;
        int groups;
        int level;
        std::optional<QStringList> expected;
    } cases[] = {
        {"deep enough", 2, 3, QStringList{"Grace"}},
        {"one level short", 2, 2, std::nullopt},
        {"default depth", 2, 20, QStringList{"Grace"}},
        {"heading as the toolbar's child, depth one", 0, 1, QStringList{"Grace"}},
        {"depth zero examines nothing", 0, 0, std::nullopt},
        {"negative skips the window", 0, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AXUIElement window = makeWhatsAppWindow();
        const AXUIElement toolbar = builder->child(window, QStringLiteral("AXToolbar"));
        const AXUIElement above = c.groups > 0 ? builder->chain(toolbar, c.groups, QStringLiteral("AXGroup")) : toolbar;
        const AXUIElement heading = builder->child(above, QStringLiteral("AXHeading"));
        builder->attribute(heading, NSAccessibilityDescriptionAttribute, AXValue::fromString(QStringLiteral("Grace")));
        setMaxRecursionLevel(c.level);
        auto activity = activityWith(whatsAppWebPid, {QStringLiteral("window")});
        WhatsAppInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expected);
    }
}

TEST_F(ConversationExtractorTest, WhatsAppWithNegativeDepthStillReadsTheWebContent)
{
    loadFixture(QStringLiteral("whatsapp.json"));
    setMaxRecursionLevel(-1);
    auto activity = activityWith(whatsAppWebPid, {QStringLiteral("wa-toolbar"), QStringLiteral("wa-web")});
    WhatsAppInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->pathComponents(), QStringList{QStringLiteral("Bob")});
}

TEST_F(ConversationExtractorTest, WhatsAppHeaderThatLoopsEndsWithoutAName)
{
    const AXUIElement window = makeWhatsAppWindow();
    const AXUIElement toolbar = builder->child(window, QStringLiteral("AXToolbar"));
    const AXUIElement group = builder->child(toolbar, QStringLiteral("AXGroup"));
    const AXUIElement inner = builder->child(group, QStringLiteral("AXGroup"));
    // The inner group lists the toolbar and its own parent among its children.
    desktop->setAttribute(inner, NSAccessibilityChildrenAttribute, AXValue::fromElements({toolbar, group, window}));
    setMaxRecursionLevel(400);
    auto activity = activityWith(whatsAppWebPid, {QStringLiteral("window")});
    WhatsAppInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->pathComponents(), std::nullopt);
}

// ---- ChatGPT ----

TEST_F(ConversationExtractorTest, ChatGPTReadsTheFirstWindowsLayouts)
{
    loadFixture(QStringLiteral("chatgpt.json"));
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QStringList> expected;
    } cases[] = {
        {"sidebar button", {"gpt-sidebar"}, QStringList{"Trip ideas"}},
        {"sidebar button without a name", {"gpt-sidebar-unnamed"}, QStringList{""}},
        {"toolbar name and an empty conversation list", {"gpt-same-new-chat"}, QStringList{"Recipes", "New Chat"}},
        {"toolbar item named after the application", {"gpt-app-name"}, std::nullopt},
        {"project and chat", {"gpt-project"}, QStringList{"Tomato plan", "Garden"}},
        {"only the first item wider than 50 points", {"gpt-first-wide-item-only"}, std::nullopt},
        {"conversation list entry", {"gpt-list"}, QStringList{"Tax questions"}},
        {"conversation list entry too short", {"gpt-list-short-entry"}, std::nullopt},
        {"a splitter first ends with the toolbar name", {"gpt-splitter"}, QStringList{"Recipes"}},
        {"nothing to read", {"gpt-blank"}, std::nullopt},
        {"only the first window", {"gpt-blank", "gpt-sidebar"}, std::nullopt},
        {"no windows", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(chatGPTPid, c.windows);
        ChatGPTInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expected);
    }
    // Reading only: nothing was written into the application.
    EXPECT_TRUE(sideEffects().isEmpty());
}

TEST_F(ConversationExtractorTest, ChatGPTKeepsWhatWasStoredWhenItFindsNothing)
{
    loadFixture(QStringLiteral("chatgpt.json"));
    auto activity = activityWith(chatGPTPid, {QStringLiteral("gpt-app-name")});
    activity->details()->setPathComponents(QStringList{QStringLiteral("Earlier")});
    ChatGPTInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->pathComponents(), QStringList{QStringLiteral("Earlier")});
}

// ==== Mail ====

namespace {

constexpr pid_t mailPid = 701;
constexpr pid_t mimestreamPid = 702;
constexpr pid_t outlookPid = 711;

struct WindowCase {
    const char* what;
    QStringList windows;
    std::optional<QStringList> expected;
};

}  // namespace

class MailExtractorTest : public ChatMailExtractorTest {
protected:
    template <typename Extractor>
    void runCases(pid_t pid, const QList<WindowCase>& cases)
    {
        for (const WindowCase& c : cases) {
            SCOPED_TRACE(c.what);
            auto activity = activityWith(pid, c.windows, QStringLiteral("Title"));
            Extractor::writeDetailsForActivity(*activity);
            EXPECT_EQ(activity->details()->pathComponents(), c.expected);
            // No other field is written.
            EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Title"));
            EXPECT_EQ(activity->details()->documentPath(), std::nullopt);
        }
        EXPECT_TRUE(sideEffects().isEmpty());
    }

    // window → split group → split group → scroll area → outline, whose
    // selected row is the first of `names.size()` rows, each disclosed by
    // the next one (the last by the one given in `lastDisclosedBy`, or none).
    void makeOutlookFolders(const QStringList& names, int lastDisclosedBy = -1)
    {
        makeApplication(outlookPid, QStringLiteral("com.microsoft.Outlook"), QStringLiteral("Microsoft Outlook"));
        const AXUIElement window = builder->window(QStringLiteral("window"), QStringLiteral("Inbox"));
        const AXUIElement inner =
            builder->child(builder->child(window, NSAccessibilitySplitGroupRole), NSAccessibilitySplitGroupRole);
        const AXUIElement outline =
            builder->child(builder->child(inner, NSAccessibilityScrollAreaRole), NSAccessibilityOutlineRole);
        QList<AXUIElement> rows;
        for (const QString& name : names) {
            const AXUIElement row = builder->child(outline, NSAccessibilityRowRole);
            const AXUIElement cell = builder->child(row, NSAccessibilityCellRole);
            const AXUIElement group = builder->child(cell, NSAccessibilityGroupRole);
            builder->value(builder->child(group, NSAccessibilityStaticTextRole), name);
            rows.append(row);
        }
        for (qsizetype i = 0; i + 1 < rows.size(); ++i)
            builder->attribute(rows.at(i), NSAccessibilityDisclosedByRowAttribute,
                               AXValue::fromElement(rows.at(i + 1)));
        if (lastDisclosedBy >= 0)
            builder->attribute(rows.last(), NSAccessibilityDisclosedByRowAttribute,
                               AXValue::fromElement(rows.at(lastDisclosedBy)));
        builder->attribute(outline, NSAccessibilitySelectedRowsAttribute, AXValue::fromElements({rows.first()}));
    }
};

TEST_F(MailExtractorTest, MailReadsOnlyComposeWindows)
{
    loadFixture(QStringLiteral("mail.json"));
    runCases<MailWritingInfoExtractor>(
        mailPid, {
                     {"sender, recipients and subject", {"mail-viewer", "mail-compose"},
                      QStringList{"From: Me <me@example.com>", "To: ann@example.com, Bob <bob@example.com>", "Budget"}},
                     {"no recipients yet: the bare label, no empty subject", {"mail-compose-fresh"},
                      QStringList{"To: "}},
                     {"a viewer window", {"mail-viewer"}, std::nullopt},
                     {"too few header fields, a label without colon", {"mail-two-fields", "mail-no-colon"},
                      std::nullopt},
                     {"no windows", {}, std::nullopt},
                 });
}

TEST_F(MailExtractorTest, MimestreamReadsTheFirstWindowOnly)
{
    loadFixture(QStringLiteral("mail.json"));
    runCases<MimestreamInfoExtractor>(
        mimestreamPid, {
                           {"compose window titled New Message", {"ms-compose"},
                            QStringList{"work@example.com", "New Message"}},
                           {"compose window with a title and no account", {"ms-compose-titled"},
                            QStringList{"New Message", "Quarterly report"}},
                           {"viewer with the selected message", {"ms-viewer"},
                            QStringList{"Inbox", "Alice", "Lunch on Friday?"}},
                           {"viewer without a selected message", {"ms-viewer-unselected"}, QStringList{"Inbox"}},
                           {"viewer without a title", {"ms-viewer-untitled"}, std::nullopt},
                           {"only the first window", {"ms-viewer-untitled", "ms-compose"}, std::nullopt},
                           {"no windows", {}, std::nullopt},
                       });
}

TEST_F(MailExtractorTest, OutlookReadsFoldersSenderAndSubject)
{
    loadFixture(QStringLiteral("outlook.json"));
    runCases<NewOutlookInfoExtractor>(
        outlookPid,
        {
            {"main window: folders outermost first, then the row's sender and subject", {"ol-main"},
             QStringList{"Inbox", "Clients", "Jane Roe", "Invoice 42"}},
            {"row without the labels: image title, then the reading pane's fuller sender and its subject",
             {"ol-main-other-language"}, QStringList{"Jane Roe <jane@example.com>", "Rechnung"}},
            {"reading pane alone, second group", {"ol-main-pane-only"}, QStringList{"Sam Lee", "Kick-off"}},
            {"compose form in the main window", {"ol-main-compose"}, QStringList{"me@example.com", "Draft subject"}},
            {"message window: title parts, then the header", {"ol-message"},
             QStringList{"Jane Roe", "Inbox", "Jane Roe <jane@example.com>", "Invoice 42"}},
            {"two bullets: no title parts", {"ol-message-two-bullets"}, QStringList{"Only subject"}},
            {"compose window", {"ol-compose-window"}, QStringList{"me@example.com", "Hello there"}},
            {"windows without components are passed over", {"ol-no-split", "ol-main-empty", "ol-message-no-dash"},
             QStringList{"Jane Roe"}},
            {"no windows", {}, std::nullopt},
        });
}

TEST_F(MailExtractorTest, OutlookFolderWalkIsBounded)
{
    const struct {
        const char* what;
        int rows;
        int lastDisclosedBy;
        qsizetype expectedFolders;
        QString outermost;
    } cases[] = {
        {"two rows disclosing each other", 2, 0, 2, QStringLiteral("folder 2")},
        {"a row disclosed by itself", 1, 0, 1, QStringLiteral("folder 1")},
        {"a loop further up", 5, 2, 5, QStringLiteral("folder 5")},
        {"exactly the bound", 100, -1, 100, QStringLiteral("folder 100")},
        {"deeper than the bound", 150, -1, 100, QStringLiteral("folder 100")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList names;
        for (int i = 1; i <= c.rows; ++i) names.append(QStringLiteral("folder %1").arg(i));
        makeOutlookFolders(names, c.lastDisclosedBy);
        auto activity = activityWith(outlookPid, {QStringLiteral("window")});
        NewOutlookInfoExtractor::writeDetailsForActivity(*activity);
        const auto& components = activity->details()->pathComponents();
        ASSERT_TRUE(components);
        EXPECT_EQ(components->size(), c.expectedFolders);
        EXPECT_EQ(components->first(), c.outermost);
        // The selected folder is always the innermost.
        EXPECT_EQ(components->last(), QStringLiteral("folder 1"));
    }
}

// ==== Notes and Notion ====

namespace {

constexpr pid_t notesPid = 801;
constexpr pid_t notesMarkedNamePid = 802;
constexpr pid_t notesNoNamePid = 803;
constexpr pid_t notionPid = 811;

}  // namespace

class NotesExtractorTest : public ChatMailExtractorTest {
protected:
    // window → split group → scroll area → table, whose selected row holds
    // `depth` nested cells and the note's texts in the innermost one; the
    // innermost cell lists the one above it among its children when `loop`.
    void makeNestedCells(int depth, bool loop)
    {
        makeApplication(notesPid, QStringLiteral("com.apple.Notes"), QStringLiteral("Notes"));
        const AXUIElement window = builder->window(QStringLiteral("window"), QStringLiteral("Notes"));
        const AXUIElement table = builder->child(
            builder->child(builder->child(window, NSAccessibilitySplitGroupRole), NSAccessibilityScrollAreaRole),
            NSAccessibilityTableRole);
        const AXUIElement row = builder->child(table, NSAccessibilityRowRole);
        builder->attribute(table, NSAccessibilitySelectedRowsAttribute, AXValue::fromElements({row}));
        AXUIElement innermost = depth > 0 ? builder->chain(row, depth, NSAccessibilityCellRole) : row;
        const AXUIElement text = builder->child(innermost, NSAccessibilityStaticTextRole);
        builder->value(text, QStringLiteral("Deep note"));
        builder->attribute(text, NSAccessibilityPositionAttribute, AXValue::fromPoint(QPointF(10, 10)));
        if (loop) {
            const AXUIElement above = asAXUIElement(UIElementUtilities::parentOfUIElement(innermost));
            desktop->setAttribute(innermost, NSAccessibilityChildrenAttribute, AXValue::fromElements({above, text}));
        }
    }
};

TEST_F(NotesExtractorTest, NotesTakesTheTopmostTextOfTheSelectedRow)
{
    loadFixture(QStringLiteral("notes.json"));
    const struct {
        const char* what;
        pid_t pid;
        QStringList windows;
        std::optional<QString> windowTitle;
        std::optional<QStringList> expected;
    } cases[] = {
        {"innermost cell, sorted by position", notesPid, {"notes"}, "Notes", QStringList{"Shopping list"}},
        {"a long title is cut", notesPid, {"notes-long"}, "Notes",
         QStringList{QStringLiteral("A title that goes on and on well beyond fifty char\u2026")}},
        {"an ellipsis row: next window", notesPid, {"notes-ellipsis", "notes"}, "Project ideas",
         QStringList{"Shopping list"}},
        {"an ellipsis row alone: the window title", notesPid, {"notes-ellipsis"}, "Project ideas",
         QStringList{"Project ideas"}},
        {"no selected list: the window title", notesPid, {"notes-unselected"}, "Groceries", QStringList{"Groceries"}},
        {"a title that is the application's name", notesPid, {"notes-unselected"}, "Notes", std::nullopt},
        {"older layout on a current system", notesPid, {"notes-legacy"}, "Notes", std::nullopt},
        {"the name after removing invisible characters", notesMarkedNamePid, {"marked-name"}, "Notes", std::nullopt},
        {"an application without a name", notesNoNamePid, {"no-name"}, "Notes", QStringList{"Notes"}},
        {"no window title", notesPid, {"notes-unselected"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(c.pid, c.windows, c.windowTitle);
        NotesInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expected);
        EXPECT_EQ(activity->details()->windowTitle(), c.windowTitle);
    }

    auto unsampled = activityFor(notesPid);
    unsampled->details()->setWindowTitle(QStringLiteral("Groceries"));
    NotesInfoExtractor::writeDetailsForActivity(*unsampled);
    EXPECT_EQ(unsampled->details()->pathComponents(), std::nullopt);
}

TEST_F(NotesExtractorTest, NotesBeforeVersion13LooksOneLevelDeeper)
{
    loadFixture(QStringLiteral("notes.json"));
    ProcessInfo::setOperatingSystemVersionForTesting({12, 6, 0});
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QStringList> expected;
    } cases[] = {
        {"older layout", {"notes-legacy"}, QStringList{"Old layout note"}},
        {"current layout, a window without children first", {"no-name", "notes"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(notesPid, c.windows, QStringLiteral("Notes"));
        NotesInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expected);
    }

    ProcessInfo::setOperatingSystemVersionForTesting({13, 0, 0});
    auto current = activityWith(notesPid, {QStringLiteral("notes")}, QStringLiteral("Notes"));
    NotesInfoExtractor::writeDetailsForActivity(*current);
    EXPECT_EQ(current->details()->pathComponents(), QStringList{QStringLiteral("Shopping list")});
}

TEST_F(NotesExtractorTest, NotesCellDescentIsBounded)
{
    const struct {
        const char* what;
        int depth;
        bool loop;
        std::optional<QStringList> expected;
    } cases[] = {
        {"no cell", 0, false, QStringList{"Deep note"}},
        {"a cell that lists its parent cell", 2, true, QStringList{"Deep note"}},
        {"a cell that lists itself", 1, true, QStringList{"Deep note"}},
        {"exactly the bound", 100, false, QStringList{"Deep note"}},
        {"deeper than the bound", 101, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeNestedCells(c.depth, c.loop);
        // The window title is the application's name: no fallback.
        auto activity = activityWith(notesPid, {QStringLiteral("window")}, QStringLiteral("Notes"));
        NotesInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expected);
    }
}

TEST_F(NotesExtractorTest, NotionWritesTheBreadcrumbOrFallsBackToTheDocumentPath)
{
    loadFixture(QStringLiteral("notion.json"));
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QString> windowTitle;
        std::optional<QString> documentPath;
        std::optional<QStringList> expectedComponents;
        std::optional<QString> expectedPath;
    } cases[] = {
        {"ancestors as links, the page as a button", {"notion-flat", "notion-page"}, "API design", std::nullopt,
         QStringList{"Engineering", "Specs", "", "API design"}, std::nullopt},
        {"no breadcrumb: the window title", {"notion-flat", "notion-native"}, "Roadmap", std::nullopt, std::nullopt,
         "Roadmap"},
        {"a document path already found", {"notion-flat"}, "Roadmap", "https://example.com/doc", std::nullopt,
         "https://example.com/doc"},
        {"no window title", {"notion-native"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"the web area's title stands in for a missing window title", {"notion-web-title"}, std::nullopt,
         std::nullopt, std::nullopt, "Meeting notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto activity = activityWith(notionPid, c.windows, c.windowTitle);
        activity->details()->setDocumentPath(c.documentPath);
        NotionInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->pathComponents(), c.expectedComponents);
        EXPECT_EQ(activity->details()->documentPath(), c.expectedPath) << describe(activity->details()->documentPath());
    }
}

TEST_F(NotesExtractorTest, NotionAsksForTheFullTreeOnlyWhenWindowsWereRead)
{
    loadFixture(QStringLiteral("notion.json"));
    enableAdvancedTracking();
    auto unsampled = activityFor(notionPid);
    unsampled->details()->setWindowTitle(QStringLiteral("Roadmap"));
    NotionInfoExtractor::writeDetailsForActivity(*unsampled);
    EXPECT_EQ(unsampled->details()->documentPath(), std::nullopt);
    EXPECT_TRUE(sideEffects().isEmpty());

    auto activity = activityWith(notionPid, {QStringLiteral("notion-page")}, QStringLiteral("API design"));
    NotionInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(sideEffects(), (QStringList{"notion.id voiceOverOnOffKey=true", "app:811 AXEnhancedUserInterface=1"}));
}
