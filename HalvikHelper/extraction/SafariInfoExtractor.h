#pragma once

#include "extraction/HVInfoExtractor.h"

// Safari: marks private windows as private activity (by the texts Safari
// shows for them in the user's languages, and by the address field's texts),
// moves a profile name from the front of the window title to its end, and
// reads the page address from the toolbar's address field.
class SafariInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("SafariInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
