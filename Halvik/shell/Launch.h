#pragma once

// The main application's start: its command line, the one-instance rule,
// the database, and how database errors reach the user.

#include <QString>
#include <QStringList>

#include <memory>

class DatabaseWrapper;

namespace Launch {

// Database errors are shown as alerts (modal, on the main thread).
void presentDatabaseErrorsAsAlerts();

// Loads the fonts the first window draws with (the font configuration, the
// application font's faces and their first glyphs) on a background thread,
// so that it happens while the main thread opens the database: the first
// text measured or painted on the main thread finds them loaded instead of
// waiting for them. Call once the application object exists, before its
// run loop; the loop's end waits for the work.
void loadFontsInBackground();

// Opens the database at `path` (empty: its default place) and makes it the
// shared one. When it cannot be opened, an alert names the file and the
// error, the file is left as it is, and the answer is null: the application
// runs without data.
std::shared_ptr<DatabaseWrapper> openDatabaseOrAlert(const QString& path = QString());

// The program's options, taken out of the arguments; what is left are the
// URLs and files to open.
struct CommandLine {
    bool installDesktopEntry = false;
    QString screenshotsDirectory;  // "--screenshots DIR"
    QStringList inputs;
    QString error;  // an option without its value
};
CommandLine parseCommandLine(const QStringList& arguments);

}  // namespace Launch
