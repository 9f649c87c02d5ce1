#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include <QStringList>

// Spark: the window title and the selected message's title, as path components.
class HVSparkInfoExtractor : public HVAppleScriptInfoExtractor {
public:
    static QString className() { return QStringLiteral("HVSparkInfoExtractor"); }
    // The bundle identifiers it is registered for, in registration order.
    static QStringList bundleIdentifiers();
    // Registers the class for its identifiers (in the table's order).
    static void load();
    static void writeDetailsForActivity(HVActivity& activity);
};
