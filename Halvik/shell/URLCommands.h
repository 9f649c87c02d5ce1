#pragma once

// "halvik2" URLs: the router every URL goes through (a scripting command
// and the delegate's 'GURL' handler both end here), the pending date range
// the main window starts on, and the project-selection link of scripts.

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class ViewController;

// The calendar unit and offset the main window starts on when its window
// loads. Written only by the time-recap and Screen Time routes; never
// cleared. Main thread.
struct PendingMainWindowDateRange {
    quint64 unit = 16;
    qint64 offset = 0;
    friend bool operator==(const PendingMainWindowDateRange&, const PendingMainWindowDateRange&) = default;
};
std::optional<PendingMainWindowDateRange> pendingMainWindowDateRange();
void resetPendingMainWindowDateRangeForTesting();

class GetURLCommand {
public:
    // The scripting command's direct parameter: text goes to handleGetURL,
    // anything else is ignored.
    static void performDefaultImplementation(const QVariant& directParameter);

    // Routes one URL text (main thread). Routes, in order: the outside
    // handler, the time recap, Screen Time, editing a time entry, selecting
    // projects, a preference pane, the onboarding, the sign-in form.
    static void handleGetURL(const QString& urlText);

    // Shows and centres the preferences window and makes the first pane
    // with this identifier current (its toolbar item selected). Answers
    // the pane, or null when the window holds none (the window stays on
    // its current pane).
    static ViewController* showPreferencePane(const QString& paneIdentifier);

    // The pane identifier a URL pane name stands for; none for an unknown
    // name (exact, case-sensitive).
    static std::optional<QString> paneIdentifierForURLName(const QString& name);
    static QString paneIdentifier(const QString& suffix);

    // The recap's query: the first "unit" item (16, 8192, 8 or 4; anything
    // else: the notification unit) and the first "offset" item (a signed
    // decimal within ±100 000 days, ±10 000 weeks, ±1 000 months or ±100
    // years of the unit; anything else: -1).
    static PendingMainWindowDateRange recapRange(const QList<QPair<QString, QString>>& queryItems);
};

// halvik2://selectProjects/<id or name>/...: selects those projects in the
// main window's project list (their parents expanded), or its element of
// all activities when none exists. Answers true for a selectProjects URL
// (host compared case-insensitively), false for any other. While the list
// has not loaded, one retry is kept pending, every 0.1 s, for the newest
// such URL.
bool handleSelectProjectsURL(const QString& urlText);
bool hasPendingSelectProjectsRetryForTesting();
void resetSelectProjectsRetryForTesting();

// Makes the scripting properties (ApplicationScripting) answer from the
// open main window's project list.
void installCurrentSelectionProvider();
