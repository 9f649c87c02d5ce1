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
