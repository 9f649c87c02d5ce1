#include "extraction/HVInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HVHelper.h"
#include "accessibility/Accessibility.h"
#include "appkit/Screen.h"
#include "appkit/Workspace.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/CatalystInfoExtractor.h"
#include "extraction/ChromeProfileInfoExtractor.h"
#include "extraction/ApplicationInfoExtractors.h"
#include "extraction/GeneralAccessibilityInfoExtractor.h"
#include "extraction/InfoExtractorSettings.h"
#include "extraction/TextExtras.h"
#include "extraction/UIElementUtilities.h"
#include "extraction/WebAreaTitleInfoExtractor.h"
#include "extraction/WebAreaURLInfoExtractor.h"
#include "foundation/Scheduler.h"
#include "foundation/Text.h"
#include "windowserver/WindowList.h"

#include <QSizeF>

#include <algorithm>
#include <mutex>

namespace {

// The process-wide state: the registry, the statistics and the once-only
// messaging time-out. One lock; it is never held while another
// application's elements are read.
struct State {
    std::mutex mutex;
    // Held while the registry is filled, so that nobody sees it half done.
    std::mutex loadMutex;
    bool loaded = false;
    QHash<QString, HVInfoExtractorClass> registry;
    HVInfoExtractorStatistics statistics;
    bool messagingTimeoutSet = false;
};

State& state()
{
    static State instance;
    return instance;
}

template <typename Change>
void updateStatistics(Change change)
{
    std::lock_guard lock(state().mutex);
    change(state().statistics);
}

// The window list's own title prefix for the product's activity windows.
QString activityWindowPrefix() { return QStringLiteral("Activity window for"); }

bool sameSize(const QSizeF& a, const QSizeF& b) { return a.width() == b.width() && a.height() == b.height(); }

bool matchesAnyScreen(const QSizeF& size, const QList<QSizeF>& screenSizes)
{
    return std::any_of(screenSizes.begin(), screenSizes.end(),
                       [&](const QSizeF& screen) { return sameSize(size, screen); });
}

bool contains(const QSet<QString>& set, const std::optional<QString>& value) { return value && set.contains(*value); }

void setMessagingTimeoutOnce(double seconds)
{
    {
        std::lock_guard lock(state().mutex);
        if (state().messagingTimeoutSet) return;
        state().messagingTimeoutSet = true;
    }
    AXUIElementSetMessagingTimeout(AXUIElementCreateSystemWide(), float(seconds));
}

// A sheet counts as its window: its AXParent chain up to the first element
// that is not a sheet; null when the chain ends (or loops).
AXUIElement windowOfSheet(AXUIElement candidate)
{
    int steps = 0;
    while (AXUIElementExtensions::role(candidate) == nameText<NSAccessibilitySheetRole>()) {
        if (++steps > HVInfoExtractor::maximumSheetParentSteps) return {};
        candidate = asAXUIElement(UIElementUtilities::parentOfUIElement(candidate));
        if (!candidate) return {};
    }
    return candidate;
}

// Steps 5 to 8: the application element, its main and focused windows, their
// full-screen state, title and document, then the general extractor.
void readThroughAccessibility(HVActivity& activity, const QList<QSizeF>& screenSizes,
                              const InfoExtractorSettings::Sampler& settings)
{
    updateStatistics([](HVInfoExtractorStatistics& s) { s.hasEnteredAccessibilityBranchAtAll = true; });
    setMessagingTimeoutOnce(settings.globalAccessibilityTimeout);

    const AXUIElement application = AXUIElementCreateApplication(activity.applicationProcessIdentifier());
    if (!application) return;
    updateStatistics([](HVInfoExtractorStatistics& s) { s.hasSuccessfullyFetchedAccessibilityApplication = true; });

    const std::optional<QString>& bundleIdentifier = activity.applicationBundleIdentifier();
    QList<AXUIElement> candidates;
    for (const QString& attribute : {nameText<NSAccessibilityMainWindowAttribute>(),
                                     nameText<NSAccessibilityFocusedWindowAttribute>()}) {
        if (const AXUIElement window = asAXUIElement(UIElementUtilities::valueOfAttribute(attribute, application))) {
            candidates.append(window);
        }
    }

    QList<AXUIElement> taken;
    QSet<QString> takenIdentifiers;
    for (const AXUIElement& candidate : candidates) {
        const AXUIElement window = windowOfSheet(candidate);
        if (!window) continue;
        // Windows without an identifier (or with an empty one) are never
        // taken as duplicates.
        const auto identifier =
            UIElementUtilities::stringValueOfAttribute(nameText<NSAccessibilityIdentifierAttribute>(), window);
        // An empty identifier tells nothing apart, like a missing one.
        if (identifier && !identifier->isEmpty()) {
            if (takenIdentifiers.contains(*identifier)) continue;
            takenIdentifiers.insert(*identifier);
        }
        taken.append(window);
    }

    if (candidates.isEmpty()) {
        AXValue ignored;
        const AXError error =
            AXUIElementCopyAttributeValue(application, NSAccessibilityMainWindowAttribute, &ignored);
        updateStatistics([&](HVInfoExtractorStatistics& s) {
            s.lastApplicationWithoutWindow = bundleIdentifier;
            ++s.unsuccessfulWindowFetchesSinceLastSuccessful;
            if (error != AXError::success) s.lastWindowFetchError = AXErrorCode(error);
        });
    } else if (!(bundleIdentifier && Text::contains(*bundleIdentifier, QStringLiteral("Halvik")))) {
        const QDateTime now = Clock::shared().nowDateTime();
        updateStatistics([&](HVInfoExtractorStatistics& s) {
            s.hasSuccessfullyFetchedAccessibilityWindow = true;
            s.lastSuccessfulAccessibilityWindowFetch = now;
            s.unsuccessfulWindowFetchesSinceLastSuccessful = 0;
        });
    }
    activity.setAccessibilityWindows(taken);

    HVActivityDetails& details = *activity.details();
    const bool isFinder = bundleIdentifier == QStringLiteral("com.apple.finder");
    const bool readsDocument = !contains(settings.noPathExtractionApplicationBundleIdentifiers, bundleIdentifier);
    bool usedAccessibility = false;
    for (const AXUIElement& window : taken) {
        if (!activity.isFullscreen()) {
            const auto fullScreen =
                UIElementUtilities::valueOfAttribute(AccessibilityNames::fullScreenAttribute(), window).toBoolean();
            activity.setIsFullscreen(fullScreen.value_or(false));
        }
        if (!activity.isFullscreen() && !isFinder
            && matchesAnyScreen(UIElementUtilities::sizeOfUIElement(window), screenSizes)) {
            activity.setIsFullscreen(true);
        }
        if (!details.windowTitle()) {
            if (const auto title =
                    UIElementUtilities::stringValueOfAttribute(nameText<NSAccessibilityTitleAttribute>(), window)) {
                details.setWindowTitle(*title);
                usedAccessibility = true;
            }
        }
        if (!details.documentPath() && readsDocument) {
            if (const auto document =
                    UIElementUtilities::stringValueOfAttribute(nameText<NSAccessibilityDocumentAttribute>(), window)) {
                details.setDocumentPath(*document);
                usedAccessibility = true;
            }
        }
    }
    if (usedAccessibility) {
        updateStatistics([](HVInfoExtractorStatistics& s) { s.hasSuccessfullyUsedAccessibility = true; });
    }

    GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(activity);
}

// Step 9: the window server's list, when no title was found.
void readWindowList(HVActivity& activity, const QList<QSizeF>& screenSizes,
                    const InfoExtractorSettings::Sampler& settings)
{
    if (settings.shouldRequestScreenCaptureAccess && !CGPreflightScreenCaptureAccess()) {
        CGRequestScreenCaptureAccess();
    }
    HVActivityDetails& details = *activity.details();
    if (details.windowTitle() || settings.skipWindowTitleExtraction) return;

    QList<WindowListEntry> kept;
    for (const WindowListEntry& entry :
         CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                    kCGNullWindowID)) {
        if (entry.ownerPID != activity.applicationProcessIdentifier()) continue;
        if (entry.sharingState == int(kCGWindowSharingNone)) continue;
        if (entry.name && Text::hasPrefix(*entry.name, activityWindowPrefix())) continue;
        kept.append(entry);
    }

    if (!settings.doNotPreferTitleOfRegularWindow) {
        for (const WindowListEntry& entry : kept) {
            if (entry.layer == 0 && entry.name && !entry.name->isEmpty()) {
                details.setWindowTitle(*entry.name);
                break;
            }
        }
    }
    for (const WindowListEntry& entry : kept) {
        if (entry.name && !entry.name->isEmpty() && !details.windowTitle()) details.setWindowTitle(*entry.name);
        if (entry.bounds && matchesAnyScreen(entry.bounds->size(), screenSizes)) activity.setIsFullscreen(true);
    }
}

}  // namespace

void HVInfoExtractor::load()
{
    std::lock_guard loadLock(state().loadMutex);
    {
        std::lock_guard lock(state().mutex);
        if (state().loaded) return;
    }
    registerInfoExtractors();
    std::lock_guard lock(state().mutex);
    state().loaded = true;
}

void HVInfoExtractor::registerInfoExtractors()
{
    const InfoExtractorSettings::RegistryExtras extras = InfoExtractorSettings::registryExtraBundleIdentifiers();
    const auto add = [](const HVInfoExtractorClass& extractorClass, const QStringList& identifiers) {
        for (const QString& identifier : identifiers) addApplicationInfoExtractor(extractorClass, identifier);
    };
    const auto extra = [](const HVInfoExtractorClass& extractorClass, const std::optional<QString>& identifier) {
        if (identifier) addApplicationInfoExtractor(extractorClass, *identifier);
    };

    add(HVInfoExtractorClass::of<FinalCutInfoExtractor>(),
        {QStringLiteral("com.apple.FinalCut"), QStringLiteral("com.apple.FinalCutTrial"),
         QStringLiteral("com.apple.FinalCutPro"), QStringLiteral("com.apple.FinalCutPro10")});
    add(HVInfoExtractorClass::of<FirefoxInfoExtractor>(),
        {QStringLiteral("org.mozilla.firefox"), QStringLiteral("org.mozilla.firefoxdeveloperedition"),
         QStringLiteral("org.mozilla.nightly"), QStringLiteral("org.mozilla.librewolf"),
         QStringLiteral("app.zen-browser.zen")});
    extra(HVInfoExtractorClass::of<FirefoxInfoExtractor>(), extras.firefox);
    add(HVInfoExtractorClass::of<SafariInfoExtractor>(),
        {QStringLiteral("com.apple.Safari"), QStringLiteral("com.apple.SafariTechnologyPreview")});
    extra(HVInfoExtractorClass::of<SafariInfoExtractor>(), extras.safari);
    add(HVInfoExtractorClass::of<WebAreaURLInfoExtractor>(),
        {QStringLiteral("company.thebrowser.dia"), QStringLiteral("org.getstation.DesktopApp"),
         QStringLiteral("com.stack-beta.io"), QStringLiteral("com.shift.browser")});
    extra(HVInfoExtractorClass::of<WebAreaURLInfoExtractor>(), extras.webAreaURL);
    add(HVInfoExtractorClass::of<MailWritingInfoExtractor>(), {QStringLiteral("com.apple.mail")});
    add(HVInfoExtractorClass::of<NotesInfoExtractor>(), {QStringLiteral("com.apple.Notes")});
    add(HVInfoExtractorClass::of<SlackInfoExtractor>(), {QStringLiteral("com.tinyspeck.slackmacgap")});
    add(HVInfoExtractorClass::of<DiscordInfoExtractor>(), {QStringLiteral("com.hnc.Discord")});
    add(HVInfoExtractorClass::of<AmazonChimeInfoExtractor>(), {QStringLiteral("com.amazon.Amazon-Chime")});
    add(HVInfoExtractorClass::of<WhatsAppInfoExtractor>(),
        {QStringLiteral("WhatsApp"), QStringLiteral("desktop.WhatsApp"), QStringLiteral("net.whatsapp.WhatsApp")});
    add(HVInfoExtractorClass::of<SignalInfoExtractor>(), {QStringLiteral("org.whispersystems.signal-desktop")});
    add(HVInfoExtractorClass::of<NotionInfoExtractor>(), {QStringLiteral("notion.id")});
    add(HVInfoExtractorClass::of<MicrosoftTeamsInfoExtractor>(),
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("com.microsoft.teams2")});
    add(HVInfoExtractorClass::of<NewOutlookInfoExtractor>(), {QStringLiteral("com.microsoft.Outlook")});
    add(HVInfoExtractorClass::of<GitHubDesktopInfoExtractor>(), {QStringLiteral("com.github.GitHubClient")});
    add(HVInfoExtractorClass::of<SparkInfoExtractor>(),
        {QStringLiteral("com.readdle.SparkDesktop"), QStringLiteral("com.readdle.SparkDesktop.appstore")});
    add(HVInfoExtractorClass::of<ChatGPTInfoExtractor>(), {QStringLiteral("com.openai.chat")});
    add(HVInfoExtractorClass::of<MimestreamInfoExtractor>(), {QStringLiteral("com.mimestream.Mimestream")});
    add(HVInfoExtractorClass::of<WebAreaTitleInfoExtractor>(),
        {QStringLiteral("com.canva.CanvaDesktop"), QStringLiteral("com.superhuman.electron"),
         QStringLiteral("io.productive"), QStringLiteral("com.anthropic.claudefordesktop")});
    extra(HVInfoExtractorClass::of<WebAreaTitleInfoExtractor>(), extras.webAreaTitle);
    add(HVInfoExtractorClass::of<ChromeProfileInfoExtractor>(),
        {QStringLiteral("com.google.Chrome"), QStringLiteral("com.google.Chrome.canary"),
         QStringLiteral("com.google.Chrome.beta"), QStringLiteral("com.google.Chrome.dev"),
         QStringLiteral("org.chromium.Chromium")});
    QStringList adobe;
    for (int version = 10; version <= 29; ++version) adobe.append(QStringLiteral("com.adobe.PremierePro.%1").arg(version));
    adobe.append(QStringLiteral("com.adobe.AfterEffects"));
    add(HVInfoExtractorClass::of<AdobeProjectPathInfoExtractor>(), adobe);
}

void HVInfoExtractor::addApplicationInfoExtractor(const HVInfoExtractorClass& extractorClass,
                                                  const QString& bundleIdentifier)
{
    if (!extractorClass.isValid() || bundleIdentifier.isEmpty()) return;
    std::lock_guard lock(state().mutex);
    state().registry.insert(bundleIdentifier, extractorClass);
}

std::optional<HVInfoExtractorClass> HVInfoExtractor::infoExtractorForBundleIdentifier(const QString& bundleIdentifier)
{
    load();
    std::lock_guard lock(state().mutex);
    const auto found = state().registry.constFind(bundleIdentifier);
    if (found == state().registry.constEnd()) return std::nullopt;
    return *found;
}

QHash<QString, HVInfoExtractorClass> HVInfoExtractor::extractorRegistry()
{
    load();
    std::lock_guard lock(state().mutex);
    return state().registry;
}

std::shared_ptr<HVActivity> HVInfoExtractor::currentActivity()
{
    const auto settings = InfoExtractorSettings::sampler();
    if (settings->skipAllTracking) return nullptr;

    std::shared_ptr<RunningApplication> application = Workspace::sharedWorkspace().frontmostApplication();
    if (!application) return nullptr;
    auto activity = HVActivity::initWithRunningApplication(application, HVActivityDetails::create());
    const std::optional<QString>& bundleIdentifier = activity->applicationBundleIdentifier();
    const std::optional<QUrl>& executableURL = activity->applicationExecutableURL();

    const bool ignored =
        contains(settings->alwaysIgnoredApplicationBundleIdentifiers, bundleIdentifier)
        || (executableURL
            && settings->alwaysIgnoredApplicationExecutableNames.contains(
                TextExtras::lastPathComponent(executableURL->path())));
    if (ignored) {
        updateStatistics([&](HVInfoExtractorStatistics& s) {
            ++s.numberOfTimesWeHaveSeenAlwaysIgnoredApplications;
            s.lastAlwaysIgnoredApplication = bundleIdentifier;
        });
        return nullptr;
    }

    const bool readsWindows = !settings->skipAccessibilityTracking
                              && !contains(settings->noWindowTitleApplicationBundleIdentifiers, bundleIdentifier);
    if (readsWindows) {
        QList<QSizeF> screenSizes;
        for (const Screen& screen : Screen::screens()) screenSizes.append(screen.frame().size());

        const bool windowListOnly =
            !HVHelper::accessibilityAvailable()
            || contains(settings->noAccessibilityApplicationBundleIdentifiers, bundleIdentifier)
            || (executableURL
                && Text::contains(executableURL->toString(QUrl::FullyEncoded), QStringLiteral("Gephi")))
            || (bundleIdentifier && Text::hasPrefix(*bundleIdentifier, QStringLiteral("com.brave.Browser.app.")));
        if (!windowListOnly) readThroughAccessibility(*activity, screenSizes, *settings);
        readWindowList(*activity, screenSizes, *settings);
    }

    if (!settings->skipTrackingPostprocessing) cleanUpTitles(*activity);
    return activity;
}

void HVInfoExtractor::callInfoExtractorForActivity(HVActivity& activity)
{
    const std::optional<QString>& bundleIdentifier = activity.applicationBundleIdentifier();
    if (!bundleIdentifier) return;
    const HVInfoExtractorClass extractorClass = infoExtractorForBundleIdentifier(*bundleIdentifier)
                                                    .value_or(HVInfoExtractorClass::of<CatalystInfoExtractor>());
    extractorClass.writeDetailsForActivity(activity);
}

void HVInfoExtractor::cleanUpTitles(HVActivity& activity)
{
    const auto cleanup = InfoExtractorSettings::titleCleanup();
    HVActivityDetails& details = *activity.details();
    for (const Text::RegularExpression& expression : cleanup->titleExpressions) {
        if (const auto title = details.windowTitle()) details.setWindowTitle(Text::replacing(*title, expression, {}));
        if (const auto title = details.documentTitle()) {
            details.setDocumentTitle(Text::replacing(*title, expression, {}));
        }
    }
    if (const auto title = details.windowTitle()) {
        QString cleaned = Text::replacingOccurrences(*title, QStringLiteral("\u200E"), {});
        cleaned = Text::replacingOccurrences(cleaned, QStringLiteral("\u200F"), {});
        details.setWindowTitle(cleaned);
    }
    const auto& bundleIdentifier = activity.applicationBundleIdentifier();
    const bool isMailClient = bundleIdentifier == QStringLiteral("com.apple.mail")
                              || bundleIdentifier == QStringLiteral("com.freron.MailMate");
    if (isMailClient) {
        if (const auto title = details.documentTitle()) {
            details.setDocumentTitle(Text::replacing(*title, cleanup->mailSubjectCount, {}));
        }
    }
}

QSet<QString> HVInfoExtractor::noAccessibilityApplicationBundleIdentifiers()
{
    return InfoExtractorSettings::sampler()->noAccessibilityApplicationBundleIdentifiers;
}

QSet<QString> HVInfoExtractor::noPathExtractionApplicationBundleIdentifiers()
{
    return InfoExtractorSettings::sampler()->noPathExtractionApplicationBundleIdentifiers;
}

HVInfoExtractorStatistics HVInfoExtractor::statistics()
{
    std::lock_guard lock(state().mutex);
    return state().statistics;
}

qint64 HVInfoExtractor::numberOfTimesWeHaveSeenAlwaysIgnoredApplications()
{
    return statistics().numberOfTimesWeHaveSeenAlwaysIgnoredApplications;
}
std::optional<QString> HVInfoExtractor::lastAlwaysIgnoredApplication()
{
    return statistics().lastAlwaysIgnoredApplication;
}
bool HVInfoExtractor::hasEnteredAccessibilityBranchAtAll() { return statistics().hasEnteredAccessibilityBranchAtAll; }
bool HVInfoExtractor::hasSuccessfullyFetchedAccessibilityApplication()
{
    return statistics().hasSuccessfullyFetchedAccessibilityApplication;
}
bool HVInfoExtractor::hasSuccessfullyFetchedAccessibilityWindow()
{
    return statistics().hasSuccessfullyFetchedAccessibilityWindow;
}
std::optional<QDateTime> HVInfoExtractor::lastSuccessfulAccessibilityWindowFetch()
{
    return statistics().lastSuccessfulAccessibilityWindowFetch;
}
qint64 HVInfoExtractor::unsuccessfulWindowFetchesSinceLastSuccessful()
{
    return statistics().unsuccessfulWindowFetchesSinceLastSuccessful;
}
std::optional<QString> HVInfoExtractor::lastApplicationWithoutWindow()
{
    return statistics().lastApplicationWithoutWindow;
}
int HVInfoExtractor::lastWindowFetchError() { return statistics().lastWindowFetchError; }
bool HVInfoExtractor::hasSuccessfullyUsedAccessibility() { return statistics().hasSuccessfullyUsedAccessibility; }

void HVInfoExtractor::resetForTesting()
{
    std::lock_guard loadLock(state().loadMutex);
    {
        std::lock_guard lock(state().mutex);
        state().loaded = false;
        state().registry.clear();
        state().statistics = HVInfoExtractorStatistics();
        state().messagingTimeoutSet = false;
    }
    InfoExtractorSettings::resetForTesting();
}
