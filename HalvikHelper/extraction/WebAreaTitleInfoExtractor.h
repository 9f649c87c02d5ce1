#pragma once

#include "extraction/HVInfoExtractor.h"

// Applications that wrap a web site: the page's title, without the
// application's name at its end, becomes the window title.
class WebAreaTitleInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("WebAreaTitleInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
