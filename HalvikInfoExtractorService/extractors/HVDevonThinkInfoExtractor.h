#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include <QStringList>

// DEVONthink: the current database, the content record's location folders and its name, as path components.
class HVDevonThinkInfoExtractor : public HVAppleScriptInfoExtractor {
public:
    static QString className() { return QStringLiteral("HVDevonThinkInfoExtractor"); }
    // The bundle identifiers it is registered for, in registration order.
    static QStringList bundleIdentifiers();
    // Registers the class for its identifiers (in the table's order).
    static void load();
    static void writeDetailsForActivity(HVActivity& activity);
};
