#include "appkit/WindowController.h"

#include "appkit/ViewController.h"
#include "appkit/Window.h"

WindowController::WindowController(Window* window)
{
    if (window) {
        m_window = window;
        window->setWindowController(this);
    }
}

WindowController::~WindowController()
{
    if (Window* window = m_window.data()) {
        window->setWindowController(nullptr);
        delete window;
    }
}

Window* WindowController::window()
{
    if (!m_window && !m_loading) {
        m_loading = true;
        windowWillLoad();
        loadWindow();
        if (!m_window) setWindow(new Window);
        m_loading = false;
        windowWasLoaded();
    }
    return m_window.data();
}

void WindowController::loadWindow()
{
    setWindow(new Window);
}

void WindowController::setWindow(Window* window)
{
    if (window == m_window.data()) return;
    if (Window* old = m_window.data()) {
        old->setWindowController(nullptr);
        m_window = nullptr;
        old->hide();
        old->deleteLater();
    }
    m_window = window;
    if (window) {
        window->setWindowController(this);
        if (!m_frameAutosaveName.isEmpty()) window->setFrameAutosaveName(m_frameAutosaveName);
    }
}

void WindowController::windowWasLoaded()
{
    if (m_didLoad) return;
    m_didLoad = true;
    windowDidLoad();
    emit windowLoaded();
}

void WindowController::finishLoadingFromStoryboard(Storyboard* storyboard)
{
    m_storyboard = storyboard;
    if (Window* w = m_window.data()) {
        if (ViewController* content = w->contentViewController()) {
            if (!content->storyboard()) content->setStoryboard(storyboard);
        }
    }
    awakeFromNib();
    if (m_window) windowWasLoaded();
}

ViewController* WindowController::contentViewController() const
{
    return m_window ? m_window->contentViewController() : nullptr;
}

void WindowController::setContentViewController(std::shared_ptr<ViewController> controller)
{
    window()->setContentViewController(std::move(controller));
}

void WindowController::showWindow(QObject*)
{
    Window* w = window();
    if (!w) return;
    w->makeKeyAndOrderFront();
}

void WindowController::close()
{
    if (Window* w = m_window.data()) w->close();
}

void WindowController::setWindowFrameAutosaveName(const QString& name)
{
    m_frameAutosaveName = name;
    if (Window* w = m_window.data()) w->setFrameAutosaveName(name);
}
