#pragma once

// The "--screenshots DIR" mode: renders every registered screenshot into
// DIR/<name>.png (and DIR/<name>-dark.png in the dark palette for the
// entries that ask for it) from a demo profile, and fails on an image that
// is missing, empty or of one colour.
//
// The demo profile is always a new temporary one (HALVIK_HOME is pointed
// at it for the run), so the mode never writes into a real profile; its
// clock starts at a fixed instant and its data comes from a fixed seed.

#include <QString>
#include <QStringList>

namespace ScreenshotMode {

// Every module's screenshots, registered in a fixed order.
void registerAllScreenshots();

struct Result {
    QStringList written;   // the files written
    QStringList failures;  // "name: problem", one per failed entry
};

// Renders into `directory` (made when missing). Needs a QApplication.
Result render(const QString& directory);

// The program's mode: renders, prints the failures, answers the exit status
// (0 when every entry rendered well).
int run(const QString& directory);

}  // namespace ScreenshotMode
