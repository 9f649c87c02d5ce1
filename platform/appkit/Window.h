#pragma once

// Windows (NSWindow) over QMainWindow: a content view controller (its view
// is the central widget), a toolbar, a weak delegate, AppKit's frame
// geometry, sheets and the window's place in the responder chain.
//
// Frames are in AppKit screen coordinates (origin at the bottom-left of the
// primary display of Screen.h, y upwards) and include the window's
// decorations.
//
// Closing: `close()` closes at once, as the program asks;
// `performClose()` and the desktop's close button ask the delegate's
// `windowShouldClose` first; with the close button hidden the desktop's
// close does nothing. A window that closes sends `windowWillClose` and
// posts NSWindowWillCloseNotification (object: the window), then hides.
//
// Key window: Qt's activation events make the window key (delegate's
// `windowDidBecomeKey`, NSWindowDidBecomeKeyNotification, toolbar
// validation) or resign it.
//
// Main thread only.

#include "appkit/Responder.h"

#include <QLatin1String>
#include <QMainWindow>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Screen;
class Toolbar;
class UndoManager;
class ViewController;
class Window;
class WindowController;
struct PresentableError;
struct Notification;

inline constexpr QLatin1String NSWindowDidBecomeKeyNotification{"NSWindowDidBecomeKeyNotification"};
inline constexpr QLatin1String NSWindowDidResignKeyNotification{"NSWindowDidResignKeyNotification"};
inline constexpr QLatin1String NSWindowDidBecomeMainNotification{"NSWindowDidBecomeMainNotification"};
inline constexpr QLatin1String NSWindowWillCloseNotification{"NSWindowWillCloseNotification"};
inline constexpr QLatin1String NSWindowDidResizeNotification{"NSWindowDidResizeNotification"};
inline constexpr QLatin1String NSWindowDidMoveNotification{"NSWindowDidMoveNotification"};

// Style mask bits (the platform's values).
namespace WindowStyleMask {
inline constexpr std::uint64_t borderless = 0;
inline constexpr std::uint64_t titled = 1ull << 0;
inline constexpr std::uint64_t closable = 1ull << 1;
inline constexpr std::uint64_t miniaturizable = 1ull << 2;
inline constexpr std::uint64_t resizable = 1ull << 3;
inline constexpr std::uint64_t utilityWindow = 1ull << 4;
inline constexpr std::uint64_t docModalWindow = 1ull << 6;
inline constexpr std::uint64_t nonactivatingPanel = 1ull << 7;
inline constexpr std::uint64_t unifiedTitleAndToolbar = 1ull << 12;
inline constexpr std::uint64_t fullScreen = 1ull << 14;
inline constexpr std::uint64_t fullSizeContentView = 1ull << 15;
inline constexpr std::uint64_t standard = titled | closable | miniaturizable | resizable;
}  // namespace WindowStyleMask

// Collection behaviour bits (stored; the desktop has no Spaces to apply
// them to).
namespace WindowCollectionBehavior {
inline constexpr std::uint64_t defaultBehavior = 0;
inline constexpr std::uint64_t canJoinAllSpaces = 1ull << 0;
inline constexpr std::uint64_t moveToActiveSpace = 1ull << 1;
inline constexpr std::uint64_t managed = 1ull << 2;
inline constexpr std::uint64_t transient = 1ull << 3;
inline constexpr std::uint64_t fullScreenPrimary = 1ull << 7;
inline constexpr std::uint64_t fullScreenAuxiliary = 1ull << 8;
inline constexpr std::uint64_t fullScreenNone = 1ull << 9;
}  // namespace WindowCollectionBehavior

enum class WindowToolbarStyle { automatic = 0, expanded = 1, preference = 2, unified = 3, unifiedCompact = 4 };
enum class WindowTitleVisibility { visible = 0, hidden = 1 };

// The window's delegate (weak). When it is also a Responder it is part of
// the responder chain, after the window and its controller.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window& sender) { return true; }
    virtual void windowWillClose(const Notification& notification) {}
    virtual void windowDidBecomeKey(const Notification& notification) {}
    virtual void windowDidResignKey(const Notification& notification) {}
    virtual void windowDidResize(const Notification& notification) {}
    // The undo manager of the window's undo:/redo: (none: the window's own).
    virtual UndoManager* windowWillReturnUndoManager(Window& window) { return nullptr; }

    std::weak_ptr<const void> windowDelegateLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

class Window : public QMainWindow, public Responder {
    Q_OBJECT

public:
    using SheetCompletion = std::function<void(long response)>;

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // ---- Content ----
    // The controller whose view is the content view (shared: the window
    // holds it).
    ViewController* contentViewController() const { return m_contentViewController.get(); }
    std::shared_ptr<ViewController> contentViewControllerShared() const { return m_contentViewController; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    // The central widget (the content controller's view, or a plain one).
    QWidget* contentView() const { return centralWidget(); }
    void setContentView(QWidget* view);

    // The rectangle of the content view not covered by the toolbar, in the
    // content view's coordinates (Qt's, y down); the content view itself
    // is its layout guide (its top is the guide's top).
    QRect contentLayoutRect() const;
    QWidget* contentLayoutGuide() const { return contentView(); }

    // ---- Controller and delegate ----
    WindowController* windowController() const;
    void setWindowController(WindowController* controller);  // weak
    WindowDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(WindowDelegate* delegate);  // weak

    // ---- Toolbar ----
    std::shared_ptr<Toolbar> toolbar() const { return m_toolbar; }
    void setToolbar(std::shared_ptr<Toolbar> toolbar);
    WindowToolbarStyle toolbarStyle() const { return m_toolbarStyle; }
    void setToolbarStyle(WindowToolbarStyle style);
    // Whether the window shows the application's main menu as its menu bar
    // (its key equivalents work in every window regardless).
    bool showsMenuBar() const { return m_showsMenuBar; }
    void setShowsMenuBar(bool shows);

    // ---- Title and style ----
    QString title() const { return windowTitle(); }
    void setTitle(const QString& title) { setWindowTitle(title); }
    WindowTitleVisibility titleVisibility() const { return m_titleVisibility; }
    void setTitleVisibility(WindowTitleVisibility visibility) { m_titleVisibility = visibility; }
    bool titlebarAppearsTransparent() const { return m_titlebarTransparent; }
    void setTitlebarAppearsTransparent(bool transparent) { m_titlebarTransparent = transparent; }
    std::uint64_t styleMask() const { return m_styleMask; }
    void setStyleMask(std::uint64_t mask);
    std::uint64_t collectionBehavior() const { return m_collectionBehavior; }
    void setCollectionBehavior(std::uint64_t behavior) { m_collectionBehavior = behavior; }
    // Hides the close button; the desktop's close then does nothing
    // (`close()` still closes).
    void setCloseButtonHidden(bool hidden);
    bool isCloseButtonHidden() const { return m_closeButtonHidden; }
    bool isReleasedWhenClosed() const { return false; }

    // ---- Geometry ----
    QRectF frame() const;
    void setFrame(const QRectF& frame, bool display = true);
    void setFrameTopLeftPoint(const QPointF& point);
    void setContentSize(const QSize& size) { resize(size); }
    QSize contentMinSize() const { return minimumSize(); }
    void setContentMinSize(const QSize& size) { setMinimumSize(size); }
    // Centres the window on its screen's visible frame (slightly above the
    // middle, as the platform does).
    void center();
    // The screen holding most of the window (the main screen when none
    // does); none without screens.
    std::optional<Screen> screen() const;
    double backingScaleFactor() const;
    // Saves the frame under "NSWindow Frame " + name in the standard user
    // defaults whenever it changes, and restores a saved one now.
    QString frameAutosaveName() const { return m_frameAutosaveName; }
    bool setFrameAutosaveName(const QString& name);
    bool setFrameUsingName(const QString& name);
    void saveFrameUsingName(const QString& name) const;
    // The frame as the defaults keep it ("x y w h").
    static QString frameDescriptor(const QRectF& frame);
    static std::optional<QRectF> frameFromDescriptor(const QString& descriptor);

    // ---- Ordering, key and main ----
    void makeKeyAndOrderFront(QObject* sender = nullptr);
    void orderFront(QObject* sender = nullptr);
    void orderOut(QObject* sender = nullptr);
    bool isKeyWindow() const { return m_key; }
    bool isMainWindow() const;
    bool isVisibleWindow() const { return isVisible(); }
    bool canBecomeKeyWindow() const { return true; }
    // Sends the close button's click: asks the delegate, then closes.
    void performClose(QObject* sender = nullptr);
    // Closes at once, without asking the delegate (hides QWidget::close:
    // a close that does not come through here — the desktop's — is the
    // user's, and asks).
    bool close();

    // ---- First responder ----
    // The focus widget of this window (null when none).
    QWidget* firstResponder() const;
    // Gives `widget` the keyboard focus (null: the window itself); answers
    // whether it took it.
    bool makeFirstResponder(QWidget* widget);

    // ---- Undo ----
    // The delegate's undo manager, else the window's own.
    UndoManager* undoManager();

    // ---- Sheets ----
    // Shows `sheet` attached to this window: window modal, not blocking.
    // The completion runs with the response given to `endSheet`.
    void beginSheet(Window* sheet, SheetCompletion completion = {});
    void endSheet(Window* sheet, long response = 0);
    // The front sheet, if any.
    Window* attachedSheet() const;
    std::vector<Window*> sheets() const;
    // The window this sheet is attached to.
    Window* sheetParent() const { return m_sheetParent.data(); }
    bool isSheet() const { return m_sheetParent != nullptr; }

    // Shows the error as an alert sheet of this window.
    void presentError(const PresentableError& error);

    // Every `Window` of the process (not closed ones' memory: all alive).
    static std::vector<Window*> allWindows();

signals:
    void firstResponderChanged(QWidget* widget);
    void keyWindowChanged(bool isKey);
    void frameChanged();
    void willClose();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ViewController;
    void becomeKey(bool key);
    void frameDidChange();

    std::shared_ptr<ViewController> m_contentViewController;
    QPointer<QObject> m_windowController;
    WeakRef<WindowDelegate> m_delegate;
    std::shared_ptr<Toolbar> m_toolbar;
    QPointer<QWidget> m_qtoolbar;
    WindowToolbarStyle m_toolbarStyle = WindowToolbarStyle::automatic;
    WindowTitleVisibility m_titleVisibility = WindowTitleVisibility::visible;
    bool m_titlebarTransparent = false;
    bool m_showsMenuBar = false;
    std::uint64_t m_styleMask = WindowStyleMask::standard;
    std::uint64_t m_collectionBehavior = 0;
    bool m_closeButtonHidden = false;
    bool m_programClose = false;
    bool m_closing = false;
    bool m_key = false;
    QString m_frameAutosaveName;
    bool m_restoringFrame = false;
    bool m_frameSaveScheduled = false;
    std::unique_ptr<UndoManager> m_undoManager;
    QPointer<Window> m_sheetParent;
    std::vector<std::pair<QPointer<Window>, SheetCompletion>> m_sheets;
    QPointer<QWidget> m_lastFocus;
    QMetaObject::Connection m_focusConnection;
};
