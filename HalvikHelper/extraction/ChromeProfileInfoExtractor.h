#pragma once

#include "extraction/HVInfoExtractor.h"

// Chrome and Chromium: marks private windows as private activities and adds
// the browser profile's name to the window title, so that time in different
// profiles can be told apart.
class ChromeProfileInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("ChromeProfileInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);

    // The endings of private windows' titles.
    static QStringList privateWindowTitleSuffixes();
};
