#include "extractors/HVChromeInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "extractors/ServiceExtractorSettings.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

namespace {

const QString kEnDashSeparator = QStringLiteral(" \u2013 ");

bool isArc(const QString& bundleIdentifier)
{
    return bundleIdentifier == QLatin1String("company.thebrowser.Browser")
        || bundleIdentifier == QLatin1String("company.thebrowser.browser");
}

// Removes every occurrence of each text, in order, and stores the result.
void removeAll(HVActivity& activity, const QStringList& texts)
{
    QString title = windowTitle(activity);
    for (const QString& text : texts) title = Text::replacingOccurrences(title, text, QString());
    setWindowTitle(activity, title);
}

QStringList statusSuffixes(bool brave)
{
    const QString dash = brave ? QStringLiteral(" \u2013 ") : QStringLiteral(" - ");
    return {dash + QStringLiteral("Camera and microphone recording"), dash + QStringLiteral("Camera or microphone recording"),
            dash + QStringLiteral("Audio playing"), dash + QStringLiteral("Desktop content shared")};
}

}  // namespace

QStringList HVChromeInfoExtractor::bundleIdentifiers()
{
    QStringList identifiers = {
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.google.Chrome.canary"),
        QStringLiteral("com.google.Chrome.beta"),
        QStringLiteral("com.google.Chrome.dev"),
        QStringLiteral("org.chromium.Chromium"),
        QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("ru.yandex.desktop.yandex-browser"),
        QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.ghostbrowser.gb1"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("com.microsoft.edgemac.Beta"),
        QStringLiteral("com.microsoft.edgemac.Dev"),
        QStringLiteral("com.bookry.wavebox"),
        QStringLiteral("com.gener8.Browser"),
        QStringLiteral("com.pushplaylabs.sidekick"),
        QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("company.thebrowser.browser"),
        QStringLiteral("de.iridiumbrowser"),
        QStringLiteral("com.naver.Whale"),
    };
    if (const auto extra = ServiceExtractorSettings::chromeExtraBundleIdentifier()) identifiers << *extra;
    return identifiers;
}

void HVChromeInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVChromeInfoExtractor>(identifier);
}

void HVChromeInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    const QString bundle = activity.applicationBundleIdentifier().value_or(QString());
    const bool brave = Text::contains(bundle, QStringLiteral("brave"));

    // Private by title (never cleared here).
    {
        const QString title = windowTitle(activity);
        if (Text::hasSuffix(title, QStringLiteral(" (Incognito)")) || Text::hasSuffix(title, QStringLiteral(" (anonym)"))
            || (brave
                && (Text::hasSuffix(title, QStringLiteral(" - Brave (Private)"))
                    || Text::hasSuffix(title, QStringLiteral(" - Brave (Privat)")))))
            details.setIsPrivateActivity(true);
    }

    // Browser names.
    {
        const QString title = windowTitle(activity);
        if (Text::contains(title, QStringLiteral(" - Google Chrome")))
            removeAll(activity, {QStringLiteral(" - Google Chrome Beta"), QStringLiteral(" - Google Chrome Dev"),
                                 QStringLiteral(" - Google Chrome Canary"), QStringLiteral(" - Google Chrome")});
        else if (Text::contains(title, QStringLiteral(" - Chromium")))
            removeAll(activity, {QStringLiteral(" - Chromium Beta"), QStringLiteral(" - Chromium Dev"),
                                 QStringLiteral(" - Chromium Canary"), QStringLiteral(" - Chromium")});
        else if (brave)
            removeAll(activity, {QStringLiteral(" - Brave")});
    }

    // Status suffixes and the memory notice.
    removeAll(activity, statusSuffixes(brave));
    if (const auto memoryNotice = ServiceExtractorSettings::chromeMemoryNoticeExpression(); memoryNotice && details.windowTitle())
        setWindowTitle(activity, Text::replacing(*details.windowTitle(), *memoryNotice, QString()));

    const auto target = runningTarget(activity);
    if (!target) return;

    const bool arc = isArc(bundle);
    const auto window = reference((arc ? target->elements("WiND") : target->elements("cwin")).at(1).get());
    if (!window) return;  // no window, or no permission
    details.setAutomationConsentState(AutomationConsentState::granted);

    if (text(window->property("mode").get()) == QStringLiteral("incognito")) details.setIsPrivateActivity(true);

    const AEReference tab = window->property("acTa");

    if (windowTitle(activity) == QLatin1String("Item-0")) details.setWindowTitle(std::nullopt);

    // The title rebuilt from the tab's name, keeping what followed the
    // page title (a profile name). Never for Brave.
    if (!ServiceExtractorSettings::chromeShouldSkipTitleSanitization() && !brave) {
        if (const auto tabName = nonEmptyText(tab.property("pnam").get())) {
            QString name = *tabName;
            if (const auto soundIcon = ServiceExtractorSettings::chromeSoundIconExpression())
                name = Text::replacing(name, *soundIcon, QString());
            QStringList parts;
            if (const auto title = details.windowTitle())
                parts = Text::componentsSeparatedBy(
                    Text::replacingOccurrences(*title, QStringLiteral(" - "), kEnDashSeparator), kEnDashSeparator);
            setWindowTitle(activity, parts.size() < 2 ? name : name + kEnDashSeparator + parts.last());
        }
    }

    // The address.
    if (const auto url = text(tab.property("URL ").get())) {
        const QString title = windowTitle(activity);
        if (Text::hasPrefix(*url, QStringLiteral("chrome-devtools://")) && !title.isEmpty()
            && Text::contains(title, QStringLiteral("http"))) {
            details.setDocumentPath(title.mid(Text::rangeOf(title, QStringLiteral("http")).location));
            return;
        }
        if (Text::hasPrefix(*url, QStringLiteral("chrome-extension://")) && !title.isEmpty()) return;
        details.setDocumentPath(*url);
    }

    // Arc's space.
    if (arc && !details.isPrivateActivity()) {
        const auto space = nonEmptyText(window->property("acSp").property("pnam").get());
        const QString title = windowTitle(activity);
        if (space && !Text::hasSuffix(title, *space))
            setWindowTitle(activity, title.isEmpty() ? *space : title + kEnDashSeparator + *space);
    }
}
