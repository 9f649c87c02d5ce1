#pragma once

// Which Qt platform plugin a program can start with in this session, chosen
// before the application object exists (Qt stops the program when no
// plugin can start): the Wayland plugin where a compositor answers and the
// plugin is installed, else xcb where an X server answers.

#include <QString>

struct QtPlatformChoice {
    bool usable = false;  // a platform that can show windows
    QString platform;     // what QT_QPA_PLATFORM now says ("wayland", "xcb", or the caller's own)
    QString reason;       // why none can start, for the log or the user
};

// Leaves a QT_QPA_PLATFORM the user set alone when it can start (offscreen
// and minimal always can, and are not usable for windows); otherwise sets
// QT_QPA_PLATFORM to the first platform that can start, or removes an
// explicit one that cannot (unusable, with the reason).
QtPlatformChoice prepareQtPlatform();

// Whether a Wayland compositor / an X server answers at the given display
// (empty: WAYLAND_DISPLAY / DISPLAY).
bool waylandCompositorAnswers(const QString& display = {});
bool x11ServerAnswers(const QString& display = {});
