#include "kits/PreferencesWindowController.h"

#include "HalvikDatabase/UndoManager.h"
#include "appkit/Window.h"
#include "foundation/Log.h"

#include <QKeySequence>
#include <QPropertyAnimation>
#include <QShortcut>
#include <algorithm>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("PreferencesWindow"));
    return log;
}

// Panes smaller than this still get a usable window.
constexpr int minimumPaneWidth = 480;
constexpr int minimumPaneHeight = 200;

}  // namespace

PreferencesWindowController::PreferencesWindowController(std::vector<std::shared_ptr<ViewController>> panes)
{
    registerAction(selectPaneAction, [this](QObject* sender) {
        if (auto* item = qobject_cast<ToolbarItem*>(sender)) activatePaneWithIdentifier(item->itemIdentifier(), true);
    });
    setPreferencePanes(std::move(panes));
}

PreferencesWindowController::~PreferencesWindowController()
{
    if (m_animation) m_animation->stop();
    // The panes' views belong to their controllers, not to the window.
    for (const auto& pane : m_panes)
        if (QWidget* view = pane->viewIfLoaded()) view->setParent(nullptr);
}

PreferencePane* PreferencesWindowController::paneInterface(const ViewController* controller)
{
    return dynamic_cast<PreferencePane*>(const_cast<ViewController*>(controller));
}

void PreferencesWindowController::setPreferencePanes(std::vector<std::shared_ptr<ViewController>> panes)
{
    std::vector<std::shared_ptr<ViewController>> kept;
    for (auto& pane : panes) {
        if (!pane) continue;
        if (!paneInterface(pane.get())) {
            logger().error(QStringLiteral("Not a preference pane: %1").arg(QString::fromUtf8(pane->metaObject()->className())));
            continue;
        }
        kept.push_back(std::move(pane));
    }
    // Views of panes that leave stop being shown here.
    for (const auto& old : m_panes) {
        const bool stays = std::any_of(kept.begin(), kept.end(), [&](const auto& p) { return p == old; });
        if (!stays && old->viewIfLoaded()) {
            old->viewIfLoaded()->hide();
            old->viewIfLoaded()->setParent(nullptr);
        }
    }
    m_panes = std::move(kept);
    if (m_active && !paneWithIdentifier(paneInterface(m_active)->preferencePaneIdentifier())) m_active = nullptr;
    reloadToolbar();
}

void PreferencesWindowController::setCenterToolbarItems(bool centers)
{
    m_centerToolbarItems = centers;
    if (Window* w = windowIfLoaded())
        if (auto toolbar = w->toolbar()) toolbar->setCentersItems(centers);
}

QStringList PreferencesWindowController::paneIdentifiers() const
{
    QStringList identifiers;
    for (const auto& pane : m_panes) identifiers << paneInterface(pane.get())->preferencePaneIdentifier();
    return identifiers;
}

ViewController* PreferencesWindowController::paneWithIdentifier(const QString& identifier) const
{
    for (const auto& pane : m_panes)
        if (paneInterface(pane.get())->preferencePaneIdentifier() == identifier) return pane.get();
    return nullptr;
}

void PreferencesWindowController::reloadToolbar()
{
    Window* w = windowIfLoaded();
    if (!w || !w->toolbar()) return;
    w->toolbar()->reloadItems();
    w->toolbar()->setSelectedItemIdentifier(m_active ? paneInterface(m_active)->preferencePaneIdentifier() : QString());
}

void PreferencesWindowController::loadWindow()
{
    auto* w = new Window;
    w->setStyleMask(WindowStyleMask::titled | WindowStyleMask::closable | WindowStyleMask::miniaturizable);
    auto toolbar = std::make_shared<Toolbar>(QStringLiteral("PreferencesWindowToolbar"));
    toolbar->setCentersItems(m_centerToolbarItems);
    toolbar->setDisplayMode(ToolbarDisplayMode::iconAndLabel);
    toolbar->setDelegate(this);
    w->setToolbar(toolbar);
    auto* container = new QWidget;
    container->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    w->setContentView(container);
    m_container = container;
    // Window-wide undo keys; a focused text field overrides them for its own text.
    const auto addShortcut = [this, w](const QKeySequence& keys, bool undo) {
        auto* shortcut = new QShortcut(keys, w);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, undo] { undo ? undoInWindow() : redoInWindow(); });
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), true);
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), false);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), false);
    setWindow(w);
}

QSize PreferencesWindowController::contentSizeForPane(ViewController* pane)
{
    if (!pane) return QSize(minimumPaneWidth, minimumPaneHeight);
    QSize size = pane->preferredContentSize();
    if (!size.isValid() || size.isEmpty()) size = pane->view()->sizeHint();
    return size.expandedTo(QSize(minimumPaneWidth, minimumPaneHeight));
}

void PreferencesWindowController::activatePane(ViewController* pane, bool animated)
{
    const bool known = pane && std::any_of(m_panes.begin(), m_panes.end(), [&](const auto& p) { return p.get() == pane; });
    if (!known) return;
    Window* w = window();
    PreferencePane* info = paneInterface(pane);
    if (m_active != pane) {
        if (m_active && m_active->viewIfLoaded()) {
            m_active->viewIfLoaded()->hide();
            m_container->layout()->removeWidget(m_active->viewIfLoaded());
        }
        m_active = pane;
        QWidget* view = pane->view();
        m_container->layout()->addWidget(view);
        view->show();
    }
    w->setTitle(info->preferencePaneTitle());
    if (auto toolbar = w->toolbar()) toolbar->setSelectedItemIdentifier(info->preferencePaneIdentifier());

    const QSize content = contentSizeForPane(pane);
    const int toolbarHeight = w->contentLayoutRect().top() > 0 ? w->contentLayoutRect().top() : 0;
    int barHeight = toolbarHeight;
    if (barHeight == 0) {
        if (auto toolbar = w->toolbar())
            if (auto* bar = w->findChild<QToolBar*>()) barHeight = bar->sizeHint().height();
    }
    QSize target(content.width(), content.height() + barHeight);
    // Wide enough for every pane's toolbar item.
    if (auto* bar = w->findChild<QToolBar*>()) target.setWidth(std::max(target.width(), bar->sizeHint().width()));
    if (m_animation) m_animation->stop();
    if (animated && w->isVisible()) {
        auto* animation = new QPropertyAnimation(w, "size", w);
        animation->setDuration(200);
        animation->setStartValue(w->size());
        animation->setEndValue(target);
        m_animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        w->resize(target);
    }
    emit activePaneChanged(pane);
}

bool PreferencesWindowController::activatePaneWithIdentifier(const QString& identifier, bool animated)
{
    ViewController* pane = paneWithIdentifier(identifier);
    if (!pane) return false;
    activatePane(pane, animated);
    return true;
}

bool PreferencesWindowController::undoInWindow()
{
    Window* w = windowIfLoaded();
    UndoManager* manager = w ? w->undoManager() : nullptr;
    if (!manager || !manager->canUndo()) return false;
    manager->undo();
    return true;
}

bool PreferencesWindowController::redoInWindow()
{
    Window* w = windowIfLoaded();
    UndoManager* manager = w ? w->undoManager() : nullptr;
    if (!manager || !manager->canRedo()) return false;
    manager->redo();
    return true;
}

void PreferencesWindowController::showPreferencesWindow()
{
    window();
    if (!m_active && !m_panes.empty()) activatePane(m_panes.front().get(), false);
    showWindow(nullptr);
}

std::shared_ptr<ToolbarItem> PreferencesWindowController::toolbarItemForIdentifier(Toolbar&, const QString& identifier, bool)
{
    ViewController* pane = paneWithIdentifier(identifier);
    if (!pane) return nullptr;
    PreferencePane* info = paneInterface(pane);
    auto item = std::make_shared<ToolbarItem>(identifier);
    item->setLabel(info->preferencePaneTitle());
    item->setToolTip(info->preferencePaneTitle());
    item->setImage(info->toolbarItemImage());
    item->setTarget(this);
    item->setAction(selectPaneAction);
    return item;
}

QStringList PreferencesWindowController::toolbarDefaultItemIdentifiers(Toolbar&)
{
    return paneIdentifiers();
}

QStringList PreferencesWindowController::toolbarSelectableItemIdentifiers(Toolbar&)
{
    return paneIdentifiers();
}
