#pragma once

#include <QString>

// Launch at login: an XDG autostart entry,
// `Profile::xdgConfigHome() + "/autostart/info.kestrova.HalvikHelper.desktop"`,
// that starts the helper executable of the installed main bundle. Both
// pairs of members control that one entry (the helper is what runs at
// login).
class HVStartupManager
{
public:
    static bool shouldStartAtLogin();
    static bool setShouldStartAtLogin(bool value);
    static bool shouldStartHelperAtLogin() { return shouldStartAtLogin(); }
    static bool setShouldStartHelperAtLogin(bool value) { return setShouldStartAtLogin(value); }

    static QString autostartEntryPath();
    // The executable the entry starts, as written in its Exec line (nothing
    // when there is no entry or no Exec line).
    static QString autostartExecutable();

    // One argument quoted for a desktop entry's Exec key (the key's string
    // escaping included), e.g. "/a b/c" -> "\"/a b/c\"". Empty for a text
    // that cannot be carried (line breaks, control characters).
    static QString quotedExecArgument(const QString& argument);
};
