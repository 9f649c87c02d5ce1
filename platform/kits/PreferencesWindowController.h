#pragma once

// The preferences window: one pane at a time under a toolbar that lists
// every pane (icon and title). A pane is a view controller that also adopts
// `PreferencePane` (its identifier, which is also its toolbar item's
// identifier, its title and its icon).
//
//   auto controller = std::make_shared<PreferencesWindowController>();
//   controller->window()->setDelegate(controller.get());
//   controller->window()->setToolbarStyle(WindowToolbarStyle::preference);
//   controller->setCenterToolbarItems(false);
//   controller->setPreferencePanes(panes);
//   controller->showPreferencesWindow();
//
// Activating a pane puts its view in the window, titles the window after it
// and selects its toolbar item; the window takes the pane's preferred
// content size (its view's size hint when it has none), resized in a short
// animation when asked for and the window is on screen. Clicking a toolbar
// item activates its pane with the animation. A pane's view loads when the
// pane is first activated; it appears while it is the active pane of the
// shown window (closing hides the window, the panes stay).
//
// Main thread only.

#include "appkit/Toolbar.h"
#include "appkit/ViewController.h"
#include "appkit/WindowController.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QPropertyAnimation;

class PreferencePane {
public:
    virtual ~PreferencePane() = default;
    // The pane's identifier; also its toolbar item's.
    virtual QString preferencePaneIdentifier() const = 0;
    virtual QString preferencePaneTitle() const = 0;
    // Made anew on every call.
    virtual QIcon toolbarItemImage() const = 0;
};

class PreferencesWindowController : public WindowController, public WindowDelegate, public ToolbarDelegate {
    Q_OBJECT

public:
    // The toolbar items' action.
    static inline const Selector selectPaneAction = Selector("selectPane:");

    explicit PreferencesWindowController(std::vector<std::shared_ptr<ViewController>> panes = {});
    ~PreferencesWindowController() override;

    // The panes in toolbar order. Controllers that do not adopt
    // PreferencePane are left out (and logged). Setting them again replaces
    // the toolbar's items; the active pane stays when it is still among them.
    const std::vector<std::shared_ptr<ViewController>>& preferencePanes() const { return m_panes; }
    void setPreferencePanes(std::vector<std::shared_ptr<ViewController>> panes);
    static PreferencePane* paneInterface(const ViewController* controller);

    // Whether the toolbar centres its items (on unless turned off).
    bool centerToolbarItems() const { return m_centerToolbarItems; }
    void setCenterToolbarItems(bool centers);

    // Shows the window in front, key, with the active pane (the first one
    // when none was activated yet).
    void showPreferencesWindow();

    // Puts `pane` (one of the panes) in the window and selects its toolbar
    // item; anything else is ignored.
    void activatePane(ViewController* pane, bool animated);
    // The pane with that identifier; answers whether there was one.
    bool activatePaneWithIdentifier(const QString& identifier, bool animated);
    // The same as activatePane.
    void selectPane(ViewController* pane, bool animated) { activatePane(pane, animated); }
    ViewController* activePane() const { return m_active.data(); }
    ViewController* paneWithIdentifier(const QString& identifier) const;

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo with the window's undo
    // manager (its delegate's answer), unless the focused widget undoes
    // itself (a text field takes its own keys first). Answers whether
    // something was undone or redone.
    bool undoInWindow();
    bool redoInWindow();

    // The window's size for a pane's content (without the toolbar).
    QSize contentSizeForPane(ViewController* pane);

    void loadWindow() override;

    // ToolbarDelegate
    std::shared_ptr<ToolbarItem> toolbarItemForIdentifier(Toolbar& toolbar, const QString& identifier,
                                                          bool willBeInsertedIntoToolbar) override;
    QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) override;
    QStringList toolbarSelectableItemIdentifiers(Toolbar& toolbar) override;

signals:
    void activePaneChanged(ViewController* pane);

private:
    QStringList paneIdentifiers() const;
    void reloadToolbar();

    std::vector<std::shared_ptr<ViewController>> m_panes;
    QPointer<ViewController> m_active;
    QPointer<QWidget> m_container;
    QPointer<QPropertyAnimation> m_animation;
    bool m_centerToolbarItems = true;
};
