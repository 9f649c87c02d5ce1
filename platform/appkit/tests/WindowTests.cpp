#include "HalvikDatabase/UndoManager.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Screen.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class RecordingDelegate : public WindowDelegate {
public:
    QStringList calls;
    bool allowClose = true;
    UndoManager* undo = nullptr;

    bool windowShouldClose(Window&) override
    {
        calls << QStringLiteral("shouldClose");
        return allowClose;
    }
    void windowWillClose(const Notification&) override { calls << QStringLiteral("willClose"); }
    void windowDidBecomeKey(const Notification&) override { calls << QStringLiteral("becomeKey"); }
    void windowDidResignKey(const Notification&) override { calls << QStringLiteral("resignKey"); }
    UndoManager* windowWillReturnUndoManager(Window&) override { return undo; }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { NSApplication::resetForTesting(); }
    void TearDown() override { NSApplication::resetForTesting(); }

    // The close a user asks for from the desktop: the window system's
    // close of the native window (a spontaneous event).
    static bool desktopClose(Window& window)
    {
        return window.windowHandle() && window.windowHandle()->close();
    }
};

TEST_F(WindowTest, FramesAreInScreenCoordinatesWithYUpwards)
{
    Window window;
    window.show();
    const auto main = Screen::mainScreen();
    const double top = main ? main->frame().y() + main->frame().height() : QGuiApplication::primaryScreen()->geometry().height();
    window.setFrame(QRectF(100, 50, 300, 200));
    EXPECT_EQ(window.frame(), QRectF(100, 50, 300, 200));
    EXPECT_EQ(window.frameGeometry().y(), int(top) - 50 - 200) << "the bottom edge sits 50 above the screen's bottom";

    window.setFrameTopLeftPoint(QPointF(10, top - 20));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(10, 20));

    ASSERT_TRUE(window.screen().has_value() || Screen::screens().isEmpty());
    EXPECT_GT(window.backingScaleFactor(), 0);
}

TEST_F(WindowTest, CentringPutsTheWindowInTheMiddleOfItsScreensVisibleFrame)
{
    Window window;
    window.show();
    window.setFrame(QRectF(0, 0, 200, 100));
    window.center();
    const auto screen = window.screen();
    if (!screen) GTEST_SKIP() << "no screens";
    const QRectF visible = screen->visibleFrame();
    const QRectF frame = window.frame();
    EXPECT_NEAR(frame.center().x(), visible.center().x(), 1);
    EXPECT_GE(frame.center().y(), visible.center().y() - 1) << "a little above the middle, not below";
}

TEST_F(WindowTest, ClosingAsksTheDelegateOnlyWhenTheUserAsks)
{
    RecordingDelegate delegate;
    Window window;
    window.setDelegate(&delegate);
    int closeNotes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QString(NSWindowWillCloseNotification), &window, std::nullopt, [&](const Notification&) { ++closeNotes; });

    struct Case {
        const char* name;
        bool allow;
        bool closeButtonHidden;
        std::function<void(Window&)> close;
        bool expectClosed;
        bool expectAsked;
    };
    const std::vector<Case> cases = {
        {"performClose, allowed", true, false, [](Window& w) { w.performClose(); }, true, true},
        {"performClose, refused", false, false, [](Window& w) { w.performClose(); }, false, true},
        {"desktop close, refused", false, false, [](Window& w) { desktopClose(w); }, false, true},
        {"desktop close, allowed", true, false, [](Window& w) { desktopClose(w); }, true, true},
        {"desktop close, button hidden", true, true, [](Window& w) { desktopClose(w); }, false, false},
        {"program's close, refused", false, false, [](Window& w) { w.close(); }, true, false},
        {"program's close, button hidden", true, true, [](Window& w) { w.close(); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        delegate.allowClose = c.allow;
        window.setCloseButtonHidden(c.closeButtonHidden);
        window.show();
        closeNotes = 0;
        c.close(window);
        EXPECT_EQ(!window.isVisible(), c.expectClosed);
        EXPECT_EQ(delegate.calls.contains(QStringLiteral("shouldClose")), c.expectAsked);
        EXPECT_EQ(delegate.calls.count(QStringLiteral("willClose")), c.expectClosed ? 1 : 0);
        EXPECT_EQ(closeNotes, c.expectClosed ? 1 : 0);
    }
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(WindowTest, OneKeyWindowAtATimeWithDelegateAndNotifications)
{
    RecordingDelegate firstDelegate;
    RecordingDelegate secondDelegate;
    Window first;
    Window second;
    first.setDelegate(&firstDelegate);
    second.setDelegate(&secondDelegate);
    int becameKey = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(QString(NSWindowDidBecomeKeyNotification),
                                                                 [&](const Notification&) { ++becameKey; });

    first.makeKeyAndOrderFront();
    EXPECT_TRUE(first.isKeyWindow());
    EXPECT_EQ(NSApp().keyWindow(), &first);
    EXPECT_EQ(NSApp().mainWindow(), &first);
    second.makeKeyAndOrderFront();
    EXPECT_FALSE(first.isKeyWindow());
    EXPECT_TRUE(second.isKeyWindow());
    EXPECT_EQ(NSApp().keyWindow(), &second);
    EXPECT_EQ(firstDelegate.calls, (QStringList{QStringLiteral("becomeKey"), QStringLiteral("resignKey")}));
    EXPECT_EQ(secondDelegate.calls, QStringList{QStringLiteral("becomeKey")});
    EXPECT_EQ(becameKey, 2);

    // Qt's activation events drive it as well.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&first, &activate);
    EXPECT_TRUE(first.isKeyWindow());
    EXPECT_FALSE(second.isKeyWindow());

    second.hide();
    first.hide();
    EXPECT_EQ(NSApp().keyWindow(), nullptr);
}

TEST_F(WindowTest, UndoAndRedoGoToTheDelegatesUndoManagerElseTheWindowsOwn)
{
    UndoManager shared;
    int value = 0;
    shared.registerUndo([&] { value = 1; });
    RecordingDelegate delegate;
    delegate.undo = &shared;
    Window window;
    window.setDelegate(&delegate);
    EXPECT_EQ(window.undoManager(), &shared);
    EXPECT_TRUE(window.tryToPerform("undo:", nullptr));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(shared.canUndo());

    delegate.undo = nullptr;
    UndoManager* own = window.undoManager();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &shared);
    EXPECT_EQ(window.undoManager(), own);
}

TEST_F(WindowTest, TheFrameIsSavedUnderItsAutosaveNameAndRestoredInANewWindow)
{
    const QString name = QStringLiteral("TestWindow");
    {
        Window window;
        window.show();
        window.setFrame(QRectF(40, 60, 320, 240));
        window.setFrameAutosaveName(name);
        window.setFrame(QRectF(44, 66, 330, 250));
        window.close();
    }
    const auto stored = UserDefaults::standard().stringForKey(QStringLiteral("NSWindow Frame ") + name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Window::frameFromDescriptor(*stored), QRectF(44, 66, 330, 250));

    Window again;
    again.show();
    again.setFrameAutosaveName(name);
    EXPECT_EQ(again.frame(), QRectF(44, 66, 330, 250));

    // Broken values are ignored.
    EXPECT_FALSE(Window::frameFromDescriptor(QStringLiteral("1 2 x 4")).has_value());
    EXPECT_FALSE(Window::frameFromDescriptor(QStringLiteral("1 2 0 4")).has_value());
    EXPECT_FALSE(Window::frameFromDescriptor(QStringLiteral("1 2")).has_value());
}

TEST_F(WindowTest, SheetsAreWindowModalDoNotBlockAndReportTheirResponse)
{
    Window window;
    window.makeKeyAndOrderFront();
    auto* sheet = new Window;
    std::vector<long> responses;
    window.beginSheet(sheet, [&](long response) { responses.push_back(response); });
    EXPECT_EQ(window.attachedSheet(), sheet);
    EXPECT_EQ(sheet->sheetParent(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isKeyWindow());
    EXPECT_EQ(NSApp().mainWindow(), &window) << "a sheet is never the main window";
    EXPECT_TRUE(responses.empty());

    window.endSheet(sheet, NSModalResponseOK);
    EXPECT_EQ(responses, std::vector<long>{NSModalResponseOK});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(window.isKeyWindow());

    // Escape ends a sheet with Cancel.
    window.beginSheet(sheet, [&](long response) { responses.push_back(response); });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet, &escape);
    EXPECT_EQ(responses.back(), NSModalResponseCancel);
    EXPECT_EQ(window.attachedSheet(), nullptr);
    delete sheet;
}

TEST_F(WindowTest, PresentErrorShowsAnAlertSheetAndTheApplicationsIsModal)
{
    auto responder = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scoped(responder);
    Window window;
    window.show();
    PresentableError error;
    error.localizedDescription = QStringLiteral("The database could not be written.");
    error.localizedRecoverySuggestion = QStringLiteral("Free some disk space.");
    window.presentError(error);
    NSApp().presentError(PresentableError::fromException(std::runtime_error("disk full")));
    ASSERT_EQ(responder->shown().size(), 2);
    EXPECT_TRUE(responder->shown()[0].asSheet);
    EXPECT_EQ(responder->shown()[0].messageText, error.localizedDescription);
    EXPECT_EQ(responder->shown()[0].informativeText, error.localizedRecoverySuggestion);
    EXPECT_FALSE(responder->shown()[1].asSheet);
    EXPECT_EQ(responder->shown()[1].messageText, QStringLiteral("disk full"));
}

TEST_F(WindowTest, TheFirstResponderIsTheFocusWidgetAndChangesAreSignalled)
{
    Window window;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    layout->addWidget(a);
    layout->addWidget(b);
    window.setContentView(content);
    window.makeKeyAndOrderFront();
    QApplication::setActiveWindow(&window);
    QList<QWidget*> changes;
    QObject::connect(&window, &Window::firstResponderChanged, [&](QWidget* w) { changes << w; });
    EXPECT_TRUE(window.makeFirstResponder(b));
    EXPECT_EQ(window.firstResponder(), b);
    EXPECT_TRUE(window.makeFirstResponder(a));
    EXPECT_EQ(window.firstResponder(), a);
    EXPECT_GE(changes.size(), 2);
    EXPECT_EQ(changes.last(), a);

    QWidget elsewhere;
    auto* other = new QLineEdit(&elsewhere);
    EXPECT_FALSE(window.makeFirstResponder(other)) << "a widget of another window cannot be ours";
}

TEST_F(WindowTest, TheContentLayoutRectIsTheContentViewBelowTheToolbar)
{
    Window window;
    window.resize(400, 300);
    window.show();
    const QRect rect = window.contentLayoutRect();
    EXPECT_EQ(rect.topLeft(), QPoint(0, 0));
    EXPECT_EQ(rect.size(), window.contentView()->size());
    EXPECT_EQ(window.contentLayoutGuide(), window.contentView());
}

TEST_F(WindowTest, AWindowControllerOwnsItsWindowAndLoadsItOnce)
{
    class Controller : public WindowController {
    public:
        int loads = 0;
        void windowDidLoad() override { ++loads; }
    };
    QPointer<Window> window;
    {
        Controller controller;
        EXPECT_FALSE(controller.isWindowLoaded());
        window = controller.window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(controller.window(), window.data());
        EXPECT_EQ(controller.loads, 1);
        EXPECT_EQ(window->windowController(), &controller);
        controller.setShouldCascadeWindows(false);
        EXPECT_FALSE(controller.shouldCascadeWindows());
        controller.showWindow(nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isKeyWindow());
        controller.close();
        EXPECT_FALSE(window->isVisible());
        window->setCollectionBehavior(WindowCollectionBehavior::fullScreenNone);
        EXPECT_EQ(window->collectionBehavior(), WindowCollectionBehavior::fullScreenNone);
    }
    EXPECT_TRUE(window.isNull()) << "the window goes with its controller";
}

}  // namespace
