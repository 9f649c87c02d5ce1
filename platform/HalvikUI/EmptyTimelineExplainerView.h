#pragma once

// What stands in the timeline's place while the main window shows more than
// one day: a short explanation that the timeline shows one day at a time,
// a "Show Today" button (the window's today preset, as its menu item would
// pick it) and a "Don't Show Again" button, which hides the explanation for
// good and asks the delegate to re-evaluate what the window shows.
//
// Main thread only.

#include "appkit/AppKitTypes.h"
#include "appkit/Responder.h"

#include <QWidget>

#include <memory>

class Button;
class MenuItem;
class QLabel;

class EmptyTimelineExplainerViewDelegate {
public:
    virtual ~EmptyTimelineExplainerViewDelegate() = default;
    // What the window shows may have changed (the hint was hidden).
    virtual void updateTimelineVisibility() = 0;

    WeakRef<EmptyTimelineExplainerViewDelegate> weakDelegate()
    {
        return WeakRef<EmptyTimelineExplainerViewDelegate>(this, m_lifetime.watch());
    }

private:
    LifetimeToken m_lifetime;
};

class EmptyTimelineExplainerView : public QWidget, public Responder {
    Q_OBJECT

public:
    explicit EmptyTimelineExplainerView(QWidget* parent = nullptr);
    ~EmptyTimelineExplainerView() override;

    // Weak.
    EmptyTimelineExplainerViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(EmptyTimelineExplainerViewDelegate* delegate);

    QLabel* messageLabel() const { return m_message; }
    Button* showTodayButton() const { return m_showToday; }
    Button* dontShowAgainButton() const { return m_dontShowAgain; }

    // The buttons' actions.
    void showToday();
    void dontShowAgain();

private:
    QLabel* m_message = nullptr;
    Button* m_showToday = nullptr;
    Button* m_dontShowAgain = nullptr;
    // The sender of the today preset: the window picks presets by a menu
    // item's action only.
    std::shared_ptr<MenuItem> m_todayItem;
    WeakRef<EmptyTimelineExplainerViewDelegate> m_delegate;
};
