#include "appkit/Application.h"

#include "appkit/Alert.h"
#include "appkit/AppKitState.h"
#include "appkit/Toolbar.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "applevents/AppleEventManager.h"
#include "foundation/Dispatch.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

Log::Logger log()
{
    return Log::Logger(QStringLiteral("info.kestrova.appkit"), QStringLiteral("NSApplication"));
}

// The self-pipe of the termination signals. A signal handler may only touch
// plain globals and async-signal-safe calls, so these two descriptors live
// here; they are made once and kept for the life of the process.
int g_signalPipe[2] = {-1, -1};

void terminationSignalHandler(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_signalPipe[1] >= 0) {
        // Non-blocking: a full pipe already holds a pending request.
        [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kTerminationSignals) / sizeof(kTerminationSignals[0]);

bool ensureSignalPipe()
{
    if (g_signalPipe[0] >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_signalPipe[0] = fds[0];
    g_signalPipe[1] = fds[1];
    return true;
}

// Posts the system's appearance change when the application's palette
// changes (the desktop switched between light and dark).
class ThemeChangeWatcher final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
            DistributedNotificationCenter::defaultCenter().post(QStringLiteral("AppleInterfaceThemeChangedNotification"));
        return false;
    }
};

void appendUnique(std::vector<Responder*>& chain, Responder* responder)
{
    if (responder && std::find(chain.begin(), chain.end(), responder) == chain.end()) chain.push_back(responder);
}

// A widget and its ancestors up to its window: widgets that are responders,
// and the controllers whose views they are, each followed by its
// supplemental target.
void appendWidgetChain(std::vector<Responder*>& chain, QWidget* start, const Selector& action, QObject* sender)
{
    int steps = 0;
    for (QWidget* w = start; w && steps < 256; w = w->parentWidget(), ++steps) {
        appendUnique(chain, dynamic_cast<Responder*>(w));
        if (ViewController* controller = ViewController::controllerForView(w)) {
            appendUnique(chain, controller);
            if (!action.isNull()) appendUnique(chain, controller->supplementalTargetForAction(action, sender));
        }
        if (w->isWindow()) break;
    }
}

// A window, its controller and its delegate.
void appendWindowChain(std::vector<Responder*>& chain, Window* window)
{
    if (!window) return;
    appendUnique(chain, window);
    appendUnique(chain, window->windowController());
    appendUnique(chain, dynamic_cast<Responder*>(window->delegate()));
}

Window* windowOf(QWidget* widget)
{
    for (QWidget* w = widget ? widget->window() : nullptr; w;) {
        if (auto* window = qobject_cast<Window*>(w)) return window;
        QWidget* parent = w->parentWidget();
        w = parent ? parent->window() : nullptr;
    }
    return nullptr;
}

}  // namespace

struct NSApplication::SignalState {
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[kSignalCount];
    bool installed = false;
};

NSApplication& NSApplication::shared()
{
    return AppKitState::application();
}

void NSApplication::resetForTesting()
{
    AppKitState::resetApplication();
    AppKitState::setModifierFlagsOverride(std::nullopt);
}

NSApplication::NSApplication() : m_context(std::make_unique<QObject>())
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        auto* watcher = new ThemeChangeWatcher(m_context.get());
        app->installEventFilter(watcher);
    }
}

NSApplication::~NSApplication()
{
    removeTerminationSignalHandlers();
}

void NSApplication::setDelegate(NSApplicationDelegate* delegate)
{
    m_delegate = delegate ? WeakRef<NSApplicationDelegate>(delegate, delegate->lifetime()) : WeakRef<NSApplicationDelegate>();
}

int NSApplication::run()
{
    if (!QCoreApplication::instance()) {
        log().fault(QStringLiteral("run() needs a QCoreApplication"));
        return 1;
    }
    installTerminationSignalHandlers();

    if (!m_connectedToQt) {
        m_connectedToQt = true;
        // Only the delegate decides whether the last window closing ends the
        // application (a tray application must survive closing its alerts).
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setQuitOnLastWindowClosed(false);
            QObject::connect(gui, &QGuiApplication::lastWindowClosed, m_context.get(), [this] { scheduleLastWindowCheck(); });
        }
        // An event loop that ends some other way still says goodbye.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_context.get(), [this] {
            if (m_state != State::Terminated) performTermination();
        });
    }

    finishLaunching();
    if (m_exitRequested) return m_exitCode;

    m_running = true;
    const int code = m_eventLoop ? m_eventLoop() : QCoreApplication::exec();
    m_running = false;
    return m_exitRequested ? m_exitCode : code;
}

void NSApplication::finishLaunching()
{
    if (m_finishedLaunching || m_state == State::Terminated) return;
    if (!m_awoken) {
        m_awoken = true;
        if (auto* delegate = m_delegate.get()) delegate->awakeFromNib();
    }
    if (m_state == State::Terminated) return;

    if (!m_willFinishSent) {
        m_willFinishSent = true;
        const Notification will{QString(NSApplicationWillFinishLaunchingNotification), this, {}};
        NotificationCenter::defaultCenter().post(will);
        if (auto* delegate = m_delegate.get()) delegate->applicationWillFinishLaunching(will);
    }
    if (m_state == State::Terminated) return;

    if (!m_pendingFiles.isEmpty()) {
        const QStringList files = std::exchange(m_pendingFiles, {});
        if (auto* delegate = m_delegate.get()) delegate->applicationOpenFiles(*this, files);
    }
    if (!m_pendingURLs.isEmpty()) dispatchURLs(std::exchange(m_pendingURLs, {}));

    m_finishedLaunching = true;
    const Notification did{QString(NSApplicationDidFinishLaunchingNotification), this, {}};
    NotificationCenter::defaultCenter().post(did);
    if (auto* delegate = m_delegate.get()) delegate->applicationDidFinishLaunching(did);
}

void NSApplication::terminate(QObject* sender)
{
    if (!Scheduler::shared().isMainThread()) {
        // The sender may not outlive the hop.
        DispatchQueue::main().async([] { NSApplication::shared().terminate(nullptr); });
        return;
    }
    if (m_state != State::Idle) {
        log().info(QStringLiteral("terminate request ignored: termination already under way"));
        return;
    }
    m_state = State::Asking;
    m_replyWhileAsking.reset();
    ApplicationTerminateReply reply = NSTerminateNow;
    if (auto* delegate = m_delegate.get()) reply = delegate->applicationShouldTerminate(*this);
    if (m_state != State::Asking) return;  // the delegate ended it itself

    switch (reply) {
    case ApplicationTerminateReply::TerminateNow:
        performTermination();
        break;
    case ApplicationTerminateReply::TerminateCancel:
        m_state = State::Idle;
        break;
    case ApplicationTerminateReply::TerminateLater:
        m_state = State::AwaitingReply;
        if (m_replyWhileAsking) replyToApplicationShouldTerminate(*std::exchange(m_replyWhileAsking, std::nullopt));
        break;
    }
}

void NSApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!Scheduler::shared().isMainThread()) {
        // Replies often come from a completion on a background queue.
        DispatchQueue::main().async([shouldTerminate] { NSApplication::shared().replyToApplicationShouldTerminate(shouldTerminate); });
        return;
    }
    if (m_state == State::Asking) {
        // Answered before the delegate even returned "later".
        m_replyWhileAsking = shouldTerminate;
        return;
    }
    if (m_state != State::AwaitingReply) return;
    if (shouldTerminate) performTermination();
    else m_state = State::Idle;
}

bool NSApplication::isTerminationPending() const
{
    return m_state == State::Asking || m_state == State::AwaitingReply;
}

void NSApplication::performTermination()
{
    if (m_state == State::Terminated) return;
    m_state = State::Terminated;
    const Notification notification{QString(NSApplicationWillTerminateNotification), this, {}};
    NotificationCenter::defaultCenter().post(notification);
    if (auto* delegate = m_delegate.get()) delegate->applicationWillTerminate(notification);
    quit(0);
}

void NSApplication::quit(int exitCode)
{
    m_exitRequested = true;
    m_exitCode = exitCode;
    if (m_quitHandler) {
        m_quitHandler(exitCode);
        return;
    }
    // Before the loop runs, `run()` sees the request and does not enter it.
    if (m_running) QCoreApplication::exit(exitCode);
}

// The last-window rule runs once control is back in the main queue: a
// window closed to make room for another (the main window for onboarding)
// is then already replaced. Only our `Window`s count: alerts, panels and
// menus never end the application, and without a `Window` ever closed
// there is no last window.
void NSApplication::scheduleLastWindowCheck()
{
    if (m_lastWindowCheckScheduled) return;
    m_lastWindowCheckScheduled = true;
    std::weak_ptr<const void> alive = lifetime();
    DispatchQueue::main().async([this, alive] {
        if (alive.expired()) return;
        m_lastWindowCheckScheduled = false;
        lastWindowClosed();
    });
}

void NSApplication::lastWindowClosed()
{
    if (!m_sawWindow || !windows().empty()) return;
    auto* delegate = m_delegate.get();
    if (delegate && delegate->applicationShouldTerminateAfterLastWindowClosed(*this)) terminate(nullptr);
}

void NSApplication::windowDidClose(Window*)
{
    m_sawWindow = true;
    scheduleLastWindowCheck();
}

void NSApplication::windowDidBecomeKey(Window* window)
{
    if (window && !window->isSheet()) m_lastMainWindow = window;
}

Window* NSApplication::keyWindow() const
{
    for (Window* window : Window::allWindows()) {
        if (window->isKeyWindow() && window->isVisible()) return window;
    }
    return nullptr;
}

Window* NSApplication::mainWindow() const
{
    Window* key = keyWindow();
    while (key && key->isSheet()) key = key->sheetParent();
    if (key) return key;
    Window* last = m_lastMainWindow.data();
    return last && last->isVisible() ? last : nullptr;
}

std::vector<Window*> NSApplication::windows() const
{
    std::vector<Window*> result;
    for (Window* window : Window::allWindows()) {
        if (window->isVisible()) result.push_back(window);
    }
    return result;
}

void NSApplication::presentError(const PresentableError& error)
{
    Alert::alertWithError(error)->runModal();
}

void NSApplication::openURLs(const QStringList& urls)
{
    if (urls.isEmpty()) return;
    if (!m_willFinishSent) {
        m_pendingURLs += urls;
        return;
    }
    dispatchURLs(urls);
}

void NSApplication::dispatchURLs(const QStringList& urls)
{
    auto& manager = AppleEventManager::sharedAppleEventManager();
    QStringList undelivered;
    for (const QString& url : urls) {
        if (!manager.dispatchEvent(AppleEvent::getURL(url))) undelivered << url;
    }
    if (undelivered.isEmpty()) return;
    if (auto* delegate = m_delegate.get()) delegate->applicationOpenURLs(*this, undelivered);
    else log().info(QStringLiteral("%1 URL(s) dropped: nobody handles them").arg(undelivered.size()));
}

void NSApplication::openFiles(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    if (!m_willFinishSent) {
        m_pendingFiles += paths;
        return;
    }
    if (auto* delegate = m_delegate.get()) delegate->applicationOpenFiles(*this, paths);
}

void NSApplication::setFirstResponder(Responder* responder)
{
    m_firstResponder = responder ? responder->weakReference() : WeakRef<Responder>();
}

std::vector<Responder*> NSApplication::responderChain(QWidget* start, const Selector& action, QObject* sender) const
{
    std::vector<Responder*> chain;
    int steps = 0;
    for (Responder* r = m_firstResponder.get(); r && steps < 256; r = r->nextResponder(), ++steps) appendUnique(chain, r);
    Window* first = nullptr;
    if (start) {
        appendWidgetChain(chain, start, action, sender);
        first = windowOf(start);
    } else if (Window* key = keyWindow()) {
        appendWidgetChain(chain, key->firstResponder(), action, sender);
        first = key;
    } else if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No key Window: the focus is in some other window of ours (a
        // popover, a panel); its widgets and controllers come first.
        if (QWidget* focus = app->focusWidget()) {
            appendWidgetChain(chain, focus, action, sender);
            first = windowOf(focus);
        }
    }
    appendWindowChain(chain, first);
    if (Window* main = mainWindow(); main && main != first) {
        appendWidgetChain(chain, main->firstResponder(), action, sender);
        appendWindowChain(chain, main);
    }
    appendUnique(chain, const_cast<NSApplication*>(this));
    appendUnique(chain, m_delegate.get());
    return chain;
}

Responder* NSApplication::targetForAction(const Selector& action, Responder* target, QObject* sender) const
{
    if (action.isNull()) return nullptr;
    if (target) return target->respondsToSelector(action) ? target : nullptr;
    return targetForActionFromWidget(action, nullptr, sender);
}

Responder* NSApplication::targetForActionFromWidget(const Selector& action, QWidget* start, QObject* sender) const
{
    if (action.isNull()) return nullptr;
    for (Responder* r : responderChain(start, action, sender)) {
        if (r->respondsToSelector(action)) return r;
    }
    return nullptr;
}

bool NSApplication::sendAction(const Selector& action, Responder* target, QObject* sender)
{
    return perform(targetForAction(action, target, sender), action, sender);
}

bool NSApplication::sendActionFromWidget(const Selector& action, QWidget* start, QObject* sender)
{
    return perform(targetForActionFromWidget(action, start, sender), action, sender);
}

bool NSApplication::perform(Responder* receiver, const Selector& action, QObject* sender)
{
    if (!receiver) return false;
    const bool handled = receiver->performAction(action, sender);
    afterAction();
    return handled;
}

void NSApplication::afterAction()
{
    // What an action changed shows in the toolbars at once.
    Window* key = keyWindow();
    Window* main = mainWindow();
    if (key && key->toolbar()) key->toolbar()->validateVisibleItems();
    if (main && main != key && main->toolbar()) main->toolbar()->validateVisibleItems();
}

bool NSApplication::setActivationPolicy(ApplicationActivationPolicy policy)
{
    m_activationPolicy = policy;
    return true;
}

void NSApplication::activateIgnoringOtherApps(bool)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            window->raise();
            window->requestActivate();
        }
    }
}

std::uint64_t NSApplication::currentModifierFlags()
{
    if (const auto flags = AppKitState::modifierFlagsOverride()) return *flags;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    std::uint64_t flags = 0;
    // As on the platform's keyboard: Control plays the Command key's role.
    if (held & Qt::ShiftModifier) flags |= EventModifierFlags::shift;
    if (held & Qt::ControlModifier) flags |= EventModifierFlags::command;
    if (held & Qt::AltModifier) flags |= EventModifierFlags::option;
    if (held & Qt::MetaModifier) flags |= EventModifierFlags::control;
    if (held & Qt::KeypadModifier) flags |= EventModifierFlags::numericPad;
    return flags;
}

void NSApplication::setModifierFlagsForTesting(std::optional<std::uint64_t> flags)
{
    AppKitState::setModifierFlagsOverride(flags);
}

bool NSApplication::installTerminationSignalHandlers()
{
    if (m_signals && m_signals->installed) return true;
    if (!QCoreApplication::instance()) return false;
    if (!ensureSignalPipe()) {
        log().error(QStringLiteral("cannot make the signal pipe: %1").arg(errno));
        return false;
    }
    if (!m_signals) m_signals = std::make_unique<SignalState>();
    // Drop requests that arrived while nobody listened.
    unsigned char drain[64];
    while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {}

    m_signals->notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_signals->notifier.get(), &QSocketNotifier::activated, m_context.get(), [this] {
        unsigned char buffer[64];
        ssize_t got = 0;
        int last = 0;
        while ((got = ::read(g_signalPipe[0], buffer, sizeof buffer)) > 0) last = buffer[got - 1];
        if (last == 0) return;
        log().notice(QStringLiteral("signal %1 received: terminating").arg(last));
        terminate(nullptr);
    });

    struct sigaction action {};
    action.sa_handler = terminationSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kTerminationSignals[i], &action, &m_signals->previous[i]);
    m_signals->installed = true;
    return true;
}

void NSApplication::removeTerminationSignalHandlers()
{
    if (!m_signals || !m_signals->installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kTerminationSignals[i], &m_signals->previous[i], nullptr);
    m_signals->notifier.reset();
    m_signals->installed = false;
}
