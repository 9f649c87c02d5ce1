#pragma once

// The application object and its delegate's life cycle. (The name keeps
// the platform's prefix: the time database has an entity `Application`.)
//
//   NSApplication::shared().setDelegate(&delegate);   // weak
//   return NSApplication::shared().run();
//
// `run()` installs the termination signal handlers (SIGTERM, SIGINT and
// SIGHUP become a terminate request, through a self-pipe read on the main
// thread), calls `finishLaunching()` — the delegate's `awakeFromNib`, then
// `applicationWillFinishLaunching`, the files handed over before launch,
// then `applicationDidFinishLaunching` — and then spins Qt's event loop
// until the application terminates.
//
// Termination: `terminate(sender)` asks the delegate's
// `applicationShouldTerminate`. Now: `applicationWillTerminate` is sent
// (and the notification posted) and the event loop ends. Cancel: nothing
// happens. Later: the application keeps running until
// `replyToApplicationShouldTerminate(true)` ends it (false cancels). While a
// termination is being decided, pending or done, further terminate requests
// (a second SIGTERM, a second Quit) are ignored, and a reply that nobody
// waits for is ignored, so two competing replies end the process once.
//
// The last window: when a `Window` closes (or Qt reports its last window
// closed), the delegate's `applicationShouldTerminateAfterLastWindowClosed`
// is asked on the next turn of the main queue, and only when no `Window`
// is visible then: a window closed to make room for another never ends the
// application, and alerts, panels and other widgets do not count.
//
// The application posts "AppleInterfaceThemeChangedNotification" on the
// distributed centre whenever Qt reports a palette change.
//
// Main thread only; `terminate` and `replyToApplicationShouldTerminate`
// called from another thread hop to the main queue.

#include "appkit/Responder.h"
#include "appkit/Workspace.h"
#include "foundation/NotificationCenter.h"

#include <QLatin1String>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NSApplication;
class Menu;
class QWidget;
class Window;
struct PresentableError;

enum class ApplicationTerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };
inline constexpr ApplicationTerminateReply NSTerminateCancel = ApplicationTerminateReply::TerminateCancel;
inline constexpr ApplicationTerminateReply NSTerminateNow = ApplicationTerminateReply::TerminateNow;
inline constexpr ApplicationTerminateReply NSTerminateLater = ApplicationTerminateReply::TerminateLater;

// Posted on the default notification centre with the application as object.
inline constexpr QLatin1String NSApplicationWillFinishLaunchingNotification{"NSApplicationWillFinishLaunchingNotification"};
inline constexpr QLatin1String NSApplicationDidFinishLaunchingNotification{"NSApplicationDidFinishLaunchingNotification"};
inline constexpr QLatin1String NSApplicationWillTerminateNotification{"NSApplicationWillTerminateNotification"};

// The application's delegate. It is also the last responder of the chain,
// so the actions it registers reach it from menus without a target.
class NSApplicationDelegate : public Responder {
public:
    // The main interface was loaded (before any launch message).
    virtual void awakeFromNib() {}
    virtual void applicationWillFinishLaunching(const Notification& notification) {}
    virtual void applicationDidFinishLaunching(const Notification& notification) {}
    virtual ApplicationTerminateReply applicationShouldTerminate(NSApplication& sender) { return NSTerminateNow; }
    virtual void applicationWillTerminate(const Notification& notification) {}
    // Whether closing the last window terminates the application.
    virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication& sender) { return false; }
    // Files opened with the application (`NSApplication::openFiles`).
    virtual void applicationOpenFiles(NSApplication& sender, const QStringList& paths) {}
    // URLs opened with the application, when the delegate has not
    // registered a 'GURL' handler with the AppleEventManager (which gets
    // them as events otherwise).
    virtual void applicationOpenURLs(NSApplication& sender, const QStringList& urls) {}
    virtual bool applicationSupportsSecureRestorableState(NSApplication& sender) { return false; }
};

class NSApplication : public Responder {
public:
    // Ends the event loop with an exit code (tests replace it).
    using QuitHandler = std::function<void(int exitCode)>;
    // Spins the event loop until quit; answers the exit code.
    using EventLoop = std::function<int()>;

    // The process-wide application (NSApp).
    static NSApplication& shared();
    // Tests: a fresh application (signal handlers removed, delegate and
    // hooks dropped).
    static void resetForTesting();

    NSApplication();
    ~NSApplication() override;
    NSApplication(const NSApplication&) = delete;
    NSApplication& operator=(const NSApplication&) = delete;

    void setDelegate(NSApplicationDelegate* delegate);  // weak
    NSApplicationDelegate* delegate() const { return m_delegate.get(); }

    // Installs the signal handlers, finishes launching and spins the event
    // loop; answers the exit code. Returns at once when launching already
    // terminated the application.
    int run();
    // The launch messages, once (later calls do nothing).
    void finishLaunching();
    bool isFinishedLaunching() const { return m_finishedLaunching; }
    bool isRunning() const { return m_running; }

    // A quit request from the user, a menu, a signal or another process.
    void terminate(QObject* sender);
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The delegate is being asked, or its answer "later" is pending.
    bool isTerminationPending() const;
    // `applicationWillTerminate` was sent; the loop ends or has ended.
    bool hasTerminated() const { return m_state == State::Terminated; }

    // Hands files to the delegate (before launching finished: held and
    // delivered after `applicationWillFinishLaunching`).
    void openFiles(const QStringList& paths);
    // Hands URLs over as 'GURL' events through the AppleEventManager (held
    // like files until `applicationWillFinishLaunching` ran, when the
    // delegate registers its handler); without a handler they go to the
    // delegate's `applicationOpenURLs`.
    void openURLs(const QStringList& urls);

    // ---- Windows ----
    // The window with the keyboard focus (a `Window`), if any.
    Window* keyWindow() const;
    // The main window: the key window unless that is a sheet or a panel
    // (then the window it belongs to), else the most recent key window
    // that is still visible.
    Window* mainWindow() const;
    // Every visible `Window`.
    std::vector<Window*> windows() const;
    // Shows the error in an alert (modal).
    void presentError(const PresentableError& error);

    // The responder chain of actions without a target, in order:
    // - the first responder set here (weak; the helper sets it) and its
    //   chain of next responders;
    // - the key window's focus widget and its ancestors: a widget that is a
    //   Responder, a controller's view (its ViewController, then that
    //   controller's `supplementalTargetForAction`);
    // - the key window, its WindowController, its delegate (when it is a
    //   Responder);
    // - the main window likewise, when it is another window;
    // - the application, then its delegate.
    void setFirstResponder(Responder* responder);
    Responder* firstResponder() const { return m_firstResponder.get(); }
    // The object that would receive `action`: `target` when it handles the
    // action; with no target, the first handler along the chain; else null.
    Responder* targetForAction(const Selector& action, Responder* target = nullptr, QObject* sender = nullptr) const;
    // The chain that starts at a given widget (a list's context menu, a
    // control): the set first responder's chain, then the widget's
    // ancestors and their controllers, its window, the
    // window's controller and delegate, then the main window, the
    // application and its delegate as above. Null: the chain without a
    // target.
    Responder* targetForActionFromWidget(const Selector& action, QWidget* start, QObject* sender = nullptr) const;
    // Every responder of the chain without a target, in order (tests and
    // diagnostics; `start` null: the key window's focus).
    std::vector<Responder*> responderChain(QWidget* start = nullptr, const Selector& action = {},
                                           QObject* sender = nullptr) const;
    // Sends `action` to `targetForAction(action, target)`; answers whether
    // someone handled it. Afterwards the key and main windows' toolbars are
    // validated again.
    bool sendAction(const Selector& action, Responder* target, QObject* sender);
    // The same from a widget's chain (see targetForActionFromWidget; null:
    // the chain without a target).
    bool sendActionFromWidget(const Selector& action, QWidget* start, QObject* sender);

    // The main menu (the menu bar's items and their submenus); windows
    // that show a menu bar render it with Menu::makeMenuBar.
    std::shared_ptr<Menu> mainMenu() const { return m_mainMenu; }
    void setMainMenu(std::shared_ptr<Menu> menu) { m_mainMenu = std::move(menu); }
    // There is no Touch Bar here: accepted and ignored.
    void setAutomaticCustomizeTouchBarMenuItemEnabled(bool) {}

    ApplicationActivationPolicy activationPolicy() const { return m_activationPolicy; }
    bool setActivationPolicy(ApplicationActivationPolicy policy);
    // Brings our windows to the front.
    void activateIgnoringOtherApps(bool flag);

    // The modifier keys held now (EventModifierFlags bits), as the current
    // event reports them.
    static std::uint64_t currentModifierFlags();
    static void setModifierFlagsForTesting(std::optional<std::uint64_t> flags);

    // SIGTERM, SIGINT and SIGHUP become `terminate(nullptr)` on the main
    // thread. Needs the QCoreApplication. Answers whether they are installed.
    bool installTerminationSignalHandlers();
    // Puts the previous handlers back.
    void removeTerminationSignalHandlers();

    // Tests: how the loop is spun and ended (empty: Qt's event loop).
    void setEventLoop(EventLoop loop) { m_eventLoop = std::move(loop); }
    void setQuitHandler(QuitHandler handler) { m_quitHandler = std::move(handler); }

private:
    enum class State { Idle, Asking, AwaitingReply, Terminated };

    void performTermination();
    void quit(int exitCode);
    void lastWindowClosed();
    void scheduleLastWindowCheck();
    void dispatchURLs(const QStringList& urls);
    bool perform(Responder* receiver, const Selector& action, QObject* sender);
    void afterAction();
    void connectToQt();
    friend class Window;
    void windowDidClose(Window* window);
    void windowDidBecomeKey(Window* window);

    WeakRef<NSApplicationDelegate> m_delegate;
    WeakRef<Responder> m_firstResponder;
    State m_state = State::Idle;
    std::optional<bool> m_replyWhileAsking;
    bool m_awoken = false;
    bool m_finishedLaunching = false;
    bool m_willFinishSent = false;
    bool m_running = false;
    bool m_connectedToQt = false;
    bool m_exitRequested = false;
    int m_exitCode = 0;
    QStringList m_pendingFiles;
    QStringList m_pendingURLs;
    bool m_lastWindowCheckScheduled = false;
    bool m_sawWindow = false;
    QPointer<Window> m_lastMainWindow;
    std::shared_ptr<Menu> m_mainMenu;
    ApplicationActivationPolicy m_activationPolicy = ApplicationActivationPolicy::regular;
    EventLoop m_eventLoop;
    QuitHandler m_quitHandler;

    struct SignalState;
    std::unique_ptr<SignalState> m_signals;
    std::unique_ptr<QObject> m_context;  // receiver of Qt connections
};

// The shared application, as callers write it.
inline NSApplication& NSApp() { return NSApplication::shared(); }
