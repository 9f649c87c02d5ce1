#pragma once

// The welcome screen of the first launches: the application's icon, a
// greeting, an invitation to set up a first project, a drop area that turns
// folders into projects, and a button that dismisses the screen for good.
//
// `WelcomeLayout::observable()` tells the main window whether to show it:
// one empty value from the fourth launch on, else a fresh view for every
// change of "WelcomeView_hasHiddenWelcomeLayout" to false or unset, and an
// empty value once it turns true. The last value is replayed to new
// subscribers while one is subscribed.
//
// Main thread only.

#include "appkit/Pasteboard.h"
#include "appkit/Responder.h"
#include "rx/Disposable.h"
#include "rx/Observable.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class Button;
class WelcomeView;

class ProjectCreationAreaDelegate {
public:
    virtual ~ProjectCreationAreaDelegate() = default;
    virtual void createProjects(const QList<QUrl>& fromFolders) = 0;
    virtual void createProjectManually() = 0;
    WeakRef<ProjectCreationAreaDelegate> weakDelegate()
    {
        return WeakRef<ProjectCreationAreaDelegate>(this, m_lifetime.watch());
    }

private:
    LifetimeToken m_lifetime;
};

// The dashed drop area: accepts file-URL drags that hold at least one
// folder, and offers "Create Project Manually" (Return).
class ProjectCreationArea : public QWidget, public Responder, public DraggingDestination {
    Q_OBJECT

public:
    explicit ProjectCreationArea(QWidget* parent = nullptr);
    ~ProjectCreationArea() override;

    // 18 points from the reported OS version 26 on, else 8 (computed once).
    static double cornerRadius();
    static void resetCornerRadiusForTesting();

    ProjectCreationAreaDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ProjectCreationAreaDelegate* delegate);  // weak

    bool isDragging() const { return m_dragging; }
    // The border as drawn now: the bounds inset by 1 with the area radius.
    QPainterPath borderPath() const;
    QColor borderStrokeColor() const;
    QColor backgroundColor() const;
    Button* createProjectManuallyButton() const { return m_manualButton; }

    // Dragging destination.
    DragOperation draggingEntered(const DraggingInfo& info) override;
    DragOperation draggingUpdated(const DraggingInfo& info) override;
    void draggingExited() override;
    bool performDragOperation(const DraggingInfo& info) override;

    // Actions.
    void createProjectManuallyClicked();
    void chooseFoldersClicked();

    // The folders of a drag's pasteboard, in pasteboard order.
    static QList<QUrl> folderURLs(const Pasteboard& pasteboard);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAppearance();

    WeakRef<ProjectCreationAreaDelegate> m_delegate;
    bool m_dragging = false;
    Button* m_manualButton = nullptr;
};

class WelcomeView : public QWidget, public Responder, public ProjectCreationAreaDelegate {
    Q_OBJECT

public:
    WelcomeView();
    ~WelcomeView() override;

    ProjectCreationArea* projectCreationArea() const { return m_area; }
    Button* dismissButton() const { return m_dismiss; }

    void noThanksClicked();
    void createProjects(const QList<QUrl>& fromFolders) override;
    void createProjectManually() override;

    // A project's title for a folder: its last path component (a trailing
    // slash does not blank it).
    static QString projectTitle(const QUrl& folder);

private:
    ProjectCreationArea* m_area = nullptr;
    Button* m_dismiss = nullptr;
};

// Shows the welcome view the observable emits over the whole of `host`
// (above its other content) while one is emitted; an empty value removes
// it. Subscribes when made, ends the subscription when destroyed.
class WelcomeViewPresenter : public QObject {
    Q_OBJECT

public:
    explicit WelcomeViewPresenter(QWidget* host);
    ~WelcomeViewPresenter() override;
    // The view shown now (none when it went with its window).
    WelcomeView* welcomeView() const { return m_shown.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(std::shared_ptr<WelcomeView> view);

    QPointer<QWidget> m_host;
    std::shared_ptr<WelcomeView> m_view;
    QPointer<WelcomeView> m_shown;
    std::unique_ptr<rx::DisposeBag> m_bag;
};

struct WelcomeLayout {
    // MainWindowController.WelcomeLayout.observable: null means no view. A
    // view shown in a window goes with that window: check `isAlive` before
    // touching a replayed one.
    static rx::Observable<std::shared_ptr<WelcomeView>> observable();
    static bool isAlive(const std::shared_ptr<WelcomeView>& view);
    struct ViewDeleter {
        QPointer<WelcomeView> alive;
        void operator()(WelcomeView* view) const;
    };
    // Tests: the next call builds the observable again.
    static void resetForTesting();
};
