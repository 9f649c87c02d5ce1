#include "appkit/ViewController.h"

#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Log.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

Log::Logger log()
{
    return Log::Logger(QStringLiteral("info.kestrova.appkit"), QStringLiteral("ViewController"));
}

// Which controller a view belongs to (main thread only).
QHash<const QWidget*, ViewController*>& controllersByView()
{
    // Never destroyed: controllers may outlive static destruction.
    static auto* table = new QHash<const QWidget*, ViewController*>;
    return *table;
}

// A nib that should exist but does not: the interface is broken, and
// nothing sensible can be shown.
[[noreturn]] void stopForMissingNib(const QString& nibName, const char* className)
{
    const QByteArray text = QStringLiteral("Fatal error: %1: no nib named \"%2\"\n")
                                .arg(QString::fromLatin1(className), nibName)
                                .toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

ViewController::ViewController(const QString& nibName) : m_nibName(nibName) {}

ViewController::~ViewController()
{
    // Children first: their views may sit inside ours.
    for (auto& child : m_children) child->m_parent = nullptr;
    m_children.clear();
    for (auto& presented : m_presented) presented->m_presenting = nullptr;
    if (m_view) {
        controllersByView().remove(m_view.data());
        m_view->removeEventFilter(this);
        QObject::disconnect(m_parentDestroyed);
        delete m_view.data();
    }
}

QWidget* ViewController::view()
{
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        if (!m_view) setView(new QWidget);
        m_loading = false;
        viewDidLoad();
        emit viewLoaded();
    }
    return m_view.data();
}

void ViewController::loadView()
{
    if (m_nibName.isEmpty()) {
        setView(new QWidget);
        return;
    }
    if (!Nib::exists(m_nibName)) stopForMissingNib(m_nibName, metaObject()->className());
    QWidget* built = Nib::instantiate(m_nibName, *this);
    setView(built ? built : new QWidget);
}

void ViewController::setView(QWidget* view)
{
    if (view == m_view.data()) return;
    if (m_view) {
        QWidget* old = m_view.data();
        controllersByView().remove(old);
        old->removeEventFilter(this);
        QObject::disconnect(m_parentDestroyed);
        m_view = nullptr;
        delete old;
    }
    adoptView(view);
}

void ViewController::adoptView(QWidget* view)
{
    m_view = view;
    if (!view) return;
    controllersByView().insert(view, this);
    view->installEventFilter(this);
    watchParentOf(view);
}

void ViewController::watchParentOf(QWidget* view)
{
    QObject::disconnect(m_parentDestroyed);
    QWidget* parent = view->parentWidget();
    if (!parent) return;
    // A parent's destructor announces itself before it deletes its
    // children: the view leaves it then and lives on with its controller.
    m_parentDestroyed = connect(parent, &QObject::destroyed, this, [this] {
        if (QWidget* v = m_view.data()) {
            v->hide();
            v->setParent(nullptr);
        }
    });
}

ViewController* ViewController::controllerForView(const QWidget* view)
{
    return view ? controllersByView().value(view, nullptr) : nullptr;
}

Window* ViewController::window() const
{
    return m_view ? qobject_cast<Window*>(m_view->window()) : nullptr;
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view.data()) {
        switch (event->type()) {
        case QEvent::ParentChange:
            watchParentOf(m_view.data());
            syncAppearanceFromRoot();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            syncAppearanceFromRoot();
            break;
        case QEvent::Resize:
            viewDidLayout();
            break;
        case QEvent::LayoutRequest:
            // Qt lays out after this event; report once the layout ran.
            QMetaObject::invokeMethod(this, [this] { if (m_view) viewDidLayout(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ViewController::syncAppearanceFromRoot()
{
    ViewController* root = this;
    while (root->m_parent) root = root->m_parent.data();
    root->syncAppearance();
}

void ViewController::syncAppearance()
{
    if (m_syncing) return;
    m_syncing = true;
    QPointer<ViewController> guard(this);
    const bool visible = m_view && m_view->isVisible() && m_view->window()->isVisible();
    if (visible && !m_appeared) {
        m_appeared = true;
        viewWillAppear();
        if (guard) viewDidAppear();
    } else if (!visible && m_appeared) {
        m_appeared = false;
        viewWillDisappear();
        if (guard) viewDidDisappear();
    }
    if (!guard) return;
    // Children after their parent; copy: a callback may change the list.
    const auto children = m_children;
    for (const auto& child : children) child->syncAppearance();
    m_syncing = false;
}

void ViewController::setTitle(const QString& title)
{
    if (title == m_title) return;
    m_title = title;
    emit titleChanged(title);
}

void ViewController::setPreferredContentSize(const QSize& size)
{
    if (size == m_preferredContentSize) return;
    m_preferredContentSize = size;
    emit preferredContentSizeChanged(size);
}

Responder* ViewController::supplementalTargetForAction(const Selector&, QObject*)
{
    return nullptr;
}

// ---- Children

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    insertChildViewController(std::move(child), static_cast<int>(m_children.size()));
}

void ViewController::insertChildViewController(std::shared_ptr<ViewController> child, int index)
{
    if (!child || child.get() == this) return;
    if (child->m_parent) child->removeFromParentViewController();
    index = std::clamp(index, 0, static_cast<int>(m_children.size()));
    child->m_parent = this;
    ViewController* raw = child.get();
    m_children.insert(m_children.begin() + index, std::move(child));
    raw->syncAppearance();
}

void ViewController::removeChildViewControllerAtIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_children.size())) return;
    // Keep it alive until we are done with it.
    const std::shared_ptr<ViewController> child = m_children[static_cast<size_t>(index)];
    m_children.erase(m_children.begin() + index);
    child->m_parent = nullptr;
}

void ViewController::removeFromParentViewController()
{
    ViewController* parent = m_parent.data();
    if (!parent) return;
    for (size_t i = 0; i < parent->m_children.size(); ++i) {
        if (parent->m_children[i].get() == this) {
            parent->removeChildViewControllerAtIndex(static_cast<int>(i));
            return;
        }
    }
    m_parent = nullptr;
}

// ---- Presentation

void ViewController::presentAsSheet(std::shared_ptr<ViewController> controller)
{
    if (!controller) return;
    Window* host = window();
    auto* sheet = new Window;
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->setContentViewController(controller);
    if (!controller->title().isEmpty()) sheet->setTitle(controller->title());
    const QSize preferred = controller->preferredContentSize();
    if (preferred.isValid() && !preferred.isEmpty()) sheet->resize(preferred);
    controller->m_presenting = this;
    controller->m_presentationWindow = sheet;
    m_presented.push_back(controller);
    if (host) host->beginSheet(sheet);
    else sheet->makeKeyAndOrderFront();
}

void ViewController::presentAsModalWindow(std::shared_ptr<ViewController> controller)
{
    if (!controller) return;
    auto* window = new Window;
    window->setContentViewController(controller);
    if (!controller->title().isEmpty()) window->setTitle(controller->title());
    const QSize preferred = controller->preferredContentSize();
    if (preferred.isValid() && !preferred.isEmpty()) window->resize(preferred);
    controller->m_presenting = this;
    controller->m_presentationWindow = window;
    m_presented.push_back(controller);
    window->makeKeyAndOrderFront();
}

void ViewController::dismissViewController(ViewController* controller)
{
    if (!controller) return;
    auto it = std::find_if(m_presented.begin(), m_presented.end(),
                           [controller](const auto& p) { return p.get() == controller; });
    if (it == m_presented.end()) return;
    const std::shared_ptr<ViewController> keep = *it;
    m_presented.erase(it);
    keep->m_presenting = nullptr;
    Window* shown = keep->m_presentationWindow.data();
    keep->m_presentationWindow = nullptr;
    if (!shown) return;
    if (Window* parent = shown->sheetParent()) parent->endSheet(shown);
    else shown->close();
    // The window lets go of the controller; the view lives on with it.
    shown->setContentViewController(nullptr);
    shown->deleteLater();
}

void ViewController::dismiss(QObject*)
{
    if (ViewController* presenter = m_presenting.data()) presenter->dismissViewController(this);
}
