#pragma once

#include "foundation/Text.h"

#include <memory>

// The chat, mail and note extractors' per-process values, in one place: the
// compiled expressions of the chat window titles and the localised
// subject-and-sender expression of the new Outlook client. Built once, on
// first use, thread-safely; the snapshot is immutable afterwards.
class ChatMailExtractorSettings {
public:
    struct Expressions {
        // Slack: the application's own name, also with a bracketed suffix.
        Text::RegularExpression slackAppPart;
        // Slack: a clock or timer reading.
        Text::RegularExpression slackClockPart;
        // Slack: an unread counter.
        Text::RegularExpression slackCounterPart;
        // Slack: a marker character and a blank before the name (group 2).
        Text::RegularExpression slackMarker;
        // Slack: a trailing count part.
        Text::RegularExpression slackTrailingCount;
        // Teams: a name (group 1) followed by a parenthesised context (group 2).
        Text::RegularExpression teamsChatTitle;
        // Outlook: the subject (group 1) and the sender (group 2) in a
        // message row's description, in the user's language.
        Text::RegularExpression outlookSubjectAndSender;
    };
    static std::shared_ptr<const Expressions> expressions();

    // Forgets the snapshot; the next use compiles again (with the
    // translations in force then).
    static void resetForTesting();

    // The most elements one walk along another application's elements
    // follows (parent rows, nested cells); a walk also ends when an element
    // comes round again. Independent of the search-depth setting, which may
    // be 0 or negative.
    static constexpr int maximumElementWalk = 100;

    // The patterns, as compiled.
    static QString slackAppPartPattern() { return QStringLiteral("^Slack(?:\\s+\\[[^\\]]+\\])?$"); }
    static QString slackClockPartPattern() { return QStringLiteral("^\\d?\\d?:?\\d\\d:\\d\\d$"); }
    static QString slackCounterPartPattern() { return QStringLiteral("^\\d{1,3} \\w+"); }
    static QString slackMarkerPattern() { return QStringLiteral("^(!|\\*|\\^) (.*)$"); }
    static QString slackTrailingCountPattern() { return QStringLiteral("^\\d+ .+$"); }
    static QString teamsChatTitlePattern() { return QStringLiteral("^(.+) \\((.+)\\)$"); }
    // The English text of the localised Outlook expression.
    static const char* outlookSubjectAndSenderKey() { return "Subject: (.+), Sender: ([^,]+),"; }
    static const char* outlookSubjectAndSenderComment()
    {
        return "Outlook Message Row: Regular expression matched against the description of a message in the "
               "message list; group 1 is the subject, group 2 the sender. Replace the labels Subject and Sender "
               "by those the mail client shows in this language.";
    }
};
