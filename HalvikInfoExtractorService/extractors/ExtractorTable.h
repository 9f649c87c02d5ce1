#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include <QList>
#include <QStringList>

// The service's Apple-Event extractors in load order. Each row registers its
// class for its bundle identifiers; a later row wins when two rows name the
// same identifier (an extra Chromium identifier equal to Mail's is Mail's).
struct AppleScriptInfoExtractorRow {
    HVAppleScriptInfoExtractorClass extractorClass;
    // Registers the class for its identifiers (reads the load-time settings).
    void (*load)() = nullptr;
};
QList<AppleScriptInfoExtractorRow> appleScriptInfoExtractorTable();

// Registers every extractor with HVAppleScriptInfoExtractorRegistry, row by
// row in table order, and names the get-paths extractor as the one for
// applications that opt in.
void registerAppleScriptInfoExtractors();
