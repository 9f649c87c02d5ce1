#pragma once

#include "extraction/HVInfoExtractor.h"

// Amazon Chime: the first non-empty static text of the window's split view
// (the meeting or conversation) as the one path component.
class AmazonChimeInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("AmazonChimeInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
