#include "HalvikDatabase/ApplicationList.h"

#include "foundation/Bundle.h"
#include "foundation/Text.h"

namespace {

// Built once, on first use (thread-safe initialisation of these constants).
struct Lists {
    QStringList webBrowsing;
    QSet<QString> chromeBased;
    Lists()
    {
        chromeBased = {QStringLiteral("com.google.Chrome"),        QStringLiteral("com.google.Chrome.beta"),
                       QStringLiteral("com.google.Chrome.dev"),    QStringLiteral("com.google.Chrome.canary"),
                       QStringLiteral("org.chromium.Chromium"),    QStringLiteral("com.brave.Browser"),
                       QStringLiteral("com.brave.Browser.beta"),   QStringLiteral("com.brave.Browser.nightly"),
                       QStringLiteral("com.microsoft.edgemac"),    QStringLiteral("com.microsoft.edgemac.Beta"),
                       QStringLiteral("com.microsoft.edgemac.Dev"), QStringLiteral("com.microsoft.edgemac.Canary"),
                       QStringLiteral("com.vivaldi.Vivaldi"),      QStringLiteral("com.operasoftware.Opera"),
                       QStringLiteral("com.operasoftware.OperaGX"), QStringLiteral("company.thebrowser.Browser"),
                       QStringLiteral("com.naver.Whale"),          QStringLiteral("ru.yandex.desktop.yandex-browser")};
        webBrowsing = {QStringLiteral("com.apple.Safari"), QStringLiteral("com.apple.SafariTechnologyPreview"),
                       QStringLiteral("org.mozilla.firefox"), QStringLiteral("org.mozilla.firefoxdeveloperedition"),
                       QStringLiteral("org.mozilla.nightly")};
        QStringList chrome(chromeBased.begin(), chromeBased.end());
        chrome.sort();
        webBrowsing += chrome;
    }
};

const Lists& lists()
{
    static const Lists value;
    return value;
}

}  // namespace

namespace ApplicationList {

const QStringList& webBrowsing()
{
    return lists().webBrowsing;
}

const QSet<QString>& chromeBasedBrowserBundleIDs()
{
    return lists().chromeBased;
}

}  // namespace ApplicationList

QString removingInvisibleControlCharacters(const QString& text)
{
    return Text::removingInvisibleControlCharacters(text);
}

std::optional<QString> localizedName(const Bundle& bundle)
{
    const QString name = bundle.localizedName();
    if (name.isEmpty()) return std::nullopt;
    return name;
}
