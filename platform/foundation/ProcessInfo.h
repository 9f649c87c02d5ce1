#pragma once

// The running process (NSProcessInfo): arguments, environment, identifier,
// the operating-system version the programs report, the user's preferred
// languages, and an exit that tests can intercept.
//
// The reported operating-system version is a setting: HALVIK_OS_VERSION
// ("major.minor[.patch]") when set and valid, else 14.0.0. Tests set it
// with setOperatingSystemVersionForTesting.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
    // "14.0.0" → {14,0,0}; "13.5" → {13,5,0}; false on anything else.
    static bool parse(const QString& text, OperatingSystemVersion* out);
    QString toString() const;  // "14.0.0"
};

namespace ProcessInfo {

// The version reported when HALVIK_OS_VERSION is not set.
inline constexpr OperatingSystemVersion defaultOperatingSystemVersion{14, 0, 0};

// The command-line arguments, the program first (QCoreApplication's when one
// exists, else /proc/self/cmdline).
QStringList arguments();
QHash<QString, QString> environment();
qint64 processIdentifier();
QString processName();  // the executable's file name
QString hostName();

OperatingSystemVersion operatingSystemVersion();
// "Version 14.0 (Build 23A344)"-shaped: "Version " + major.minor, ".patch"
// when patch is not 0, and " (Build " + HALVIK_OS_BUILD + ")" when set.
QString operatingSystemVersionString();
bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version);
bool isOperatingSystemAtLeastVersion(int major, int minor = 0, int patch = 0);

// The user's preferred languages as BCP 47 tags, most preferred first:
// LANGUAGE (a colon list), then LC_ALL, LC_MESSAGES, LANG; "de_DE.UTF-8"
// becomes "de-DE", "sr_RS@latin" becomes "sr-RS"; "C" and "POSIX" are
// ignored; duplicates removed; "en" when nothing remains.
QStringList preferredLanguages();
// The same rule over explicit values (for tests and the table above).
QStringList preferredLanguagesFrom(const QString& language, const QString& lcAll,
                                   const QString& lcMessages, const QString& lang);

// Ends the process through the installed exit handler (std::exit by
// default). Command-line modes call this, so tests can install a handler
// that records the status instead; when the handler returns, so does exit.
void exit(int status);
using ExitHandler = std::function<void(int)>;
void setExitHandlerForTesting(ExitHandler handler);

// Tests.
void setArgumentsForTesting(const QStringList& arguments);
void setOperatingSystemVersionForTesting(const OperatingSystemVersion& version);
// Forget every override and every value read once; the next call re-reads
// the environment.
void resetForTesting();

}  // namespace ProcessInfo
