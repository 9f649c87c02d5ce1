#include "extraction/InfoExtractorSettings.h"

#include "HalvikDatabase/ApplicationList.h"

#include "HalvikLegacy/HelperPreferences.h"
#include "foundation/UserDefaults.h"

#include <mutex>

namespace {

struct Snapshots {
    std::mutex mutex;
    std::shared_ptr<const InfoExtractorSettings::Sampler> sampler;
    std::shared_ptr<const InfoExtractorSettings::GeneralExtractor> generalExtractor;
    std::shared_ptr<const InfoExtractorSettings::TitleCleanup> titleCleanup;
};

Snapshots& snapshots()
{
    static Snapshots instance;
    return instance;
}

bool boolSetting(const UserDefaults& defaults, const QString& key)
{
    return defaults.boolForKey(key).value_or(false);
}

std::optional<QString> nonEmptyString(const UserDefaults& defaults, const QString& key)
{
    const auto value = defaults.stringForKey(key);
    if (!value || value->isEmpty()) return std::nullopt;
    return value;
}

// The built-in list plus the strings of the defaults' array (nothing is
// added when the key holds anything but an array of strings).
QSet<QString> extendedList(const QStringList& builtIn, const UserDefaults& defaults, const QString& key)
{
    QSet<QString> result(builtIn.begin(), builtIn.end());
    if (const auto extra = defaults.stringArrayForKey(key)) {
        for (const QString& value : *extra) result.insert(value);
    }
    return result;
}

std::shared_ptr<const InfoExtractorSettings::Sampler> makeSampler()
{
    const UserDefaults& defaults = UserDefaults::standard();
    auto s = std::make_shared<InfoExtractorSettings::Sampler>();
    s->skipAllTracking = boolSetting(defaults, InfoExtractorSettings::skipAllTrackingKey());
    s->skipAccessibilityTracking = boolSetting(defaults, InfoExtractorSettings::skipAccessibilityTrackingKey());
    s->skipWindowTitleExtraction = boolSetting(defaults, InfoExtractorSettings::skipWindowTitleExtractionKey());
    s->doNotPreferTitleOfRegularWindow =
        boolSetting(defaults, InfoExtractorSettings::doNotPreferTitleOfRegularWindowKey());
    s->skipTrackingPostprocessing = boolSetting(defaults, InfoExtractorSettings::skipTrackingPostprocessingKey());
    s->shouldRequestScreenCaptureAccess =
        boolSetting(defaults, InfoExtractorSettings::shouldRequestScreenCaptureAccessKey());
    s->globalAccessibilityTimeout = defaults.doubleForKey(InfoExtractorSettings::globalAccessibilityTimeoutKey())
                                        .value_or(InfoExtractorSettings::defaultGlobalAccessibilityTimeout);

    s->alwaysIgnoredApplicationBundleIdentifiers =
        extendedList(InfoExtractorSettings::builtInAlwaysIgnoredApplicationBundleIdentifiers(), defaults,
                     InfoExtractorSettings::extraAlwaysIgnoredApplicationBundleIdentifiersKey());
    s->alwaysIgnoredApplicationExecutableNames =
        extendedList(InfoExtractorSettings::builtInAlwaysIgnoredApplicationExecutableNames(), defaults,
                     InfoExtractorSettings::extraAlwaysIgnoredApplicationExecutableNamesKey());
    s->noWindowTitleApplicationBundleIdentifiers =
        extendedList(InfoExtractorSettings::builtInNoWindowTitleApplicationBundleIdentifiers(), defaults,
                     InfoExtractorSettings::extraNoWindowTitleApplicationBundleIdentifiersKey());
    // An array here replaces the built-in list (an empty array empties it).
    if (const auto replacement =
            defaults.stringArrayForKey(InfoExtractorSettings::extraNoAccessibilityApplicationBundleIdentifiersKey())) {
        s->noAccessibilityApplicationBundleIdentifiers = QSet<QString>(replacement->begin(), replacement->end());
    } else {
        const QStringList builtIn = InfoExtractorSettings::builtInNoAccessibilityApplicationBundleIdentifiers();
        s->noAccessibilityApplicationBundleIdentifiers = QSet<QString>(builtIn.begin(), builtIn.end());
    }
    s->noPathExtractionApplicationBundleIdentifiers =
        extendedList({}, defaults, InfoExtractorSettings::extraNoPathExtractionApplicationBundleIdentifiersKey());
    return s;
}

std::shared_ptr<const InfoExtractorSettings::GeneralExtractor> makeGeneralExtractor()
{
    const HelperPreferences& preferences = HelperPreferences::sharedInstance();
    auto g = std::make_shared<InfoExtractorSettings::GeneralExtractor>();
    g->preferTitleOfOnlyNonModalWindow =
        preferences.getBool(InfoExtractorSettings::preferTitleOfOnlyNonModalWindowKey()).value_or(true);
    g->fallBackToDocumentPathOfOnlyNonModalWindow =
        preferences.getBool(InfoExtractorSettings::fallBackToDocumentPathOfOnlyNonModalWindowKey()).value_or(true);
    g->fallBackToOnlyDocumentPathAmongAllWindows =
        preferences.getBool(InfoExtractorSettings::fallBackToOnlyDocumentPathAmongAllWindowsKey()).value_or(true);
    for (const QString& browser : ApplicationList::chromeBasedBrowserBundleIDs()) {
        // The web applications of Brave browsers are told apart by the
        // sampler's own rule.
        if (Text::contains(browser, QStringLiteral("brave"))) continue;
        g->chromiumWebAppBundleIdentifierPrefixes.append(browser + QLatin1String(".app."));
    }
    return g;
}

std::shared_ptr<const InfoExtractorSettings::TitleCleanup> makeTitleCleanup()
{
    auto t = std::make_shared<InfoExtractorSettings::TitleCleanup>();
    // The dash class holds the hyphen-minus, U+2013 and U+2014.
    t->titleExpressions = {
        Text::RegularExpression(QStringLiteral("\\*$")),
        Text::RegularExpression(QStringLiteral("\\s?[-\u2013\u2014]\\s?Edited$")),
        Text::RegularExpression(QStringLiteral("^Edited\\s?[-\u2013\u2014]\\s?")),
    };
    t->mailSubjectCount = Text::RegularExpression(QStringLiteral("\\s?\\(\\d[^()]+\\)$"));
    return t;
}

template <typename T, typename Make>
std::shared_ptr<const T> cached(std::shared_ptr<const T>& slot, Make make)
{
    std::lock_guard lock(snapshots().mutex);
    if (!slot) slot = make();
    return slot;
}

}  // namespace

std::shared_ptr<const InfoExtractorSettings::Sampler> InfoExtractorSettings::sampler()
{
    return cached(snapshots().sampler, makeSampler);
}

std::shared_ptr<const InfoExtractorSettings::GeneralExtractor> InfoExtractorSettings::generalExtractor()
{
    return cached(snapshots().generalExtractor, makeGeneralExtractor);
}

std::shared_ptr<const InfoExtractorSettings::TitleCleanup> InfoExtractorSettings::titleCleanup()
{
    return cached(snapshots().titleCleanup, makeTitleCleanup);
}

InfoExtractorSettings::RegistryExtras InfoExtractorSettings::registryExtraBundleIdentifiers()
{
    const UserDefaults& defaults = UserDefaults::standard();
    RegistryExtras extras;
    extras.firefox = nonEmptyString(defaults, extraBundleIdentifierFirefoxKey());
    extras.safari = nonEmptyString(defaults, extraBundleIdentifierSafariKey());
    extras.webAreaURL = nonEmptyString(defaults, extraBundleIdentifierWebAreaURLKey());
    extras.webAreaTitle = nonEmptyString(defaults, extraBundleIdentifierWebAreaTitleKey());
    return extras;
}

void InfoExtractorSettings::resetForTesting()
{
    std::lock_guard lock(snapshots().mutex);
    snapshots().sampler.reset();
    snapshots().generalExtractor.reset();
    snapshots().titleCleanup.reset();
}

QStringList InfoExtractorSettings::builtInAlwaysIgnoredApplicationBundleIdentifiers()
{
    // Both spellings of the security agent are listed: comparisons are
    // case-sensitive.
    return {
        QStringLiteral("com.apple.loginwindow"),
        QStringLiteral("com.apple.securityagent"),
        QStringLiteral("com.apple.UnmountAssistantAgent"),
        QStringLiteral("com.apple.UserNotificationCenter"),
        QStringLiteral("com.apple.systemuiserver"),
        QStringLiteral("com.apple.ScreenSaver.Engine"),
        QStringLiteral("com.apple.coreservices.uiagent"),
        QStringLiteral("com.apple.WebKit.PluginHost"),
        QStringLiteral("com.apple.AutomatorRunner"),
        QStringLiteral("com.apple.frameworks.diskimages.uiagent"),
        QStringLiteral("com.apple.iCal.helper"),
        QStringLiteral("com.apple.dock"),
        QStringLiteral("com.apple.dashboard.client"),
        QStringLiteral("com.apple.dock.syncclient"),
        QStringLiteral("com.apple.dashboard.installer"),
        QStringLiteral("com.apple.dashboard.widgetadvisory"),
        QStringLiteral("com.apple.FontRegistryUIAgent"),
        QStringLiteral("com.apple.eap8021x.eaptlstrust"),
        QStringLiteral("com.apple.NetAuthAgent"),
        QStringLiteral("com.apple.airport.helper"),
        QStringLiteral("com.apple.FollowUpUI"),
        QStringLiteral("com.apple.SecurityAgent"),
        QStringLiteral("com.apple.locationmenu"),
    };
}

QStringList InfoExtractorSettings::builtInAlwaysIgnoredApplicationExecutableNames()
{
    return {QStringLiteral("ccc_helper")};
}

QStringList InfoExtractorSettings::builtInNoWindowTitleApplicationBundleIdentifiers()
{
    // The helper itself, in both editions.
    return {
        QStringLiteral("info.kestrova.HalvikHelper"),
        QStringLiteral("info.kestrova.Halvik-marlune.HalvikHelper"),
        QStringLiteral("com.blizzard.Starcraft"),
    };
}

QStringList InfoExtractorSettings::builtInNoAccessibilityApplicationBundleIdentifiers()
{
    return {
        QStringLiteral("com.mathworks.matlab"),
        QStringLiteral("org.rstudio.RStudio"),
        QStringLiteral("org.datavyu"),
        QStringLiteral("com.serato.seratodj"),
        QStringLiteral("com.moleskine.journey"),
        QStringLiteral("com.codeux.apps.textual"),
        QStringLiteral("org.gephi"),
        QStringLiteral("com.aquafold.datastudio.DataStudio"),
    };
}
