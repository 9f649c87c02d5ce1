#pragma once

#include "extraction/HVInfoExtractor.h"

// Slack: the window title (or, without one, the title of the first titled web
// area) split into its parts; the application's name, clocks and unread
// counters are dropped and the rest becomes the path components, last title
// part first. The window title is cleared when parts remain.
class SlackInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("SlackInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
