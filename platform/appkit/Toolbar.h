#pragma once

// Window toolbars (NSToolbar, NSToolbarItem) as a model, rendered into a
// QToolBar by the window that shows it.
//
// Items come from the toolbar's delegate by identifier (the default
// identifiers, each made by `toolbarItemForIdentifier`), or are inserted
// directly. An item shows its view when it has one, else a tool button
// with its image and label that sends its action (target/action, through
// the responder chain without a target) when clicked.
//
// Validation (`validateVisibleItems`, run by the window when it becomes
// key, after every action sent through the application, and on request):
// an item without a view and with an action is enabled when its action
// finds a receiver and that receiver, when it adopts ToolbarItemValidation,
// answers true to `validateToolbarItem` (else, when it adopts
// UserInterfaceValidations, `validateUserInterfaceItem`). An item with a
// view keeps its enabled state unless a subclass overrides `validate()`.
// Items with `autovalidates` off are left alone.
//
// Selectable items (the delegate's selectable identifiers) render as
// checkable buttons; the selected one follows `selectedItemIdentifier`.
//
// Main thread only.

#include "appkit/Responder.h"
#include "appkit/TargetAction.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QToolBar;
class QWidget;
class Toolbar;
class Window;

// The built-in item identifiers.
inline constexpr QLatin1String ToolbarFlexibleSpaceItemIdentifier{"NSToolbarFlexibleSpaceItem"};
inline constexpr QLatin1String ToolbarSpaceItemIdentifier{"NSToolbarSpaceItem"};
inline constexpr QLatin1String ToolbarSidebarTrackingSeparatorItemIdentifier{"NSToolbarSidebarTrackingSeparatorItem"};

enum class ToolbarDisplayMode { defaultMode = 0, iconAndLabel = 1, iconOnly = 2, labelOnly = 3 };

class ToolbarItem : public QObject, public ValidatedUserInterfaceItem {
    Q_OBJECT

public:
    explicit ToolbarItem(const QString& itemIdentifier);
    ~ToolbarItem() override;

    QString itemIdentifier() const { return m_identifier; }
    Toolbar* toolbar() const { return m_toolbar.data(); }

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QString paletteLabel() const { return m_paletteLabel.isEmpty() ? m_label : m_paletteLabel; }
    void setPaletteLabel(const QString& label) { m_paletteLabel = label; }
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    QIcon image() const { return m_image; }
    void setImage(const QIcon& image);

    // A custom view (owned by the item while it is not shown; the toolbar's
    // rendering takes it over while shown and hands it back).
    QWidget* view() const { return m_view.data(); }
    void setView(QWidget* view);

    // Target and action (a weak target; none: the responder chain).
    Selector action() const override { return m_targetAction.action(); }
    void setAction(const Selector& action) { m_targetAction.setAction(action); }
    Responder* target() const { return m_targetAction.target(); }
    void setTarget(Responder* target) { m_targetAction.setTarget(target); }
    std::int64_t tag() const override { return m_tag; }
    void setTag(std::int64_t tag) { m_tag = tag; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool autovalidates() const { return m_autovalidates; }
    void setAutovalidates(bool autovalidates) { m_autovalidates = autovalidates; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered) { m_bordered = bordered; }
    bool isNavigational() const { return m_navigational; }
    void setNavigational(bool navigational) { m_navigational = navigational; }

    // Sends the action as a click on the item does; answers whether
    // someone handled it.
    bool sendAction();
    // Updates the enabled state (see the top of this file).
    virtual void validate();

signals:
    void changed();
    void triggered();

private:
    friend class Toolbar;
    QString m_identifier;
    QPointer<Toolbar> m_toolbar;
    QString m_label;
    QString m_paletteLabel;
    QString m_toolTip;
    QIcon m_image;
    QPointer<QWidget> m_view;
    TargetAction m_targetAction;
    std::int64_t m_tag = 0;
    bool m_enabled = true;
    bool m_autovalidates = true;
    bool m_hidden = false;
    bool m_bordered = true;
    bool m_navigational = false;
};

// Adopted by receivers of toolbar actions that decide whether the items are
// enabled.
class ToolbarItemValidation {
public:
    virtual ~ToolbarItemValidation() = default;
    virtual bool validateToolbarItem(ToolbarItem& item) = 0;
};

class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    virtual std::shared_ptr<ToolbarItem> toolbarItemForIdentifier(Toolbar& toolbar, const QString& identifier,
                                                                  bool willBeInsertedIntoToolbar)
    {
        return nullptr;
    }
    virtual QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) { return {}; }
    virtual QStringList toolbarAllowedItemIdentifiers(Toolbar& toolbar) { return toolbarDefaultItemIdentifiers(toolbar); }
    virtual QStringList toolbarSelectableItemIdentifiers(Toolbar& toolbar) { return {}; }

    std::weak_ptr<const void> toolbarDelegateLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

class Toolbar : public QObject {
    Q_OBJECT

public:
    explicit Toolbar(const QString& identifier = {});
    ~Toolbar() override;

    QString identifier() const { return m_identifier; }

    // Weak. Setting a delegate (re)loads the items from its default
    // identifiers.
    ToolbarDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ToolbarDelegate* delegate);
    // Asks the delegate again for every default item.
    void reloadItems();

    const std::vector<std::shared_ptr<ToolbarItem>>& items() const { return m_items; }
    // The items shown (not hidden).
    std::vector<std::shared_ptr<ToolbarItem>> visibleItems() const;
    std::shared_ptr<ToolbarItem> itemWithIdentifier(const QString& identifier) const;
    // Through the delegate (built-in identifiers: space items).
    void insertItemWithItemIdentifier(const QString& identifier, int index);
    // Directly (index clamped).
    void insertItem(std::shared_ptr<ToolbarItem> item, int index);
    void removeItemAtIndex(int index);

    QString selectedItemIdentifier() const { return m_selectedIdentifier; }
    void setSelectedItemIdentifier(const QString& identifier);

    ToolbarDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(ToolbarDisplayMode mode);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool allowsUserCustomization() const { return m_allowsUserCustomization; }
    void setAllowsUserCustomization(bool allows) { m_allowsUserCustomization = allows; }
    bool showsBaselineSeparator() const { return m_showsBaselineSeparator; }
    void setShowsBaselineSeparator(bool shows) { m_showsBaselineSeparator = shows; }
    // Centres the items (preference-style toolbars).
    bool centersItems() const { return m_centersItems; }
    void setCentersItems(bool centers);

    // Validates every visible item.
    void validateVisibleItems();

    // The window showing the toolbar, if any.
    Window* window() const { return m_window.data(); }

    // The rendered QToolBar (made on first use; owned by the caller that
    // places it, normally the window).
    QToolBar* makeQToolBar(QWidget* parent);
    // The widget showing an item in the rendered toolbar (its view, or its
    // tool button), null when not rendered.
    QWidget* widgetForItem(const ToolbarItem* item) const;

signals:
    void itemsChanged();
    void selectionChanged(const QString& identifier);

private:
    friend class ToolbarItem;
    friend class Window;
    void attach(const std::shared_ptr<ToolbarItem>& item);
    void render();
    void itemChanged(ToolbarItem* item);
    QStringList selectableIdentifiers() const;

    QString m_identifier;
    WeakRef<ToolbarDelegate> m_delegate;
    std::vector<std::shared_ptr<ToolbarItem>> m_items;
    QString m_selectedIdentifier;
    ToolbarDisplayMode m_displayMode = ToolbarDisplayMode::defaultMode;
    bool m_visible = true;
    bool m_allowsUserCustomization = false;
    bool m_showsBaselineSeparator = true;
    bool m_centersItems = false;
    QPointer<Window> m_window;
    QPointer<QToolBar> m_qtoolbar;
    std::vector<QPointer<QWidget>> m_rendered;  // parallel to m_items while rendered
};
