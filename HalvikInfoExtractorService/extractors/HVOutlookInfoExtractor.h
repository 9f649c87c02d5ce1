#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include <QStringList>

// Outlook: the one current or selected item as account, folder chain, sender and title.
class HVOutlookInfoExtractor : public HVAppleScriptInfoExtractor {
public:
    static QString className() { return QStringLiteral("HVOutlookInfoExtractor"); }
    // The bundle identifiers it is registered for, in registration order.
    static QStringList bundleIdentifiers();
    // Registers the class for its identifiers (in the table's order).
    static void load();
    static void writeDetailsForActivity(HVActivity& activity);
};
