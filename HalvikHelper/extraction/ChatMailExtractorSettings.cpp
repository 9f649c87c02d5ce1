#include "extraction/ChatMailExtractorSettings.h"

#include "foundation/Localization.h"

#include <QtGlobal>

#include <mutex>

namespace {

struct Snapshot {
    std::mutex mutex;
    std::shared_ptr<const ChatMailExtractorSettings::Expressions> expressions;
};

Snapshot& snapshot()
{
    static Snapshot instance;
    return instance;
}

std::shared_ptr<const ChatMailExtractorSettings::Expressions> makeExpressions()
{
    using Settings = ChatMailExtractorSettings;
    auto e = std::make_shared<Settings::Expressions>();
    // A pattern that does not compile stays an invalid expression, which
    // never matches.
    e->slackAppPart = Text::RegularExpression(Settings::slackAppPartPattern());
    e->slackClockPart = Text::RegularExpression(Settings::slackClockPartPattern());
    e->slackCounterPart = Text::RegularExpression(Settings::slackCounterPartPattern());
    e->slackMarker = Text::RegularExpression(Settings::slackMarkerPattern());
    e->slackTrailingCount = Text::RegularExpression(Settings::slackTrailingCountPattern());
    e->teamsChatTitle = Text::RegularExpression(Settings::teamsChatTitlePattern());
    if (!e->teamsChatTitle.isValid())
        qFatal("The Teams chat title expression does not compile: %s", qPrintable(e->teamsChatTitle.errorString()));
    // A translation that does not compile never matches: the row then names
    // no subject and no sender, and the other sources are used.
    e->outlookSubjectAndSender = Text::RegularExpression(Localization::localizedString(
        Settings::outlookSubjectAndSenderKey(), Settings::outlookSubjectAndSenderComment()));
    return e;
}

}  // namespace

std::shared_ptr<const ChatMailExtractorSettings::Expressions> ChatMailExtractorSettings::expressions()
{
    Snapshot& s = snapshot();
    std::lock_guard lock(s.mutex);
    if (!s.expressions) s.expressions = makeExpressions();
    return s.expressions;
}

void ChatMailExtractorSettings::resetForTesting()
{
    Snapshot& s = snapshot();
    std::lock_guard lock(s.mutex);
    s.expressions.reset();
}
