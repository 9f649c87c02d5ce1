#pragma once

#include "extraction/HVInfoExtractor.h"

// Microsoft Teams: the window title's parts without the application's name
// and "Chat"; a chat titled "Name (Context)" gives [Context, Name]. The window
// title is kept.
class MicrosoftTeamsInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("MicrosoftTeamsInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
