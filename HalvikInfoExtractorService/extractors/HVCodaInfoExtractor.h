#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include <QStringList>

// Coda: the file path of the front document's current editor.
class HVCodaInfoExtractor : public HVAppleScriptInfoExtractor {
public:
    static QString className() { return QStringLiteral("HVCodaInfoExtractor"); }
    // The bundle identifiers it is registered for, in registration order.
    static QStringList bundleIdentifiers();
    // Registers the class for its identifiers (in the table's order).
    static void load();
    static void writeDetailsForActivity(HVActivity& activity);
};
