#pragma once

// The About window: two tabs, "About" (icon, name, version, tagline, the
// people who made the application, the web site and Contact Support) and
// "Acknowledgements" (a card per project we build on).
//
// `AboutWindowController::sharedInstance().show()` brings the open window
// to the front, or builds a new one (on the About tab) when there is none
// or the last one was closed.
//
// Main thread only.

#include "Credits.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QTabWidget;
class Window;

// One card of the Acknowledgements tab.
class AcknowledgementCardView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 76;

    AcknowledgementCardView(Acknowledgement acknowledgement, QWidget* parent = nullptr);
    const Acknowledgement& acknowledgement() const { return m_acknowledgement; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

signals:
    void hoverChanged(const QUuid& id, bool entered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Acknowledgement m_acknowledgement;
    bool m_hovered = false;
};

// The Acknowledgements tab: a header and the cards in two columns.
class AcknowledgementsView : public QWidget {
    Q_OBJECT

public:
    explicit AcknowledgementsView(QWidget* parent = nullptr);
    std::optional<QUuid> hoveredCard() const { return m_hovered; }
    QList<AcknowledgementCardView*> cards() const { return m_cards; }

private:
    void setHoveredCard(std::optional<QUuid> id);

    std::optional<QUuid> m_hovered;
    QList<AcknowledgementCardView*> m_cards;
};

// The window's root: the tab view.
class AboutView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 540;
    static constexpr int minimumHeight = 548;
    enum Tab { aboutTab = 0, acknowledgementsTab = 1 };

    explicit AboutView(QWidget* parent = nullptr);
    int selectedTab() const;
    void setSelectedTab(int tag);
    QTabWidget* tabView() const { return m_tabs; }

    // "Version %@ (Build %@)" from the main bundle's Info.plist ("N/A" for a
    // value that is missing or no text).
    static QString versionLine();

private:
    QTabWidget* m_tabs = nullptr;
};

class AboutWindowController {
public:
    static AboutWindowController& sharedInstance();

    void show();
    Window* aboutWindow() const { return m_window.data(); }

    // What Contact Support does: the application delegate installs its
    // support request here (nothing until then).
    static void setContactSupportHandler(std::function<void()> handler);
    static void contactSupport();

    // Tests: closes and drops the window and the handler.
    static void resetForTesting();

private:
    QPointer<Window> m_window;
};
