#pragma once

// Identifiers of projects or filters on a pasteboard: a JSON object with the
// identity of the database they belong to and the identifiers, written
// under one type per kind beside our source marker.
//
//     {"database": "<identity>", "ids": [12, 40]}
//
// Reading is strict: a pasteboard not marked ours, another database's ids,
// malformed JSON, a value that is not a positive integer, or more than
// `maximumCount` ids all read as none.
//
// Main thread only (pasteboards are).

#include "appkit/Pasteboard.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class Database;

struct PasteboardIDWrapper {
    // The most identifiers one pasteboard carries.
    static constexpr int maximumCount = 10000;

    static PasteboardType projectIDsType();
    static PasteboardType filterIDsType();

    // A text naming this database file (the same for every handle of it).
    static QString databaseIdentity(const Database& db);

    // Writes the ids under `type` and marks the pasteboard ours; answers
    // false (writing nothing) for no ids or more than maximumCount.
    static bool write(Pasteboard& pasteboard, const PasteboardType& type, const Database& db,
                      const std::vector<qint64>& ids);
    // The ids under `type`, in pasteboard order; empty when anything is off.
    static std::vector<qint64> read(const Pasteboard& pasteboard, const PasteboardType& type, const Database& db);
};
