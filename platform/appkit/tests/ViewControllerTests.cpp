#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Records its life cycle into a shared log, prefixed by its name.
class RecordingController : public ViewController {
public:
    RecordingController(QString name, QStringList* log, const QString& nibName = {})
        : ViewController(nibName), m_name(std::move(name)), m_log(log)
    {
    }
    void loadView() override
    {
        m_log->append(m_name + QStringLiteral(".loadView"));
        ViewController::loadView();
    }
    void viewDidLoad() override { m_log->append(m_name + QStringLiteral(".didLoad")); }
    void viewWillAppear() override { m_log->append(m_name + QStringLiteral(".willAppear")); }
    void viewDidAppear() override { m_log->append(m_name + QStringLiteral(".didAppear")); }
    void viewWillDisappear() override { m_log->append(m_name + QStringLiteral(".willDisappear")); }
    void viewDidDisappear() override { m_log->append(m_name + QStringLiteral(".didDisappear")); }

    QLabel* label = nullptr;  // an outlet set by the nib

private:
    QString m_name;
    QStringList* m_log;
};

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSApplication::resetForTesting();
        Storyboard::resetForTesting();
    }
    void TearDown() override
    {
        Storyboard::resetForTesting();
        NSApplication::resetForTesting();
    }
    QStringList log;
};

TEST_F(ViewControllerTest, TheViewLoadsOnceOnFirstUseFromItsNibOrAsAPlainWidget)
{
    Nib::registerNib(QStringLiteral("Labelled"), [](QObject& owner) -> QWidget* {
        auto* view = new QWidget;
        auto* label = new QLabel(QStringLiteral("hello"), view);
        if (auto* controller = dynamic_cast<RecordingController*>(&owner)) controller->label = label;
        return view;
    });
    RecordingController withNib(QStringLiteral("nib"), &log, QStringLiteral("Labelled"));
    EXPECT_FALSE(withNib.isViewLoaded());
    EXPECT_TRUE(log.isEmpty()) << "nothing loads before the view is asked for";
    QWidget* view = withNib.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(withNib.view(), view);
    EXPECT_EQ(log, (QStringList{QStringLiteral("nib.loadView"), QStringLiteral("nib.didLoad")}));
    ASSERT_NE(withNib.label, nullptr) << "the nib sets its owner's outlets";
    EXPECT_EQ(withNib.label->parentWidget(), view);
    EXPECT_EQ(ViewController::controllerForView(view), &withNib);

    log.clear();
    RecordingController plain(QStringLiteral("plain"), &log);
    ASSERT_NE(plain.view(), nullptr);
    EXPECT_EQ(log, (QStringList{QStringLiteral("plain.loadView"), QStringLiteral("plain.didLoad")}));
}

TEST_F(ViewControllerTest, ReRegisteringANibReplacesItsBuilder)
{
    Nib::registerNib(QStringLiteral("N"), [](QObject&) -> QWidget* { return new QLabel(QStringLiteral("first")); });
    Nib::registerNib(QStringLiteral("N"), [](QObject&) -> QWidget* { return new QLabel(QStringLiteral("second")); });
    ViewController controller(QStringLiteral("N"));
    auto* label = qobject_cast<QLabel*>(controller.view());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("second"));
}

TEST_F(ViewControllerTest, AMissingNibStopsTheProgram)
{
    EXPECT_DEATH(
        {
            ViewController controller(QStringLiteral("NoSuchNib"));
            (void)controller.view();
        },
        "NoSuchNib");
}

TEST_F(ViewControllerTest, TheViewLivesAsLongAsItsControllerWhateverHappensToItsSuperview)
{
    auto controller = std::make_shared<ViewController>();
    QPointer<QWidget> view = controller->view();
    {
        auto* container = new QWidget;
        auto* layout = new QVBoxLayout(container);
        layout->addWidget(view);
        ASSERT_EQ(view->parentWidget(), container);
        delete container;  // Qt would delete its children
    }
    ASSERT_FALSE(view.isNull()) << "a destroyed superview lets go of the view";
    EXPECT_EQ(view->parentWidget(), nullptr);

    // Nested: the grandparent goes, the parent takes the view along.
    auto* outer = new QWidget;
    auto* inner = new QWidget(outer);
    view->setParent(inner);
    delete outer;
    ASSERT_FALSE(view.isNull());

    // Taking it out of its superview keeps it too.
    QWidget holder;
    view->setParent(&holder);
    view->setParent(nullptr);
    ASSERT_FALSE(view.isNull());

    controller.reset();
    EXPECT_TRUE(view.isNull()) << "the controller deletes its view";
}

TEST_F(ViewControllerTest, AppearanceFollowsRealVisibilityOncePerChangeParentFirst)
{
    auto parent = std::make_shared<RecordingController>(QStringLiteral("parent"), &log);
    auto child = std::make_shared<RecordingController>(QStringLiteral("child"), &log);
    parent->addChildViewController(child);
    auto* layout = new QVBoxLayout(parent->view());
    layout->addWidget(child->view());
    log.clear();

    Window window;
    window.setContentViewController(parent);
    EXPECT_TRUE(log.isEmpty()) << "nothing appears in a window that is not shown: " << log.join(',').toStdString();

    window.show();
    EXPECT_EQ(log, (QStringList{QStringLiteral("parent.willAppear"), QStringLiteral("parent.didAppear"),
                                QStringLiteral("child.willAppear"), QStringLiteral("child.didAppear")}));
    EXPECT_TRUE(child->isViewAppeared());

    log.clear();
    child->view()->hide();
    EXPECT_EQ(log, (QStringList{QStringLiteral("child.willDisappear"), QStringLiteral("child.didDisappear")}));
    log.clear();
    child->view()->show();
    EXPECT_EQ(log, (QStringList{QStringLiteral("child.willAppear"), QStringLiteral("child.didAppear")}));

    log.clear();
    window.hide();
    EXPECT_EQ(log, (QStringList{QStringLiteral("parent.willDisappear"), QStringLiteral("parent.didDisappear"),
                                QStringLiteral("child.willDisappear"), QStringLiteral("child.didDisappear")}));
    log.clear();
    window.hide();
    EXPECT_TRUE(log.isEmpty()) << "no second change";

    // Replaced as content: it disappears, and its view survives.
    window.show();
    log.clear();
    QPointer<QWidget> parentView = parent->view();
    window.setContentViewController(nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("parent.didDisappear"))) << log.join(',').toStdString();
    EXPECT_FALSE(parentView.isNull());
}

TEST_F(ViewControllerTest, ResizingTheViewReportsItsLayout)
{
    class Layouts : public ViewController {
    public:
        int layouts = 0;
        void viewDidLayout() override { ++layouts; }
    } controller;
    controller.view()->resize(200, 100);
    controller.view()->show();
    const int first = controller.layouts;
    EXPECT_GE(first, 1);
    controller.view()->resize(200, 100);
    EXPECT_EQ(controller.layouts, first) << "no change, no layout";
    controller.view()->resize(220, 100);
    EXPECT_GT(controller.layouts, first);
}

TEST_F(ViewControllerTest, TitleAndPreferredContentSizeSignalOnlyRealChanges)
{
    ViewController controller;
    int sizes = 0;
    int titles = 0;
    QObject::connect(&controller, &ViewController::preferredContentSizeChanged, [&] { ++sizes; });
    QObject::connect(&controller, &ViewController::titleChanged, [&] { ++titles; });
    controller.setPreferredContentSize(QSize(300, 200));
    controller.setPreferredContentSize(QSize(300, 200));
    controller.setPreferredContentSize(QSize(320, 200));
    controller.setTitle(QStringLiteral("A"));
    controller.setTitle(QStringLiteral("A"));
    EXPECT_EQ(sizes, 2);
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(controller.preferredContentSize(), QSize(320, 200));
}

TEST_F(ViewControllerTest, ParentsHoldChildrenAndChildrenOnlyPointBack)
{
    auto first = std::make_shared<ViewController>();
    auto second = std::make_shared<ViewController>();
    std::weak_ptr<ViewController> weakChild;
    {
        auto a = std::make_shared<ViewController>();
        auto b = std::make_shared<ViewController>();
        weakChild = a;
        first->addChildViewController(a);
        first->insertChildViewController(b, 0);
        ASSERT_EQ(first->childViewControllers().size(), 2u);
        EXPECT_EQ(first->childViewControllers()[0], b);
        EXPECT_EQ(a->parentViewController(), first.get());
    }
    EXPECT_FALSE(weakChild.expired()) << "the parent holds its children";

    // Adding to another parent moves it.
    second->addChildViewController(weakChild.lock());
    EXPECT_EQ(first->childViewControllers().size(), 1u);
    EXPECT_EQ(weakChild.lock()->parentViewController(), second.get());

    weakChild.lock()->removeFromParentViewController();
    EXPECT_TRUE(weakChild.expired()) << "removed from its only holder, it goes";

    // A parent that goes leaves its children without a parent.
    auto orphan = std::make_shared<ViewController>();
    first->addChildViewController(orphan);
    first.reset();
    EXPECT_EQ(orphan->parentViewController(), nullptr);
}

TEST_F(ViewControllerTest, APresentedSheetIsWindowModalWithoutBlockingAndDismissEndsIt)
{
    auto host = std::make_shared<ViewController>();
    Window window;
    window.setContentViewController(host);
    window.show();

    auto sheetController = std::make_shared<ViewController>();
    sheetController->setPreferredContentSize(QSize(240, 120));
    host->presentAsSheet(sheetController);  // returns at once
    ASSERT_NE(window.attachedSheet(), nullptr);
    Window* sheet = window.attachedSheet();
    EXPECT_EQ(sheet->contentViewController(), sheetController.get());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheetController->presentingViewController(), host.get());
    EXPECT_EQ(sheet->size(), QSize(240, 120));

    QPointer<QWidget> sheetView = sheetController->view();
    sheetController->dismiss();
    EXPECT_EQ(window.attachedSheet(), nullptr);
    EXPECT_EQ(sheetController->presentingViewController(), nullptr);
    EXPECT_TRUE(host->presentedViewControllers().empty());
    EXPECT_FALSE(sheetView.isNull()) << "the dismissed controller keeps its view";
}

}  // namespace
