// The GNOME Shell route on a private, headless GNOME Shell (mutter's
// virtual monitor): with our extension installed into the test's profile,
// focus and title changes arrive; without it, the source says so and
// answers no frontmost window.
#include "PrivateCompositors.h"
#include "PrivateSway.h"

#include "linux/GnomeShellWindowSource.h"
#include "linux/IdleSource.h"
#include "linux/LinuxDesktop.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString describe(const GnomeShellWindowSource& source)
{
    QStringList lines;
    const auto front = source.frontmost();
    for (const LinuxWindow& w : source.windows())
        lines << QStringLiteral("\"%1\" class \"%2\" pid %3").arg(w.title, w.wmClass).arg(w.pid);
    lines << QStringLiteral("front: %1; %2").arg(front ? front->title : QStringLiteral("none"), source.connectionError());
    return lines.join(QLatin1Char('\n'));
}

GnomeShellWindowSource::Options optionsFor(const PrivateDesktop& desktop)
{
    GnomeShellWindowSource::Options options;
    options.busAddress = desktop.sessionBusAddress();
    options.dataHome = desktop.dataHome();
    return options;
}

}  // namespace

TEST(GnomeShellWindowSource, WithTheExtensionFocusAndTitleChangesArrive)
{
    PrivateDesktop desktop(waylandDesktopOptions(true));
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    // Installed before the shell starts, as after the user's next login.
    QString error;
    ASSERT_TRUE(GnomeShellWindowSource::installExtension(desktop.dataHome(), 43, &error)) << error.toStdString();
    PrivateGnomeShell shell(desktop);
    ASSERT_TRUE(shell.start()) << shell.error().toStdString();

    GnomeShellWindowSource source(optionsFor(desktop));
    // Installed but not enabled yet: the user's agreement enables it.
    EXPECT_FALSE(source.available());
    source.accessRequested();
    ASSERT_TRUE(eventually([&] { return source.available(); })) << describe(source).toStdString() << "\n"
                                                                << shell.log().toStdString();
    std::atomic<int> activations{0};
    source.setObserver([&](const DesktopEvent& event) {
        if (event.kind == DesktopEvent::Kind::applicationActivated) ++activations;
    });

    WaylandTestClient planning(shell.clientEnvironment(), [&] { return shell.log(); }, QStringLiteral("Planning.txt"));
    ASSERT_TRUE(planning.start()) << planning.error().toStdString();
    ASSERT_TRUE(eventually([&] { return source.windows().size() == 1; })) << describe(source).toStdString();
    // The shell ignores a focus request for a window it has not shown yet.
    const auto focus = [&](pid_t pid) {
        return eventuallyRepeating([&] { source.activate(pid); }, [&] { return source.frontmostPid() == pid; });
    };
    ASSERT_TRUE(focus(planning.pid())) << describe(source).toStdString();
    EXPECT_EQ(source.frontmost()->title, QStringLiteral("Planning.txt"));
    EXPECT_EQ(source.frontmostPid(), planning.pid());
    EXPECT_EQ(source.frontmost()->windowClass, QStringLiteral("halvik-desktop-test-client")) << describe(source).toStdString();
    EXPECT_GE(activations.load(), 1);

    ASSERT_TRUE(planning.command(QStringLiteral("title Budget.ods")));
    EXPECT_TRUE(eventually([&] { return source.frontmost() && source.frontmost()->title == QLatin1String("Budget.ods"); }))
        << describe(source).toStdString();

    // Focus moves to a second window and back.
    WaylandTestClient other(shell.clientEnvironment(), [&] { return shell.log(); }, QStringLiteral("Other Program"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    ASSERT_TRUE(eventually([&] { return source.windows().size() == 2; })) << describe(source).toStdString();
    ASSERT_TRUE(focus(other.pid())) << describe(source).toStdString();
    EXPECT_EQ(source.windows().value(0).title, QStringLiteral("Other Program"));
    EXPECT_TRUE(focus(planning.pid())) << describe(source).toStdString();
    EXPECT_EQ(source.frontmost()->title, QStringLiteral("Budget.ods"));

    ASSERT_TRUE(other.command(QStringLiteral("quit")));
    EXPECT_TRUE(eventually([&] { return source.windows().size() == 1; })) << describe(source).toStdString();
}

TEST(GnomeShellWindowSource, WithoutTheExtensionSaysSoAndAnswersNoFrontmostWindow)
{
    PrivateDesktop desktop(waylandDesktopOptions(true));
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateGnomeShell shell(desktop);
    ASSERT_TRUE(shell.start()) << shell.error().toStdString();
    WaylandTestClient planning(shell.clientEnvironment(), [&] { return shell.log(); }, QStringLiteral("Planning.txt"));
    ASSERT_TRUE(planning.start()) << planning.error().toStdString();

    GnomeShellWindowSource source(optionsFor(desktop));
    EXPECT_FALSE(source.available());
    EXPECT_TRUE(source.connectionError().contains(GnomeShellWindowSource::extensionUuid())) << describe(source).toStdString();
    EXPECT_FALSE(source.frontmostPid());
    EXPECT_TRUE(source.windows().isEmpty());
    EXPECT_FALSE(source.activate(planning.pid()));
}

TEST(GnomeShellWindowSource, TheDesktopIsTrustedOnlyOnceTheUsersAgreementInstalledTheExtension)
{
    PrivateDesktopOptions options = waylandDesktopOptions(true);
    options.accessibility = true;  // the accessibility bus on: only the extension is missing
    PrivateDesktop desktop(options);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateGnomeShell shell(desktop);
    ASSERT_TRUE(shell.start()) << shell.error().toStdString();
    desktop.applyToProcess();

    auto windows = std::make_unique<GnomeShellWindowSource>(optionsFor(desktop));
    GnomeShellWindowSource* source = windows.get();
    LinuxDesktop::Sources sources;
    sources.windows = std::move(windows);
    LinuxDesktop provider(std::move(sources));
    ASSERT_TRUE(provider.accessibility());
    ASSERT_TRUE(provider.accessibility()->isProcessTrusted(false));
    EXPECT_TRUE(source->needsAccess());
    EXPECT_FALSE(provider.isProcessTrusted(false));
    // Asking without the prompt installs nothing.
    const QString metadata = desktop.dataHome() + QStringLiteral("/gnome-shell/extensions/") +
                             GnomeShellWindowSource::extensionUuid() + QStringLiteral("/metadata.json");
    EXPECT_FALSE(QFile::exists(metadata));

    EXPECT_TRUE(provider.isProcessTrusted(true)) << describe(*source).toStdString();
    EXPECT_TRUE(QFile::exists(metadata));
    EXPECT_FALSE(source->needsAccess());
    EXPECT_TRUE(provider.isProcessTrusted(false));
}

TEST(GnomeShellIdleSource, MuttersIdleTimeGrows)
{
    PrivateDesktop desktop(waylandDesktopOptions(true));
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateGnomeShell shell(desktop);
    ASSERT_TRUE(shell.start()) << shell.error().toStdString();
    // This process's session bus is the desktop's (its first use).
    desktop.applyToProcess();
    auto idle = makeMutterIdleSource();
    ASSERT_TRUE(idle);
    const auto first = idle->secondsSinceLastInput();
    ASSERT_TRUE(first) << shell.log().toStdString();
    EXPECT_GE(*first, 0.0);
    EXPECT_TRUE(eventually([&] { return idle->secondsSinceLastInput().value_or(0) >= *first + 0.5; }))
        << idle->secondsSinceLastInput().value_or(-1);
}
