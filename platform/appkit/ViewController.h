#pragma once

// View controllers (NSViewController): a responder that owns one view (a
// QWidget) and may hold child controllers.
//
// Ownership: a parent holds its children (shared), a controller holds its
// view; the parent and the presenting controller are weak back-references.
// The view lives as long as its controller: taking it out of its superview
// keeps it, and a Qt parent that is destroyed first lets go of it instead
// of deleting it. The controller's destructor deletes the view.
//
// `view()` loads the view on first use: `loadView()` builds it from the nib
// registered under `nibName()` (see Storyboard.h; a nib name that names no
// registered nib stops the program), or, without a nib name, makes a plain
// widget; then `viewDidLoad()` runs once.
//
// Appearance follows real visibility: when the view becomes visible in a
// shown window `viewWillAppear()` then `viewDidAppear()` run, and when it
// stops being visible `viewWillDisappear()` then `viewDidDisappear()`; once
// per change, a parent before its children.
//
// Main thread only.

#include "appkit/Responder.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class Window;
class Storyboard;

class ViewController : public QObject, public Responder, public std::enable_shared_from_this<ViewController> {
    Q_OBJECT

public:
    explicit ViewController(const QString& nibName = {});
    ~ViewController() override;

    // ---- The view ----
    QString nibName() const { return m_nibName; }
    // Only before the view is loaded.
    void setNibName(const QString& nibName) { m_nibName = nibName; }

    // The view, loaded on first use (never null).
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // Replaces the view (the controller owns the new one; the old one is
    // deleted). Setting a view does not send `viewDidLoad`.
    void setView(QWidget* view);
    // The view, or null when not loaded yet (does not load it).
    QWidget* viewIfLoaded() const { return m_view; }

    // The controller whose view `view` is, if any.
    static ViewController* controllerForView(const QWidget* view);

    // The window showing the view (a `Window`), if any.
    Window* window() const;

    // ---- Life cycle (override; the base versions do nothing) ----
    // Builds the view: the nib named `nibName()`, or a plain widget. An
    // override calls `setView`.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    // The view was laid out (it was resized, or its layout ran).
    virtual void viewDidLayout() {}
    // Between did-appear and will-disappear.
    bool isViewAppeared() const { return m_appeared; }

    // Sent by the storyboard once it built the controller and set its
    // outlets.
    virtual void awakeFromNib() {}

    // ---- Properties ----
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QSize preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(const QSize& size);
    QVariant representedObject() const { return m_representedObject; }
    virtual void setRepresentedObject(const QVariant& object) { m_representedObject = object; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    // The object that handles `action` on this controller's behalf when the
    // controller itself does not (asked by the responder chain right after
    // the controller). None by default.
    virtual Responder* supplementalTargetForAction(const Selector& action, QObject* sender);

    // The storyboard that built the controller, if any.
    Storyboard* storyboard() const { return m_storyboard; }
    void setStoryboard(Storyboard* storyboard) { m_storyboard = storyboard; }

    // ---- Children ----
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    // Adding a child that has another parent takes it from that parent
    // first. The child's view is not placed anywhere: that is the caller's
    // job.
    void addChildViewController(std::shared_ptr<ViewController> child);
    // `index` clamped to [0, count].
    void insertChildViewController(std::shared_ptr<ViewController> child, int index);
    void removeChildViewControllerAtIndex(int index);
    // Leaves the parent (the view stays where it is).
    void removeFromParentViewController();
    ViewController* parentViewController() const { return m_parent.data(); }

    // ---- Presentation ----
    // Shows `controller` as a sheet of this controller's window (window
    // modal, not blocking); without a window it is shown as a window of
    // its own.
    void presentAsSheet(std::shared_ptr<ViewController> controller);
    // Shows `controller` in a window of its own (non-modal).
    void presentAsModalWindow(std::shared_ptr<ViewController> controller);
    // Ends the presentation of a controller this one presented.
    void dismissViewController(ViewController* controller);
    // Ends the presentation of this controller (when it was presented).
    void dismiss(QObject* sender = nullptr);
    ViewController* presentingViewController() const { return m_presenting.data(); }
    const std::vector<std::shared_ptr<ViewController>>& presentedViewControllers() const { return m_presented; }

    // Tests: re-evaluates appearance (normally driven by the view's events).
    void updateAppearanceForTesting() { syncAppearanceFromRoot(); }

signals:
    void titleChanged(const QString& title);
    // Only when the size really changed.
    void preferredContentSizeChanged(const QSize& size);
    void viewLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Window;
    void adoptView(QWidget* view);
    void watchParentOf(QWidget* view);
    void syncAppearanceFromRoot();
    void syncAppearance();

    QString m_nibName;
    QPointer<QWidget> m_view;
    QMetaObject::Connection m_parentDestroyed;
    bool m_loading = false;
    bool m_appeared = false;
    bool m_syncing = false;
    QString m_title;
    QSize m_preferredContentSize;
    QVariant m_representedObject;
    QString m_identifier;
    Storyboard* m_storyboard = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    QPointer<ViewController> m_parent;
    std::vector<std::shared_ptr<ViewController>> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<Window> m_presentationWindow;  // the sheet or window showing this controller
};
