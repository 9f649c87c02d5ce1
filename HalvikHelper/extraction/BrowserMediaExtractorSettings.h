#pragma once

#include "foundation/Text.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The browser and media extractors' per-process values, in one place:
// Safari's private-window texts (from Safari's own localised strings for the
// user's preferred languages), Firefox's extra private-browsing ending and
// the project-path expressions of the Adobe applications. Each group is built
// once, on first use, thread-safely, and kept; a changed setting takes
// effect at the next start of the helper.
class BrowserMediaExtractorSettings {
public:
    struct Safari {
        // Lowercased, non-empty, each text once; order carries no meaning.
        QStringList privateWindowLabels;
        // privateWindowLabels followed by "priv".
        QStringList privateAddressFieldMarkers;
    };
    static std::shared_ptr<const Safari> safari();

    // HelperPreferences "FirefoxInfoExtractor_extraPrivateBrowsingSuffix";
    // absent when unset or empty (an empty ending would match every title).
    // Read on the first call and kept.
    static std::optional<QString> firefoxExtraPrivateBrowsingSuffix();

    struct AdobeExpressions {
        // Group 1: the project path, from the first "/" to the last
        // ".prproj" or ".aep".
        Text::RegularExpression projectPath;
        Text::RegularExpression afterEffectsTitlePrefix;
        Text::RegularExpression premiereTitlePrefix;
    };
    static std::shared_ptr<const AdobeExpressions> adobeExpressions();

    // Forgets every value read once; the next use reads again.
    static void resetForTesting();

    // The most elements one walk along another application's elements
    // follows (disclosing rows, nested row texts); a walk also ends when an
    // element comes round again. Independent of the search-depth setting,
    // which may be 0 or negative.
    static constexpr int maximumElementWalk = 100;

    // Safari's localised strings: <folder>/<language code>.lproj/Localizable.strings.
    // The folder is the helper's standard-defaults string under this key,
    // else the system's Safari resources.
    static QString safariLocalizedStringsFolderKey()
    {
        return QStringLiteral("SafariInfoExtractor_localizedStringsFolder");
    }
    static QString defaultSafariLocalizedStringsFolder()
    {
        return QStringLiteral("/System/Library/PrivateFrameworks/Safari.framework/Versions/A/Resources/");
    }
    // The keys whose texts name a private window, in lookup order.
    static QStringList safariPrivateWindowKeys();
    // The language codes of the preferred languages: the part before the
    // first "-" or "_", each once, in order; codes that are not plain
    // letters and digits are left out (they name a file path).
    static QStringList languageCodes(const QStringList& preferredLanguages);

    static QString firefoxExtraPrivateBrowsingSuffixKey()
    {
        return QStringLiteral("FirefoxInfoExtractor_extraPrivateBrowsingSuffix");
    }

    static QString projectPathPattern() { return QStringLiteral("(/.+(\\.prproj|\\.aep))"); }
    static QString afterEffectsTitlePrefixPattern() { return QStringLiteral("^Adobe After Effects \\d+ - "); }
    static QString premiereTitlePrefixPattern() { return QStringLiteral("^Adobe Premiere Pro \\d+ - "); }
};
