#pragma once

// Registers "main-window-details" (light and dark), "main-window-vertical-timeline",
// "main-window-week-explainer" and "main-window-no-data": the main window over
// the demo profile with today under each timeline orientation, the current
// week, and a day without data.
void registerMainWindowContentScreenshots();

#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class MainWindowController;
class Window;

namespace screenshots {

// A main-application preference set for one picture (absent: removed) and
// put back as it was when this goes.
class ScopedPreference {
public:
    ScopedPreference(QString key, std::optional<QVariant> value);
    ~ScopedPreference();
    ScopedPreference(const ScopedPreference&) = delete;
    ScopedPreference& operator=(const ScopedPreference&) = delete;

private:
    QString m_key;
    std::optional<QVariant> m_previous;
};

// The main window over the demo profile at `size`: shown, `prepare` run
// before its data is complete (to choose a layout, say), then `picture`
// (by default the window grabbed at `size`); the window closes afterwards.
QImage renderMainWindow(QSize size, const std::function<void(MainWindowController&)>& prepare = {},
                        const std::function<QImage(MainWindowController&, Window&)>& picture = {});

}  // namespace screenshots
