#pragma once

#include "extraction/HVInfoExtractor.h"

// The default extractor, for every application without one of its own: the
// windows of iPad and iPhone applications are often titled with the
// application's name only; their visible screen's heading becomes the
// window title instead.
class CatalystInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("CatalystInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
