#pragma once

// The displays (NSScreen), as the installed desktop provider reports them.

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class Screen {
public:
    Screen() = default;
    Screen(const QRectF& frame, const QRectF& visibleFrame, double backingScaleFactor = 1.0,
           const QString& localizedName = {})
        : m_frame(frame), m_visibleFrame(visibleFrame), m_scale(backingScaleFactor), m_name(localizedName)
    {
    }

    // Every display; the first is the primary one (the one with the menu
    // bar). Frames are in AppKit screen coordinates: origin at the bottom-left
    // corner of the primary display, y growing upwards.
    static QList<Screen> screens();
    // The primary display, when there is one.
    static std::optional<Screen> mainScreen();

    QRectF frame() const { return m_frame; }
    QRectF visibleFrame() const { return m_visibleFrame; }
    double backingScaleFactor() const { return m_scale; }
    QString localizedName() const { return m_name; }

    friend bool operator==(const Screen&, const Screen&) = default;

private:
    QRectF m_frame;
    QRectF m_visibleFrame;
    double m_scale = 1.0;
    QString m_name;
};
