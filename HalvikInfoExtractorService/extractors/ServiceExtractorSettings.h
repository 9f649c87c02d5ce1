#pragma once

#include "foundation/Text.h"

#include <QString>

#include <memory>
#include <optional>

// The Apple-Event extractors' per-process values, in one place: the tuning
// switches of the service's standard user defaults (nothing writes them) and
// the title expressions, each read or compiled once on first use, so a
// changed setting takes effect at the next start of the service. The one
// exception is the Airmail switch, read on every request. Thread-safe.
class ServiceExtractorSettings {
public:
    ServiceExtractorSettings() = delete;

    // "HVChromeInfoExtractor_extraBundleIdentifier": one more Chromium
    // browser; nothing when unset or empty.
    static std::optional<QString> chromeExtraBundleIdentifier();
    // "HVChromeInfoExtractor_shouldSkipTitleSanitization"; false when unset.
    static bool chromeShouldSkipTitleSanitization();
    // "HVOfficeInfoExtractor.enabled"; false when unset.
    static bool officeInfoExtractorEnabled();
    // "HVAirmailInfoExtractor_deleteSelectedMessageObjects"; false when
    // unset. Read live.
    static bool airmailDeleteSelectedMessageObjects();

    // The Chromium title expressions: the memory-usage notice and the
    // trailing sound icon. Null when an expression does not compile.
    static std::shared_ptr<const Text::RegularExpression> chromeMemoryNoticeExpression();
    static std::shared_ptr<const Text::RegularExpression> chromeSoundIconExpression();
    // Mail's mailbox titles: a name followed by two counts, and a name
    // followed by a parenthesised count. Null when they do not compile.
    static std::shared_ptr<const Text::RegularExpression> mailTwoCountsExpression();
    static std::shared_ptr<const Text::RegularExpression> mailParenthesisedCountExpression();

    // Forgets everything read or compiled so far.
    static void resetForTesting();

    static QString chromeExtraBundleIdentifierKey() { return QStringLiteral("HVChromeInfoExtractor_extraBundleIdentifier"); }
    static QString chromeShouldSkipTitleSanitizationKey()
    {
        return QStringLiteral("HVChromeInfoExtractor_shouldSkipTitleSanitization");
    }
    static QString officeInfoExtractorEnabledKey() { return QStringLiteral("HVOfficeInfoExtractor.enabled"); }
    static QString airmailDeleteSelectedMessageObjectsKey()
    {
        return QStringLiteral("HVAirmailInfoExtractor_deleteSelectedMessageObjects");
    }
};
