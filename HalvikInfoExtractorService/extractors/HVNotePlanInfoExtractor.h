#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include <QStringList>

// NotePlan: the selected note's title, as the window title.
class HVNotePlanInfoExtractor : public HVAppleScriptInfoExtractor {
public:
    static QString className() { return QStringLiteral("HVNotePlanInfoExtractor"); }
    // The bundle identifiers it is registered for, in registration order.
    static QStringList bundleIdentifiers();
    // Registers the class for its identifiers (in the table's order).
    static void load();
    static void writeDetailsForActivity(HVActivity& activity);
};
