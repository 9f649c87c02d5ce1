#pragma once

// The desktop's view of the main application: its desktop entry (which
// handles "halvik2" URLs and backup packages), the backup package's MIME
// type and the application icon, written into an XDG data folder.
//
// Installed copies come from `cmake --install`; for runs from the build
// tree, `Halvik --install-desktop-entry` writes the same files into the
// profile's data folder, with Exec naming this executable. Launch at login
// is never set up here (that is the user's choice, in the preferences).

#include <QString>
#include <QStringList>

namespace DesktopIntegration {

inline constexpr const char* desktopEntryName = "info.kestrova.Halvik2.desktop";
inline constexpr const char* mimePackageName = "info.kestrova.Halvik2.xml";
inline constexpr const char* iconName = "info.kestrova.Halvik2";

// The entry template with its Exec filled in (the executable quoted for the
// Exec key); an empty text when the path cannot be carried.
QString desktopEntry(const QString& templateText, const QString& executablePath);

struct Result {
    bool ok = false;
    QString error;
    QStringList written;  // the files written
};

// Writes applications/<entry>, mime/packages/<package> and
// icons/hicolor/scalable/apps/<icon>.svg under `dataHome`, from the
// templates in `templateFolder` (the bundle's Resources/desktop), then asks
// the desktop's caches to refresh where their tools exist.
Result install(const QString& dataHome, const QString& templateFolder, const QString& executablePath);

// The bundle's template folder.
QString bundledTemplateFolder();

}  // namespace DesktopIntegration
