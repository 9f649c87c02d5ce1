#pragma once

#include "foundation/Text.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The sampler's and the extractors' per-process values, in one place: the
// tuning keys of the helper's standard user defaults, the built-in lists
// with what the defaults add to them, the HelperPreferences switches of the
// general extractor and the compiled clean-up expressions. Each group is
// built once, on first use, and kept (a changed setting takes effect at the
// next start of the helper). Thread-safe; the snapshots are immutable.
class InfoExtractorSettings {
public:
    // The sampler's settings (helper's standard user defaults).
    struct Sampler {
        bool skipAllTracking = false;
        bool skipAccessibilityTracking = false;
        bool skipWindowTitleExtraction = false;
        bool doNotPreferTitleOfRegularWindow = false;
        bool skipTrackingPostprocessing = false;
        bool shouldRequestScreenCaptureAccess = false;
        double globalAccessibilityTimeout = defaultGlobalAccessibilityTimeout;

        QSet<QString> alwaysIgnoredApplicationBundleIdentifiers;
        QSet<QString> alwaysIgnoredApplicationExecutableNames;
        QSet<QString> noWindowTitleApplicationBundleIdentifiers;
        QSet<QString> noAccessibilityApplicationBundleIdentifiers;
        QSet<QString> noPathExtractionApplicationBundleIdentifiers;
    };
    static std::shared_ptr<const Sampler> sampler();

    // The general extractor's switches (HelperPreferences; unset counts as
    // true) and the web-application prefixes of the Chromium-based browsers.
    struct GeneralExtractor {
        bool preferTitleOfOnlyNonModalWindow = true;
        bool fallBackToDocumentPathOfOnlyNonModalWindow = true;
        bool fallBackToOnlyDocumentPathAmongAllWindows = true;
        QStringList chromiumWebAppBundleIdentifierPrefixes;
    };
    static std::shared_ptr<const GeneralExtractor> generalExtractor();

    // The title clean-up expressions, compiled once.
    struct TitleCleanup {
        // Removed from window and document titles, in this order.
        QList<Text::RegularExpression> titleExpressions;
        // Removed from the document titles of the mail clients.
        Text::RegularExpression mailSubjectCount;
    };
    static std::shared_ptr<const TitleCleanup> titleCleanup();

    // The one further bundle identifier of four extractors, read from the
    // standard defaults at the moment of the call (the registry reads them
    // once, when it is filled). Absent unless a string of non-zero length.
    struct RegistryExtras {
        std::optional<QString> firefox;
        std::optional<QString> safari;
        std::optional<QString> webAreaURL;
        std::optional<QString> webAreaTitle;
    };
    static RegistryExtras registryExtraBundleIdentifiers();

    // Forgets every snapshot; the next use reads the settings again.
    static void resetForTesting();

    static constexpr double defaultGlobalAccessibilityTimeout = 2.0;

    // Standard-defaults keys.
    static QString skipAllTrackingKey() { return QStringLiteral("HVInfoExtractor_skipAllTracking"); }
    static QString skipAccessibilityTrackingKey() { return QStringLiteral("HVInfoExtractor_skipAccessibilityTracking"); }
    static QString skipWindowTitleExtractionKey() { return QStringLiteral("HVInfoExtractor_skipWindowTitleExtraction"); }
    static QString doNotPreferTitleOfRegularWindowKey()
    {
        return QStringLiteral("HVInfoExtractor_doNotPreferTitleOfRegularWindow");
    }
    static QString skipTrackingPostprocessingKey() { return QStringLiteral("HVInfoExtractor_skipTrackingPostprocessing"); }
    static QString shouldRequestScreenCaptureAccessKey()
    {
        return QStringLiteral("HVInfoExtractor_shouldRequestScreenCaptureAccess");
    }
    static QString globalAccessibilityTimeoutKey() { return QStringLiteral("HVInfoExtractor_globalAccessibilityTimeout"); }
    static QString extraAlwaysIgnoredApplicationBundleIdentifiersKey()
    {
        return QStringLiteral("extraAlwaysIgnoredApplicationBundleIdentifiers");
    }
    static QString extraAlwaysIgnoredApplicationExecutableNamesKey()
    {
        return QStringLiteral("extraAlwaysIgnoredApplicationExecutableNames");
    }
    static QString extraNoWindowTitleApplicationBundleIdentifiersKey()
    {
        return QStringLiteral("extraNoWindowTitleApplicationBundleIdentifiers");
    }
    static QString extraNoAccessibilityApplicationBundleIdentifiersKey()
    {
        return QStringLiteral("extraNoAccessibilityApplicationBundleIdentifiers");
    }
    static QString extraNoPathExtractionApplicationBundleIdentifiersKey()
    {
        return QStringLiteral("HVInfoExtractor_extraNoPathExtractionApplicationBundleIdentifiers");
    }
    static QString extraBundleIdentifierFirefoxKey() { return QStringLiteral("HVInfoExtractor_extraBundleIdentifier_firefox"); }
    static QString extraBundleIdentifierSafariKey() { return QStringLiteral("HVInfoExtractor_extraBundleIdentifier_safari"); }
    static QString extraBundleIdentifierWebAreaURLKey()
    {
        return QStringLiteral("HVInfoExtractor_extraBundleIdentifier_webAreaURL");
    }
    static QString extraBundleIdentifierWebAreaTitleKey()
    {
        return QStringLiteral("HVInfoExtractor_extraBundleIdentifier_webAreaTitle");
    }

    // HelperPreferences keys of the general extractor.
    static QString preferTitleOfOnlyNonModalWindowKey()
    {
        return QStringLiteral("GeneralAccessibilityInfoExtractor_preferTitleOfOnlyNonModalWindow");
    }
    static QString fallBackToDocumentPathOfOnlyNonModalWindowKey()
    {
        return QStringLiteral("GeneralAccessibilityInfoExtractor_fallBackToDocumentPathOfOnlyNonModalWindow");
    }
    static QString fallBackToOnlyDocumentPathAmongAllWindowsKey()
    {
        return QStringLiteral("GeneralAccessibilityInfoExtractor_fallBackToOnlyDocumentPathAmongAllWindows");
    }

    // The built-in lists.
    static QStringList builtInAlwaysIgnoredApplicationBundleIdentifiers();
    static QStringList builtInAlwaysIgnoredApplicationExecutableNames();
    static QStringList builtInNoWindowTitleApplicationBundleIdentifiers();
    static QStringList builtInNoAccessibilityApplicationBundleIdentifiers();
};
