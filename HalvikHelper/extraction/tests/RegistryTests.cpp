#include "InfoExtractorTestSupport.h"

#include "extraction/AccessibilityNames.h"
#include "extraction/CatalystInfoExtractor.h"

namespace {

// Marks the details so a test sees which extractor ran.
class MarkingInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("MarkingInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity)
    {
        activity.details()->setDocumentTitle(QStringLiteral("marked"));
    }
};

std::optional<QString> classFor(const QString& bundleIdentifier)
{
    const auto found = HVInfoExtractor::infoExtractorForBundleIdentifier(bundleIdentifier);
    return found ? std::optional<QString>(found->name) : std::nullopt;
}

}  // namespace

class RegistryTest : public InfoExtractorTest {};

TEST_F(RegistryTest, EveryClassServesItsIdentifiers)
{
    HVInfoExtractor::load();
    const struct {
        const char* bundleIdentifier;
        const char* className;  // nullptr: none registered
    } cases[] = {
        {"com.apple.FinalCut", "FinalCutInfoExtractor"},
        {"com.apple.FinalCutPro10", "FinalCutInfoExtractor"},
        {"org.mozilla.firefox", "FirefoxInfoExtractor"},
        {"app.zen-browser.zen", "FirefoxInfoExtractor"},
        {"com.apple.Safari", "SafariInfoExtractor"},
        {"com.apple.SafariTechnologyPreview", "SafariInfoExtractor"},
        {"company.thebrowser.dia", "WebAreaURLInfoExtractor"},
        {"com.shift.browser", "WebAreaURLInfoExtractor"},
        {"com.apple.mail", "MailWritingInfoExtractor"},
        {"com.apple.Notes", "NotesInfoExtractor"},
        {"com.tinyspeck.slackmacgap", "SlackInfoExtractor"},
        {"com.hnc.Discord", "DiscordInfoExtractor"},
        {"com.amazon.Amazon-Chime", "AmazonChimeInfoExtractor"},
        {"WhatsApp", "WhatsAppInfoExtractor"},
        {"net.whatsapp.WhatsApp", "WhatsAppInfoExtractor"},
        {"org.whispersystems.signal-desktop", "SignalInfoExtractor"},
        {"notion.id", "NotionInfoExtractor"},
        {"com.microsoft.teams2", "MicrosoftTeamsInfoExtractor"},
        {"com.microsoft.Outlook", "NewOutlookInfoExtractor"},
        {"com.github.GitHubClient", "GitHubDesktopInfoExtractor"},
        {"com.readdle.SparkDesktop.appstore", "SparkInfoExtractor"},
        {"com.openai.chat", "ChatGPTInfoExtractor"},
        {"com.mimestream.Mimestream", "MimestreamInfoExtractor"},
        {"com.canva.CanvaDesktop", "WebAreaTitleInfoExtractor"},
        {"com.anthropic.claudefordesktop", "WebAreaTitleInfoExtractor"},
        {"com.google.Chrome", "ChromeProfileInfoExtractor"},
        {"org.chromium.Chromium", "ChromeProfileInfoExtractor"},
        {"com.adobe.PremierePro.10", "AdobeProjectPathInfoExtractor"},
        {"com.adobe.PremierePro.29", "AdobeProjectPathInfoExtractor"},
        {"com.adobe.AfterEffects", "AdobeProjectPathInfoExtractor"},
        {"com.adobe.PremierePro.9", nullptr},
        {"com.adobe.PremierePro.30", nullptr},
        {"com.apple.safari", nullptr},  // case-sensitive
        {"com.example.Editor", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleIdentifier);
        const auto expected = c.className ? std::optional<QString>(QString::fromLatin1(c.className)) : std::nullopt;
        EXPECT_EQ(classFor(QString::fromLatin1(c.bundleIdentifier)), expected);
    }
    EXPECT_EQ(HVInfoExtractor::extractorRegistry().size(), 63);
}

TEST_F(RegistryTest, ExtraIdentifiersAreRegisteredInTableOrder)
{
    // Firefox's extra identifier loses to the later Chrome registration;
    // the web-area title extractor's replaces Safari's.
    setDefault(InfoExtractorSettings::extraBundleIdentifierFirefoxKey(), QStringLiteral("com.google.Chrome"));
    setDefault(InfoExtractorSettings::extraBundleIdentifierWebAreaTitleKey(), QStringLiteral("com.apple.Safari"));
    setDefault(InfoExtractorSettings::extraBundleIdentifierWebAreaURLKey(), QStringLiteral("com.example.Wrapped"));
    setDefault(InfoExtractorSettings::extraBundleIdentifierSafariKey(), QString(""));
    HVInfoExtractor::load();
    EXPECT_EQ(classFor(QStringLiteral("com.google.Chrome")), QStringLiteral("ChromeProfileInfoExtractor"));
    EXPECT_EQ(classFor(QStringLiteral("com.apple.Safari")), QStringLiteral("WebAreaTitleInfoExtractor"));
    EXPECT_EQ(classFor(QStringLiteral("com.example.Wrapped")), QStringLiteral("WebAreaURLInfoExtractor"));
    EXPECT_FALSE(classFor(QString("")));
    EXPECT_EQ(HVInfoExtractor::extractorRegistry().size(), 64);
}

TEST_F(RegistryTest, ExtraIdentifiersOfAnotherTypeAreSkipped)
{
    setDefault(InfoExtractorSettings::extraBundleIdentifierFirefoxKey(), 42);
    setDefault(InfoExtractorSettings::extraBundleIdentifierSafariKey(), QStringList{QStringLiteral("com.example.A")});
    HVInfoExtractor::load();
    EXPECT_EQ(HVInfoExtractor::extractorRegistry().size(), 63);
}

TEST_F(RegistryTest, RegistrationsReplaceAndRejectNothingness)
{
    HVInfoExtractor::load();
    HVInfoExtractor::addApplicationInfoExtractor<MarkingInfoExtractor>(QStringLiteral("com.apple.Notes"));
    EXPECT_EQ(classFor(QStringLiteral("com.apple.Notes")), QStringLiteral("MarkingInfoExtractor"));

    HVInfoExtractor::addApplicationInfoExtractor<MarkingInfoExtractor>(QString());
    HVInfoExtractor::addApplicationInfoExtractor(HVInfoExtractorClass{QStringLiteral("NotAnExtractor"), nullptr},
                                                 QStringLiteral("com.example.Editor"));
    EXPECT_FALSE(classFor(QStringLiteral("com.example.Editor")));
    EXPECT_EQ(HVInfoExtractor::extractorRegistry().size(), 63);

    // Loading again changes nothing.
    HVInfoExtractor::load();
    EXPECT_EQ(classFor(QStringLiteral("com.apple.Notes")), QStringLiteral("MarkingInfoExtractor"));
}

// The registered extractor runs; the default one for every other
// application; none for an application without a bundle identifier.
class CallInfoExtractorTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        emptyDesktop();
    }

    // An iPad application's window: titled with the application's name,
    // with its screen's heading three groups deep.
    std::shared_ptr<HVActivity> catalystActivity(pid_t pid, const QString& bundleIdentifier)
    {
        SimulatedApplication application;
        application.pid = pid;
        application.bundleIdentifier = bundleIdentifier;
        application.name = QStringLiteral("Podcasts");
        desktop->addApplication(application);
        SimulatedTreeBuilder builder(*desktop, pid);
        const AXUIElement window = builder.window(QString(), QStringLiteral("Podcasts"));
        AXUIElement group = builder.child(window, NSAccessibilityGroupRole);
        builder.attribute(group, NSAccessibilitySubroleAttribute, AXValue::fromString(QStringLiteral("iOSContentGroup")));
        group = builder.child(builder.child(group, NSAccessibilityGroupRole), NSAccessibilityGroupRole);
        const AXUIElement heading = builder.child(group, AccessibilityNames::headingRole());
        builder.attribute(heading, NSAccessibilityDescriptionAttribute, AXValue::fromString(QStringLiteral("Up Next")));

        auto activity = activityFor(pid);
        activity->details()->setWindowTitle(QStringLiteral("Podcasts"));
        activity->setAccessibilityWindows(QList<AXUIElement>{window});
        return activity;
    }
};

TEST_F(CallInfoExtractorTest, RegisteredDefaultOrNone)
{
    HVInfoExtractor::load();
    HVInfoExtractor::addApplicationInfoExtractor<MarkingInfoExtractor>(QStringLiteral("com.example.Marked"));

    const auto registered = catalystActivity(401, QStringLiteral("com.example.Marked"));
    HVInfoExtractor::callInfoExtractorForActivity(*registered);
    EXPECT_EQ(registered->details()->documentTitle(), QStringLiteral("marked"));
    EXPECT_EQ(registered->details()->windowTitle(), QStringLiteral("Podcasts"));

    const auto unregistered = catalystActivity(402, QStringLiteral("com.example.Podcasts"));
    HVInfoExtractor::callInfoExtractorForActivity(*unregistered);
    EXPECT_EQ(unregistered->details()->windowTitle(), QStringLiteral("Up Next"));
    EXPECT_FALSE(unregistered->details()->documentTitle());

    const auto anonymous = catalystActivity(403, QString());
    ASSERT_FALSE(anonymous->applicationBundleIdentifier());
    HVInfoExtractor::callInfoExtractorForActivity(*anonymous);
    EXPECT_EQ(anonymous->details()->windowTitle(), QStringLiteral("Podcasts"));
}

TEST_F(CallInfoExtractorTest, TheRegistryFillsItselfOnFirstUse)
{
    // The web-area URL extractor finds no page here; the default one would
    // have retitled the window.
    const auto activity = catalystActivity(404, QStringLiteral("com.shift.browser"));
    HVInfoExtractor::callInfoExtractorForActivity(*activity);
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Podcasts"));
    EXPECT_EQ(HVInfoExtractor::extractorRegistry().size(), 63);
}
