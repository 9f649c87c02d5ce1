#pragma once

#include "extraction/HVInfoExtractor.h"

// Final Cut Pro: the selected rows of the browser's outlines (library,
// event, project, ...) with the rows that disclose them, outermost first, as
// path components.
class FinalCutInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("FinalCutInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
