#pragma once

#include "extraction/HVInfoExtractor.h"

// Discord: the window title's parts without the application's name, last
// title part first; the window title is cleared when parts remain.
class DiscordInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("DiscordInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
