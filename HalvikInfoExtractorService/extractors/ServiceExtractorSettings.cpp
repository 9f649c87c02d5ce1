#include "extractors/ServiceExtractorSettings.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

#include <mutex>

namespace {

using Expression = std::shared_ptr<const Text::RegularExpression>;

struct Values {
    std::mutex mutex;
    std::optional<std::optional<QString>> chromeExtraBundleIdentifier;
    std::optional<bool> chromeShouldSkipTitleSanitization;
    std::optional<bool> officeInfoExtractorEnabled;
    std::optional<Expression> chromeMemoryNotice;
    std::optional<Expression> chromeSoundIcon;
    std::optional<Expression> mailTwoCounts;
    std::optional<Expression> mailParenthesisedCount;
};

Values& values()
{
    static Values instance;  // the module's one set of per-process values
    return instance;
}

Expression compile(const QString& pattern)
{
    auto expression = Text::RegularExpression::make(pattern);
    if (!expression) {
        Log::Logger(QStringLiteral("info.kestrova.HalvikInfoExtractorService"), QStringLiteral("extractors"))
            .error(QStringLiteral("title expression does not compile: %1").arg(pattern));
        return nullptr;
    }
    return std::make_shared<const Text::RegularExpression>(std::move(*expression));
}

Expression once(std::optional<Expression>& slot, const QString& pattern)
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!slot) slot = compile(pattern);
    return *slot;
}

bool boolOnce(std::optional<bool>& slot, const QString& key)
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!slot) slot = UserDefaults::standard().boolForKey(key).value_or(false);
    return *slot;
}

}  // namespace

std::optional<QString> ServiceExtractorSettings::chromeExtraBundleIdentifier()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!v.chromeExtraBundleIdentifier) {
        std::optional<QString> identifier = UserDefaults::standard().stringForKey(chromeExtraBundleIdentifierKey());
        if (identifier && identifier->isEmpty()) identifier.reset();
        v.chromeExtraBundleIdentifier = identifier;
    }
    return *v.chromeExtraBundleIdentifier;
}

bool ServiceExtractorSettings::chromeShouldSkipTitleSanitization()
{
    return boolOnce(values().chromeShouldSkipTitleSanitization, chromeShouldSkipTitleSanitizationKey());
}

bool ServiceExtractorSettings::officeInfoExtractorEnabled()
{
    return boolOnce(values().officeInfoExtractorEnabled, officeInfoExtractorEnabledKey());
}

bool ServiceExtractorSettings::airmailDeleteSelectedMessageObjects()
{
    return UserDefaults::standard().boolForKey(airmailDeleteSelectedMessageObjectsKey()).value_or(false);
}

Expression ServiceExtractorSettings::chromeMemoryNoticeExpression()
{
    // Each bracket holds a hyphen-minus and an en dash.
    return once(values().chromeMemoryNotice,
                QStringLiteral(" [-\u2013] High memory usage [-\u2013] \\d+(\\.\\d+)?\\s(MB|GB)"));
}

Expression ServiceExtractorSettings::chromeSoundIconExpression()
{
    return once(values().chromeSoundIcon, QStringLiteral(" \U0001F50A$"));
}

Expression ServiceExtractorSettings::mailTwoCountsExpression()
{
    return once(values().mailTwoCounts,
                QStringLiteral("^(.+) \u2013 [\\,\\.\\d]+ [^\u2013]+, [\\,\\.\\d]+ [^\u2013]+$"));
}

Expression ServiceExtractorSettings::mailParenthesisedCountExpression()
{
    return once(values().mailParenthesisedCount, QStringLiteral("^(.+) \\([\\,\\.\\d]+ [\\w\\s]+\\)$"));
}

void ServiceExtractorSettings::resetForTesting()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    v.chromeExtraBundleIdentifier.reset();
    v.chromeShouldSkipTitleSanitization.reset();
    v.officeInfoExtractorEnabled.reset();
    v.chromeMemoryNotice.reset();
    v.chromeSoundIcon.reset();
    v.mailTwoCounts.reset();
    v.mailParenthesisedCount.reset();
}
