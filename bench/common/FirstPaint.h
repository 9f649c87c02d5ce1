#pragma once

// Tells when a window has painted its first frame: the first paint of any
// widget inside it, reported on the next turn of the event loop, once the
// whole frame (every widget the same update paints) is done.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace benchdata {

class FirstPaintWatcher : public QObject {
public:
    // `window` answers the watched window (none yet: nothing counts);
    // `painted` is called once. Watches the whole application.
    FirstPaintWatcher(std::function<QWidget*()> window, std::function<void()> painted);
    ~FirstPaintWatcher() override;

    bool hasPainted() const { return m_painted; }
    // Whether the painted frame was the watched window's, sized at least
    // this much (the window really showed).
    QSize paintedSize() const { return m_size; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QWidget*()> m_window;
    std::function<void()> m_callback;
    bool m_painted = false;
    QSize m_size;
};

}  // namespace benchdata
