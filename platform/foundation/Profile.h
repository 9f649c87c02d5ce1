#pragma once

#include <QString>
#include <optional>

// Where every file of the programs lives. When HALVIK_HOME is set, everything
// (database, preference domains, logs, backups, runtime files, and the
// Documents and Desktop folders) lives under it; otherwise the XDG folders
// apply. Values are read once per process; tests may reset them.
namespace Profile {

// The HALVIK_HOME root, when set.
std::optional<QString> root();

// $XDG_CONFIG_HOME equivalent (HALVIK_HOME/config, or the XDG value).
QString xdgConfigHome();
// $XDG_DATA_HOME equivalent (HALVIK_HOME/data, or the XDG value).
QString xdgDataHome();

// Our own folders inside the XDG ones; created on first use.
QString configDirectory();       // <xdgConfigHome>/Halvik
QString preferencesDirectory();  // <configDirectory>/Preferences
QString dataDirectory();         // <xdgDataHome>/Halvik
QString logsDirectory();         // <dataDirectory>/Logs
QString runtimeDirectory();      // HALVIK_HOME/runtime, or $XDG_RUNTIME_DIR/Halvik
QString documentsDirectory();    // HALVIK_HOME/Documents, or the user's Documents
QString desktopDirectory();      // HALVIK_HOME/Desktop, or the user's Desktop

// A short identifier derived from the profile root, usable inside D-Bus
// names, paths and signal names ("p" followed by hex digits). Two profiles
// never share a scope.
QString scope();

// Forget the cached values so the next call re-reads the environment.
void resetForTesting();

}  // namespace Profile
