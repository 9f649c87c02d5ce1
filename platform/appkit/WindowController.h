#pragma once

// Window controllers (NSWindowController): a responder that owns one
// window.
//
// From a storyboard: the scene's builder makes the controller, its window,
// the window's content and the outlets; the storyboard then sends
// `awakeFromNib()` and, with everything in place, `windowDidLoad()` (once).
// Built in code: `window()` loads the window on first use — `loadWindow()`
// (a plain Window unless overridden or set), then `windowDidLoad()`.
//
// `showWindow` shows the window and makes it key; `close` closes it (no
// question asked). The controller is the window's weak back-reference and
// the next stop of the responder chain after the window.
//
// Main thread only.

#include "appkit/Responder.h"
#include "appkit/Window.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class Storyboard;
class ViewController;

class WindowController : public QObject, public Responder, public std::enable_shared_from_this<WindowController> {
    Q_OBJECT

public:
    // Takes ownership of `window` (may be null: loaded on first use).
    explicit WindowController(Window* window = nullptr);
    ~WindowController() override;

    // The window, loaded on first use.
    Window* window();
    Window* windowIfLoaded() const { return m_window.data(); }
    bool isWindowLoaded() const { return m_window != nullptr; }
    // Replaces the window (owned from now on; the old one is deleted).
    void setWindow(Window* window);

    // Override to build the window in code (call setWindow).
    virtual void loadWindow();
    virtual void windowWillLoad() {}
    // The window, its content and the outlets are in place (once).
    virtual void windowDidLoad() {}
    virtual void awakeFromNib() {}

    // The window's content controller.
    ViewController* contentViewController() const;
    void setContentViewController(std::shared_ptr<ViewController> controller);

    // Shows the window in front and makes it key.
    virtual void showWindow(QObject* sender = nullptr);
    // Closes the window at once.
    virtual void close();

    bool shouldCascadeWindows() const { return m_shouldCascade; }
    void setShouldCascadeWindows(bool cascade) { m_shouldCascade = cascade; }
    // Kept by the window: its frame is saved and restored under this name
    // in the standard user defaults.
    QString windowFrameAutosaveName() const { return m_frameAutosaveName; }
    void setWindowFrameAutosaveName(const QString& name);

    // The storyboard that built the controller, if any.
    Storyboard* storyboard() const { return m_storyboard; }

    // Storyboards: sends awakeFromNib, then windowDidLoad (once).
    void finishLoadingFromStoryboard(Storyboard* storyboard);

signals:
    void windowLoaded();

private:
    void windowWasLoaded();

    QPointer<Window> m_window;
    bool m_loading = false;
    bool m_didLoad = false;
    bool m_shouldCascade = true;
    QString m_frameAutosaveName;
    Storyboard* m_storyboard = nullptr;
};
