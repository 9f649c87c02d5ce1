#pragma once

#include "extraction/HVInfoExtractor.h"

// Firefox and the browsers built from it: a window title ending in a
// private-browsing marker makes the activity private; the page's address
// and title come from the web area, as for other web views.
class FirefoxInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("FirefoxInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
