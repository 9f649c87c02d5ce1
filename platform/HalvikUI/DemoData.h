#pragma once

// The demo profile: a believable fortnight of recorded work for looking at
// the views (the screenshot mode) and for trying the program out.
//
// Fourteen days of working hours of app activities on this device, projects
// with rules and sub-projects, filters, time entries and a running timer,
// all drawn from a fixed seed relative to the installed clock's "now", so
// the same clock gives the same profile.

#include "HalvikDatabase/HalvikDatabase.h"

#include <QString>
#include <QtGlobal>

struct DemoDataOptions {
    // Working days before today, today's morning included as well.
    int days = 14;
    quint32 seed = 20260312;
};

namespace DemoData {

// The instant the demo profile's clock starts at (seconds since 1970):
// Thursday 12 March 2026, 15:20 local time.
double fixedClockStart();

// Fills an empty database (no activities, no projects) in one write without
// undo; answers false, writing nothing, when it already holds data. Throws
// DatabaseError.
bool generateIfEmpty(PotentiallyMutableDatabase& db, const DemoDataOptions& options = {});

// A few demo calendars (.ics files, one per calendar: work with a daily
// stand-up, personal, public holidays, team events with a canceled one) in
// `folder`, around the fixed clock's day.
void writeDemoCalendars(const QString& folder);

}  // namespace DemoData
