// The parts of the real desktop that need no servers: coordinates, /proc,
// the desktop's answers without a display, and how the programs choose it.
#include "linux/LinuxDesktop.h"
#include "linux/X11WindowSource.h"

#include "applevents/AppleEventProvider.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using X11Geometry::Monitor;

TEST(X11Geometry, RootRectanglesBecomeAppKitRectangles)
{
    struct Case {
        QRectF rect, primary, expected;
    } cases[] = {
        // A window at the top-left of a 1920×1080 primary screen.
        {{0, 0, 800, 600}, {0, 0, 1920, 1080}, {0, 480, 800, 600}},
        // Touching the bottom edge.
        {{100, 880, 300, 200}, {0, 0, 1920, 1080}, {100, 0, 300, 200}},
        // A screen left of the primary keeps its x.
        {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}, {-1280, 56, 1280, 1024}},
        // Below a primary that sits lower in the root window: y measured from
        // the primary's bottom edge.
        {{0, 1200, 100, 100}, {0, 200, 1920, 1080}, {0, -20, 100, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11Geometry::toAppKit(c.rect, c.primary), c.expected)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height();
    }
}

TEST(X11Geometry, ScreensListThePrimaryFirstWithTheWorkArea)
{
    const QList<Monitor> monitors{
        {QRectF(0, 0, 1280, 1024), false, "DP-1"},
        {QRectF(1280, 0, 1920, 1080), true, "HDMI-1"},
    };
    // A panel of 30 pixels along the top of everything.
    const auto screens = X11Geometry::screensFromMonitors(monitors, QRectF(0, 30, 3200, 1050));
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0].name, QStringLiteral("HDMI-1"));
    EXPECT_EQ(screens[0].frame, QRectF(1280, 0, 1920, 1080));
    EXPECT_EQ(screens[0].visibleFrame, QRectF(1280, 0, 1920, 1050));
    EXPECT_EQ(screens[1].name, QStringLiteral("DP-1"));
    EXPECT_EQ(screens[1].frame, QRectF(0, 56, 1280, 1024));
    EXPECT_EQ(screens[1].visibleFrame, QRectF(0, 56, 1280, 994));

    // No primary: the first; no work area: the whole screen.
    const auto plain = X11Geometry::screensFromMonitors({{QRectF(0, 0, 1024, 768), false, "screen"}}, std::nullopt);
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].frame, QRectF(0, 0, 1024, 768));
    EXPECT_EQ(plain[0].visibleFrame, plain[0].frame);
    EXPECT_TRUE(X11Geometry::screensFromMonitors({}, std::nullopt).isEmpty());
}

TEST(ProcFacts, DescribeThisProcess)
{
    const pid_t self = ::getpid();
    EXPECT_EQ(QFileInfo(ProcFacts::executable(self)).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_GT(ProcFacts::startTime(self), 0u);
    EXPECT_EQ(ProcFacts::owner(self), ::getuid());
    EXPECT_EQ(ProcFacts::startTime(-1), 0u);
    EXPECT_FALSE(ProcFacts::owner(0));
}

TEST(LinuxDesktop, RefusesToSignalWhatIsNotTheUsers)
{
    LinuxDesktop::Sources sources;
    sources.accessibility = false;
    LinuxDesktop desktop(std::move(sources));
    // Never everything at once, init, or a process that does not exist.
    for (pid_t pid : {pid_t(0), pid_t(-1), pid_t(1), pid_t(0x3ffffff0)})
        EXPECT_FALSE(desktop.terminateApplication(pid, false)) << pid;
}

class RealDesktopChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_display = qgetenv("DISPLAY");
        m_wayland = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("HALVIK_DESKTOP");
        // No session bus either: nothing here may reach a real session's
        // services (the accessibility bus, idle monitors).
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvik-no-bus");
        Desktop::reset();
        AppleEvents::reset();
    }
    void TearDown() override
    {
        Desktop::registerRealDesktop(QString(), nullptr);
        Desktop::reset();
        AppleEvents::reset();
        qunsetenv("HALVIK_DESKTOP");
        if (!m_display.isNull()) qputenv("DISPLAY", m_display);
        if (!m_wayland.isNull()) qputenv("WAYLAND_DISPLAY", m_wayland);
        if (!m_bus.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
    }
    QByteArray m_display, m_wayland, m_bus;
};

TEST_F(RealDesktopChoice, UnsetChoosesTheRegisteredDesktopWhichAnswersNothingWithoutADisplay)
{
    // Before registration (as in tests): the bundled scenario, played on
    // virtual time.
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler schedulerScope(scheduler);
    EXPECT_EQ(Desktop::effectiveValue(QString()), QString());
    EXPECT_EQ(Desktop::current()->kind(), QStringLiteral("simulator"));
    Desktop::reset();

    registerLinuxDesktop();
    EXPECT_EQ(Desktop::realDesktopName(), QStringLiteral("linux"));
    EXPECT_EQ(Desktop::effectiveValue(QStringLiteral("  ")), QStringLiteral("linux"));
    for (const char* value : {"", "linux"}) {
        qputenv("HALVIK_DESKTOP", value);
        Desktop::reset();
        auto desktop = Desktop::current();
        ASSERT_EQ(desktop->kind(), QStringLiteral("linux")) << value;
        EXPECT_FALSE(desktop->frontmostApplication());
        EXPECT_TRUE(desktop->runningApplications().isEmpty());
        EXPECT_TRUE(desktop->windowList().isEmpty());
        EXPECT_TRUE(desktop->screens().isEmpty());
        EXPECT_FALSE(desktop->screenCaptureAccess());
        EXPECT_FALSE(desktop->canOpenPreferenceDomain(QStringLiteral("org.example.Editor")));
        // Scripting other applications has no Linux form.
        AppleEvents::reset();
        EXPECT_EQ(AppleEvents::current()->kind(), QStringLiteral("null")) << value;
    }
    // The other values keep their meaning.
    qputenv("HALVIK_DESKTOP", "null");
    Desktop::reset();
    EXPECT_EQ(Desktop::current()->kind(), QStringLiteral("null"));
    QString error;
    EXPECT_FALSE(Desktop::makeProvider(QStringLiteral("wayland"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"linux\""))) << error.toStdString();
}

namespace {

// An idle source that answers what the test says.
class ScriptedIdleSource final : public IdleSource {
public:
    ScriptedIdleSource(QString kind, std::optional<double>* answer, int* asked)
        : m_kind(std::move(kind)), m_answer(answer), m_asked(asked) {}
    QString kind() const override { return m_kind; }
    std::optional<double> secondsSinceLastInput() override
    {
        ++*m_asked;
        return *m_answer;
    }

private:
    QString m_kind;
    std::optional<double>* m_answer;
    int* m_asked;
};

}  // namespace

TEST(FallbackIdleSource, TheFirstSourceThatAnswersWinsElseZero)
{
    std::optional<double> x11, screenSaver = 12.5;
    int askedX11 = 0, askedScreenSaver = 0;
    std::vector<std::unique_ptr<IdleSource>> sources;
    sources.push_back(std::make_unique<ScriptedIdleSource>("xscreensaver", &x11, &askedX11));
    sources.push_back(std::make_unique<ScriptedIdleSource>("org.freedesktop.ScreenSaver", &screenSaver, &askedScreenSaver));
    FallbackIdleSource idle(std::move(sources));

    EXPECT_EQ(idle.seconds(), 12.5);
    EXPECT_EQ(idle.kind(), QStringLiteral("org.freedesktop.ScreenSaver"));
    // The one that answered is asked first from then on.
    EXPECT_EQ(idle.seconds(), 12.5);
    EXPECT_EQ(askedX11, 1);
    EXPECT_EQ(askedScreenSaver, 2);

    // It stops answering: the others are tried, in order.
    screenSaver.reset();
    x11 = 3;
    EXPECT_EQ(idle.seconds(), 3);
    EXPECT_EQ(idle.kind(), QStringLiteral("xscreensaver"));

    // Nobody answers: 0, and they are not asked again at every read.
    x11.reset();
    EXPECT_EQ(idle.seconds(), 0);
    EXPECT_EQ(idle.kind(), QStringLiteral("none"));
    const int asked = askedX11 + askedScreenSaver;
    EXPECT_EQ(idle.seconds(), 0);
    EXPECT_EQ(askedX11 + askedScreenSaver, asked);
}
