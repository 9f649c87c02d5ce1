#pragma once

// The status bar and its items (NSStatusBar, NSStatusItem) over the
// desktop's tray (QSystemTrayIcon with the item's QMenu).
//
// The item's button carries a title, an image and a tool tip. The title is
// laid out by `StatusItemLayout`: the item is as wide as padding, image and
// title need (or its fixed length), capped by the button's maximum width;
// a title that does not fit is shortened in the middle ("Proj…ame") and
// drawn right-aligned. A tray cannot show text, so the item's tray icon is
// the image with the laid-out title rendered beside it, and the tray's tool
// tip shows the whole title (and the button's tool tip).
//
// Without a tray (no desktop, or tests under the offscreen platform) the
// items are kept as a model only; everything but the drawing on screen
// works the same.
//
// Main thread only.

#include "appkit/Responder.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QLatin1String>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Menu;
class QObject;
class QSystemTrayIcon;
class StatusBar;
class StatusItem;

inline constexpr double NSVariableStatusItemLength = -1;
inline constexpr double NSSquareStatusItemLength = -2;

inline constexpr QLatin1String NSAppearanceNameAqua{"NSAppearanceNameAqua"};
inline constexpr QLatin1String NSAppearanceNameDarkAqua{"NSAppearanceNameDarkAqua"};

// How a status item's title is fitted (a pure function of its inputs).
struct StatusItemLayout {
    static constexpr double thickness = 22;           // the bar's height
    static constexpr double horizontalPadding = 4;    // on each side
    static constexpr double imageTitleSpacing = 3;    // between image and title
    static constexpr double defaultMaximumWidth = 200;

    // The bound a width setting asks for: negative means none, 0 the
    // default (200), anything else itself.
    static std::optional<double> maximumWidthForSetting(double setting);

    struct Result {
        QString displayedTitle;  // the title as drawn
        double width = 0;        // the item's width
        double titleWidth = 0;   // the drawn title's width
        double availableTitleWidth = 0;
        bool truncated = false;
    };
    // `length`: NSVariableStatusItemLength, NSSquareStatusItemLength or a
    // fixed width; `maximumWidth`: the cap, if any. Line breaks in the
    // title become spaces.
    static Result compute(const QString& title, const QFontMetricsF& metrics, const QSizeF& imageSize,
                          double length, std::optional<double> maximumWidth,
                          Qt::TextElideMode elideMode = Qt::ElideMiddle);
};

class StatusBarButton {
public:
    using AppearanceObserver = std::function<void(const QString& oldName, const QString& newName)>;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QIcon image() const { return m_image; }
    void setImage(const QIcon& image);
    // The size the image is drawn at (default 18×18).
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size);
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    QFont font() const;
    void setFont(const QFont& font);

    // Drawn dimmed (tracking paused).
    bool appearsDisabled() const { return m_appearsDisabled; }
    void setAppearsDisabled(bool disabled);
    bool isHighlighted() const { return m_highlighted; }
    void highlight(bool flag);

    // The width bound (a constraint "width <= bound"); none: unbounded.
    std::optional<double> maximumWidth() const { return m_maximumWidth; }
    void setMaximumWidth(std::optional<double> width);

    // The title's alignment within the item (right by default).
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // How a title that does not fit is shortened (in the middle by default).
    Qt::TextElideMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(Qt::TextElideMode mode);

    // Without a menu, clicking sends this action (to the target, or along
    // the responder chain).
    Selector action() const { return m_action; }
    void setAction(const Selector& action) { m_action = action; }
    Responder* target() const { return m_target.get(); }
    void setTarget(Responder* target) { m_target = target ? target->weakReference() : WeakRef<Responder>(); }

    // The title laid out for the item's length and this button's bound.
    StatusItemLayout::Result layout() const;
    QString displayedTitle() const { return layout().displayedTitle; }
    double width() const { return layout().width; }

    // "NSAppearanceNameAqua" or "NSAppearanceNameDarkAqua", following the
    // application's palette.
    QString effectiveAppearanceName() const { return m_appearance; }
    // Observers hear every change (old, new) while the token is held.
    [[nodiscard]] std::shared_ptr<void> observeEffectiveAppearance(AppearanceObserver observer);
    // Sets the appearance (the palette watcher does; tests may).
    void setEffectiveAppearanceName(const QString& name);

    StatusItem* statusItem() const { return m_item; }

private:
    friend class StatusItem;
    explicit StatusBarButton(StatusItem* item);
    void changed();

    StatusItem* m_item;
    QString m_title;
    QIcon m_image;
    QSizeF m_imageSize{18, 18};
    QString m_toolTip;
    std::optional<QFont> m_font;
    bool m_appearsDisabled = false;
    bool m_highlighted = false;
    std::optional<double> m_maximumWidth;
    Qt::Alignment m_alignment = Qt::AlignRight | Qt::AlignVCenter;
    Qt::TextElideMode m_lineBreakMode = Qt::ElideMiddle;
    Selector m_action;
    WeakRef<Responder> m_target;
    QString m_appearance;
    std::vector<std::weak_ptr<AppearanceObserver>> m_appearanceObservers;
};

class StatusItem {
public:
    // Use StatusBar::statusItemWithLength.
    StatusItem(StatusBar* bar, double length);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    double length() const { return m_length; }
    void setLength(double length);
    // Never null.
    StatusBarButton* button() { return &m_button; }
    const StatusBarButton* button() const { return &m_button; }

    std::shared_ptr<Menu> menu() const { return m_menu; }
    void setMenu(std::shared_ptr<Menu> menu);

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name) { m_autosaveName = name; }

    // The bar holding the item; null once removed.
    StatusBar* statusBar() const { return m_bar; }

    // Whether the item is shown in a tray now.
    bool isInTray() const;
    // The tray's tool tip: the whole title, then the button's tool tip.
    QString trayToolTip() const;
    // The tray icon: the image with the laid-out title beside it (the
    // image alone without a title; null when there is neither).
    QImage renderedImage(double devicePixelRatio = 1.0) const;
    QIcon trayIcon() const;
    // The tray entry while the item is in a tray, else null.
    QSystemTrayIcon* systemTrayIcon() const { return m_tray.get(); }

    // What a click does: shows the menu, or sends the button's action.
    void performClick();

private:
    friend class StatusBar;
    friend class StatusBarButton;
    void refresh();
    void detachFromBar();
    void updateTray();

    StatusBar* m_bar;
    double m_length;
    StatusBarButton m_button;
    std::shared_ptr<Menu> m_menu;
    bool m_visible = true;
    QString m_autosaveName;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

class StatusBar {
public:
    // The system's status bar (one per process; AppKitState resets it).
    static StatusBar& systemStatusBar();
    static StatusBar& system() { return systemStatusBar(); }

    StatusBar();
    ~StatusBar();
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    // A new item, kept by the bar until `removeStatusItem`.
    std::shared_ptr<StatusItem> statusItemWithLength(double length);
    std::shared_ptr<StatusItem> statusItem(double length) { return statusItemWithLength(length); }
    void removeStatusItem(const StatusItem* item);
    QList<std::shared_ptr<StatusItem>> statusItems() const { return m_items; }
    double thickness() const { return StatusItemLayout::thickness; }

    // Whether items go into a tray (QSystemTrayIcon::isSystemTrayAvailable
    // with a QApplication, unless a test decided).
    bool isTrayAvailable() const;
    void setTrayAvailableForTesting(std::optional<bool> available);

    // Re-reads the appearance from the application's palette for every item.
    void paletteChanged();

private:
    QList<std::shared_ptr<StatusItem>> m_items;
    std::optional<bool> m_trayOverride;
    std::unique_ptr<QObject> m_paletteWatcher;
};
