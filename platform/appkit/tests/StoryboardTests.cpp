#include "HalvikUI/StoryboardInstantiatable.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

class ContentController : public ViewController {
public:
    QStringList* log = nullptr;
    void awakeFromNib() override { log->append(QStringLiteral("content.awake")); }
};

class SceneWindowController : public WindowController {
public:
    static QString storyboardName() { return QStringLiteral("Scene"); }
    static QString storyboardIdentifier() { return QStringLiteral("SceneWindowController"); }

    QStringList* log = nullptr;
    QLabel* outlet = nullptr;

    void awakeFromNib() override { log->append(QStringLiteral("awake:") + (outlet ? "outlet" : "no outlet")); }
    void windowDidLoad() override
    {
        log->append(QStringLiteral("didLoad:") + (contentViewController() ? "content" : "no content"));
    }
};

class OtherController : public ViewController {
public:
    static QString storyboardName() { return QStringLiteral("Other"); }
};

class StoryboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSApplication::resetForTesting();
        Storyboard::resetForTesting();
        Storyboard::registerScene(QStringLiteral("Scene"), QStringLiteral("SceneWindowController"),
                                  [this](Storyboard&) -> std::shared_ptr<Responder> {
                                      auto controller = std::make_shared<SceneWindowController>();
                                      controller->log = &log;
                                      auto* window = new Window;
                                      auto content = std::make_shared<ContentController>();
                                      content->log = &log;
                                      window->setContentViewController(content);
                                      controller->outlet = new QLabel(window->contentView());
                                      controller->setWindow(window);
                                      return controller;
                                  });
    }
    void TearDown() override
    {
        Storyboard::resetForTesting();
        NSApplication::resetForTesting();
    }
    QStringList log;
};

TEST_F(StoryboardTest, AWindowControllerAwakesThenLoadsItsWindowOnceEverythingIsIn)
{
    auto controller = Storyboard::named(QStringLiteral("Scene"))
                          .instantiateController<SceneWindowController>(QStringLiteral("SceneWindowController"));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(log, (QStringList{QStringLiteral("awake:outlet"), QStringLiteral("didLoad:content")}));
    EXPECT_EQ(controller->storyboard(), &Storyboard::named(QStringLiteral("Scene")));
    (void)controller->window();
    EXPECT_EQ(log.size(), 2) << "windowDidLoad runs once";

    // Each instantiation is a new controller.
    auto second = Storyboard::named(QStringLiteral("Scene")).instantiateControllerWithIdentifier(QStringLiteral("SceneWindowController"));
    EXPECT_NE(second.get(), controller.get());
}

TEST_F(StoryboardTest, UnknownScenesAndMismatchedClassesAnswerNull)
{
    EXPECT_EQ(Storyboard::named(QStringLiteral("Scene")).instantiateControllerWithIdentifier(QStringLiteral("Nope")), nullptr);
    EXPECT_EQ(Storyboard::named(QStringLiteral("Unknown")).instantiateControllerWithIdentifier(QStringLiteral("X")), nullptr);
    EXPECT_EQ(Storyboard::named(QStringLiteral("Scene")).instantiateController<ContentController>(QStringLiteral("SceneWindowController")),
              nullptr);
    EXPECT_EQ(Storyboard::named(QStringLiteral("Scene")).instantiateInitialController(), nullptr);
}

TEST_F(StoryboardTest, ReRegisteringASceneReplacesItsBuilder)
{
    Storyboard::registerScene(QStringLiteral("Other"), QStringLiteral("Other"), [](Storyboard&) {
        auto c = std::make_shared<OtherController>();
        c->setTitle(QStringLiteral("first"));
        return std::static_pointer_cast<Responder>(c);
    });
    Storyboard::registerScene(QStringLiteral("Other"), QStringLiteral("Other"), [](Storyboard&) {
        auto c = std::make_shared<OtherController>();
        c->setTitle(QStringLiteral("second"));
        return std::static_pointer_cast<Responder>(c);
    });
    Storyboard::setInitialScene(QStringLiteral("Other"), QStringLiteral("Other"));
    EXPECT_EQ(Storyboard::named(QStringLiteral("Other")).sceneIdentifiers(), QStringList{QStringLiteral("Other")});
    auto controller = StoryboardInstantiatable::fromStoryboard<OtherController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->title(), QStringLiteral("second"));
    EXPECT_EQ(controller->identifier(), QStringLiteral("Other"));
    EXPECT_NE(std::dynamic_pointer_cast<OtherController>(Storyboard::named(QStringLiteral("Other")).instantiateInitialController()),
              nullptr);

    auto scene = StoryboardInstantiatable::fromStoryboard<SceneWindowController>();
    ASSERT_NE(scene, nullptr) << "the identifier the class names";
}

}  // namespace
