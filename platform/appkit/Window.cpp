#include "appkit/Window.h"

#include "HalvikDatabase/UndoManager.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Menu.h"
#include "appkit/Screen.h"
#include "appkit/Toolbar.h"
#include "appkit/ViewController.h"
#include "appkit/WindowController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

std::vector<Window*>& liveWindows()
{
    // Main thread only; never destroyed, so windows that outlive static
    // destruction can still leave it.
    static auto* windows = new std::vector<Window*>;
    return *windows;
}

// The height of the primary display, to flip between Qt's y-down and
// AppKit's y-up coordinates.
double primaryHeight()
{
    if (const auto screen = Screen::mainScreen()) return screen->frame().y() + screen->frame().height();
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry().height();
    return 0;
}

QRectF flipped(const QRectF& rect)
{
    return QRectF(rect.x(), primaryHeight() - rect.y() - rect.height(), rect.width(), rect.height());
}

QString frameKey(const QString& name)
{
    return QStringLiteral("NSWindow Frame ") + name;
}

// Finds the main-menu item whose key equivalent the event types.
std::shared_ptr<MenuItem> itemForKey(Menu& menu, const QKeySequence& typed, int depth = 0)
{
    if (depth > 16) return nullptr;
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem() || item->isHiddenOrHasHiddenAncestor()) continue;
        if (const auto& submenu = item->submenu()) {
            if (auto found = itemForKey(*submenu, typed, depth + 1)) return found;
            continue;
        }
        const QKeySequence own = item->keySequence();
        if (!own.isEmpty() && own.matches(typed) == QKeySequence::ExactMatch) return item;
    }
    return nullptr;
}

}  // namespace

Window::Window(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    liveWindows().push_back(this);
    setCentralWidget(new QWidget);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_focusConnection = connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && now->window() == this && now != m_lastFocus.data()) {
                m_lastFocus = now;
                emit firstResponderChanged(now);
            }
        });
    }
    registerAction("undo:", [this](QObject*) {
        if (UndoManager* manager = undoManager(); manager && manager->canUndo()) manager->undo();
    });
    registerAction("redo:", [this](QObject*) {
        if (UndoManager* manager = undoManager(); manager && manager->canRedo()) manager->redo();
    });
    registerAction("performClose:", [this](QObject* sender) { performClose(sender); });
}

Window::~Window()
{
    auto& windows = liveWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    QObject::disconnect(m_focusConnection);
    // The content controller keeps its view: take it out before Qt deletes
    // our children.
    if (m_contentViewController && m_contentViewController->viewIfLoaded() == centralWidget()) {
        QWidget* view = takeCentralWidget();
        if (view) {
            view->hide();
            view->setParent(nullptr);
        }
    }
    for (auto& [sheet, completion] : m_sheets) {
        if (sheet) sheet->m_sheetParent = nullptr;
    }
    if (m_toolbar && m_toolbar->m_window == this) m_toolbar->m_window = nullptr;
}

std::vector<Window*> Window::allWindows()
{
    return liveWindows();
}

// ---- Content

void Window::setContentViewController(std::shared_ptr<ViewController> controller)
{
    if (controller == m_contentViewController) return;
    // Qt deletes a replaced central widget: hand the old view back first.
    if (m_contentViewController && m_contentViewController->viewIfLoaded() == centralWidget()) {
        if (QWidget* old = takeCentralWidget()) {
            old->hide();
            old->setParent(nullptr);
        }
    }
    const std::shared_ptr<ViewController> previous = std::move(m_contentViewController);
    m_contentViewController = std::move(controller);
    if (m_contentViewController) {
        QWidget* view = m_contentViewController->view();
        setCentralWidget(view);
        view->show();
        if (!m_contentViewController->title().isEmpty() && windowTitle().isEmpty())
            setWindowTitle(m_contentViewController->title());
        const QSize preferred = m_contentViewController->preferredContentSize();
        if (preferred.isValid() && !preferred.isEmpty()) resize(preferred);
        m_contentViewController->syncAppearanceFromRoot();
    } else {
        setCentralWidget(new QWidget);
    }
    if (previous) previous->syncAppearanceFromRoot();
}

void Window::setContentView(QWidget* view)
{
    if (m_contentViewController) setContentViewController(nullptr);
    setCentralWidget(view ? view : new QWidget);
}

QRect Window::contentLayoutRect() const
{
    QWidget* content = centralWidget();
    return content ? content->rect() : QRect();
}

// ---- Controller and delegate

WindowController* Window::windowController() const
{
    return qobject_cast<WindowController*>(m_windowController.data());
}

void Window::setWindowController(WindowController* controller)
{
    m_windowController = controller;
}

void Window::setDelegate(WindowDelegate* delegate)
{
    m_delegate = delegate ? WeakRef<WindowDelegate>(delegate, delegate->windowDelegateLifetime()) : WeakRef<WindowDelegate>();
}

// ---- Toolbar

void Window::setToolbar(std::shared_ptr<Toolbar> toolbar)
{
    if (toolbar == m_toolbar) return;
    if (m_qtoolbar) {
        removeToolBar(static_cast<QToolBar*>(m_qtoolbar.data()));
        delete m_qtoolbar.data();
    }
    if (m_toolbar) m_toolbar->m_window = nullptr;
    m_toolbar = std::move(toolbar);
    if (!m_toolbar) return;
    m_toolbar->m_window = this;
    QToolBar* bar = m_toolbar->makeQToolBar(this);
    m_qtoolbar = bar;
    addToolBar(Qt::TopToolBarArea, bar);
    bar->setVisible(m_toolbar->isVisible());
    m_toolbar->validateVisibleItems();
}

void Window::setToolbarStyle(WindowToolbarStyle style)
{
    m_toolbarStyle = style;
    if (m_toolbar && style == WindowToolbarStyle::preference) m_toolbar->setDisplayMode(ToolbarDisplayMode::iconAndLabel);
}

void Window::setShowsMenuBar(bool shows)
{
    if (shows == m_showsMenuBar) return;
    m_showsMenuBar = shows;
    if (!shows) {
        if (QWidget* bar = menuWidget()) {
            setMenuWidget(nullptr);
            bar->deleteLater();
        }
        return;
    }
    if (const auto main = NSApp().mainMenu()) {
        if (auto bar = main->makeMenuBar()) setMenuBar(bar.release());
    }
}

// ---- Style

void Window::setStyleMask(std::uint64_t mask)
{
    m_styleMask = mask;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowMinimizeButtonHint, (mask & WindowStyleMask::miniaturizable) != 0);
    flags.setFlag(Qt::WindowMaximizeButtonHint, (mask & WindowStyleMask::resizable) != 0);
    flags.setFlag(Qt::WindowCloseButtonHint, (mask & WindowStyleMask::closable) != 0 && !m_closeButtonHidden);
    flags.setFlag(Qt::FramelessWindowHint, (mask & WindowStyleMask::titled) == 0);
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible) show();
}

void Window::setCloseButtonHidden(bool hidden)
{
    if (hidden == m_closeButtonHidden) return;
    m_closeButtonHidden = hidden;
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags.setFlag(Qt::WindowCloseButtonHint, !hidden && (m_styleMask & WindowStyleMask::closable) != 0);
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible) show();
}

// ---- Geometry

QRectF Window::frame() const
{
    return flipped(QRectF(frameGeometry()));
}

void Window::setFrame(const QRectF& frame, bool)
{
    const QRectF qt = flipped(frame);
    const QSize margins = frameGeometry().size() - geometry().size();
    resize(std::max(1, int(std::lround(qt.width())) - margins.width()),
           std::max(1, int(std::lround(qt.height())) - margins.height()));
    move(int(std::lround(qt.x())), int(std::lround(qt.y())));
}

void Window::setFrameTopLeftPoint(const QPointF& point)
{
    // AppKit's top-left is the top edge in y-up coordinates.
    move(int(std::lround(point.x())), int(std::lround(primaryHeight() - point.y())));
}

std::optional<Screen> Window::screen() const
{
    const QList<Screen> screens = Screen::screens();
    if (screens.isEmpty()) return std::nullopt;
    const QRectF mine = frame();
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const Screen& screen : screens) {
        const QRectF overlap = screen.frame().intersected(mine);
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    return best ? *best : screens.first();
}

double Window::backingScaleFactor() const
{
    if (const auto s = screen()) return s->backingScaleFactor();
    return devicePixelRatioF();
}

void Window::center()
{
    const auto s = screen();
    if (!s) return;
    const QRectF visible = s->visibleFrame();
    const QRectF mine = frame();
    const double x = std::floor(visible.x() + (visible.width() - mine.width()) / 2);
    // Somewhat above the middle: a third of the free height above, two
    // thirds below.
    const double y = std::floor(visible.y() + (visible.height() - mine.height()) * 2 / 3);
    setFrame(QRectF(x, y, mine.width(), mine.height()));
}

QString Window::frameDescriptor(const QRectF& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRectF> Window::frameFromDescriptor(const QString& descriptor)
{
    const QStringList parts = descriptor.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4) return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(values[i])) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

bool Window::setFrameAutosaveName(const QString& name)
{
    if (name == m_frameAutosaveName) return true;
    m_frameAutosaveName = name;
    if (name.isEmpty()) return true;
    if (!setFrameUsingName(name)) saveFrameUsingName(name);
    return true;
}

bool Window::setFrameUsingName(const QString& name)
{
    if (name.isEmpty()) return false;
    const auto stored = UserDefaults::standard().stringForKey(frameKey(name));
    if (!stored) return false;
    const auto frame = frameFromDescriptor(*stored);
    if (!frame) return false;
    m_restoringFrame = true;
    setFrame(*frame);
    m_restoringFrame = false;
    return true;
}

void Window::saveFrameUsingName(const QString& name) const
{
    if (name.isEmpty()) return;
    UserDefaults::standard().setString(frameDescriptor(frame()), frameKey(name));
}

void Window::frameDidChange()
{
    emit frameChanged();
    if (m_frameAutosaveName.isEmpty() || m_restoringFrame || m_frameSaveScheduled) return;
    // Once per event-loop turn, however many moves and resizes it saw.
    m_frameSaveScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_frameSaveScheduled = false;
        saveFrameUsingName(m_frameAutosaveName);
    });
}

void Window::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    frameDidChange();
    NotificationCenter::defaultCenter().post(QString(NSWindowDidMoveNotification), this);
}

void Window::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    frameDidChange();
    const Notification notification{QString(NSWindowDidResizeNotification), this, {}};
    NotificationCenter::defaultCenter().post(notification);
    if (auto* delegate = m_delegate.get()) delegate->windowDidResize(notification);
}

// ---- Ordering, key and main

void Window::makeKeyAndOrderFront(QObject*)
{
    show();
    raise();
    activateWindow();
    // Qt may not report the activation (no window manager, or offscreen):
    // the window counts as key once asked to be.
    if (!m_key) becomeKey(true);
}

void Window::orderFront(QObject*)
{
    show();
    raise();
}

void Window::orderOut(QObject*)
{
    hide();
    if (m_key) becomeKey(false);
}

bool Window::isMainWindow() const
{
    return NSApp().mainWindow() == this;
}

void Window::becomeKey(bool key)
{
    if (key == m_key) return;
    if (key) {
        // One key window at a time.
        for (Window* other : liveWindows()) {
            if (other != this && other->m_key) other->becomeKey(false);
        }
    }
    m_key = key;
    const Notification notification{key ? QString(NSWindowDidBecomeKeyNotification) : QString(NSWindowDidResignKeyNotification),
                                    this, {}};
    if (key) NSApp().windowDidBecomeKey(this);
    NotificationCenter::defaultCenter().post(notification);
    if (auto* delegate = m_delegate.get()) {
        if (key) delegate->windowDidBecomeKey(notification);
        else delegate->windowDidResignKey(notification);
    }
    emit keyWindowChanged(key);
    if (key && m_toolbar) m_toolbar->validateVisibleItems();
}

void Window::performClose(QObject*)
{
    QWidget::close();
}

bool Window::close()
{
    const bool previous = std::exchange(m_programClose, true);
    QPointer<Window> guard(this);
    const bool closed = QWidget::close();
    if (guard) m_programClose = previous;
    return closed;
}

bool Window::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        becomeKey(true);
        break;
    case QEvent::WindowDeactivate:
        // Another of our windows taking the focus resigns us through
        // becomeKey; a deactivation with none of ours active does too.
        if (QApplication::activeWindow() != this) becomeKey(false);
        break;
    case QEvent::Hide:
        if (m_key) becomeKey(false);
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void Window::closeEvent(QCloseEvent* event)
{
    if (!m_programClose) {
        // The user's close: the close button, performClose or the desktop.
        if (m_closeButtonHidden) {
            event->ignore();
            return;
        }
        if (auto* delegate = m_delegate.get(); delegate && !delegate->windowShouldClose(*this)) {
            event->ignore();
            return;
        }
    }
    QPointer<Window> guard(this);
    const Notification notification{QString(NSWindowWillCloseNotification), this, {}};
    emit willClose();
    if (auto* delegate = m_delegate.get()) delegate->windowWillClose(notification);
    if (!guard) return;
    NotificationCenter::defaultCenter().post(notification);
    if (!guard) return;
    if (!m_frameAutosaveName.isEmpty()) saveFrameUsingName(m_frameAutosaveName);
    // Sheets go with their window.
    m_closing = true;
    for (Window* sheet : sheets()) endSheet(sheet, NSModalResponseCancel);
    m_closing = false;
    event->accept();
    QMainWindow::closeEvent(event);
    if (m_key) becomeKey(false);
    NSApp().windowDidClose(this);
}

void Window::keyPressEvent(QKeyEvent* event)
{
    // Key equivalents of the main menu work in every window.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) {
        if (const auto main = NSApp().mainMenu()) {
            const QKeySequence typed(event->keyCombination());
            if (const auto item = itemForKey(*main, typed)) {
                item->performAction();
                event->accept();
                return;
            }
        }
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape cancels: a sheet ends, or the chain gets cancelOperation:.
        if (NSApp().sendActionFromWidget("cancelOperation:", firstResponder() ? firstResponder() : this, this)) {
            event->accept();
            return;
        }
        if (Window* parent = sheetParent()) {
            parent->endSheet(this, NSModalResponseCancel);
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// ---- First responder

QWidget* Window::firstResponder() const
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == this) return focus;
    QWidget* own = focusWidget();
    return own;
}

bool Window::makeFirstResponder(QWidget* widget)
{
    if (!widget) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (widget->window() != this || widget->focusPolicy() == Qt::NoFocus) return false;
    widget->setFocus(Qt::OtherFocusReason);
    if (m_lastFocus != widget) {
        m_lastFocus = widget;
        emit firstResponderChanged(widget);
    }
    return true;
}

// ---- Undo

UndoManager* Window::undoManager()
{
    if (auto* delegate = m_delegate.get()) {
        if (UndoManager* manager = delegate->windowWillReturnUndoManager(*this)) return manager;
    }
    if (!m_undoManager) m_undoManager = std::make_unique<UndoManager>();
    return m_undoManager.get();
}

// ---- Sheets

void Window::beginSheet(Window* sheet, SheetCompletion completion)
{
    if (!sheet || sheet == this) return;
    sheet->m_sheetParent = this;
    m_sheets.emplace_back(sheet, std::move(completion));
    sheet->setParent(this, Qt::Sheet | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    // Over the middle of the window's top, as a sheet hangs.
    const QRect mine = geometry();
    sheet->move(mine.x() + std::max(0, (mine.width() - sheet->width()) / 2), mine.y() + 24);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    if (!sheet->m_key) sheet->becomeKey(true);
}

void Window::endSheet(Window* sheet, long response)
{
    auto it = std::find_if(m_sheets.begin(), m_sheets.end(), [sheet](const auto& entry) { return entry.first == sheet; });
    if (it == m_sheets.end()) return;
    SheetCompletion completion = std::move(it->second);
    m_sheets.erase(it);
    if (sheet) {
        sheet->m_sheetParent = nullptr;
        sheet->hide();
        if (sheet->m_key) sheet->becomeKey(false);
    }
    if (isVisible() && !m_closing) makeKeyAndOrderFront();
    if (completion) completion(response);
}

Window* Window::attachedSheet() const
{
    for (auto it = m_sheets.rbegin(); it != m_sheets.rend(); ++it) {
        if (it->first) return it->first.data();
    }
    return nullptr;
}

std::vector<Window*> Window::sheets() const
{
    std::vector<Window*> result;
    for (const auto& entry : m_sheets) {
        if (entry.first) result.push_back(entry.first.data());
    }
    return result;
}

void Window::presentError(const PresentableError& error)
{
    Alert::beginSheet(Alert::alertWithError(error), this);
}
