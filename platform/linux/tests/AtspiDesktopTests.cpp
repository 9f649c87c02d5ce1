// The accessibility source against a real accessibility bus and registry on a
// private desktop, reading the test client's widgets: the element tree, focus
// followed from events, a client that dies and one that stops answering.
#include "PrivateDesktop.h"

#include "linux/AtspiSource.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Waits (bounded) until a condition holds; the waiting is no assertion of speed.
bool eventually(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

class AtspiDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop = std::make_unique<PrivateDesktop>();
        ASSERT_TRUE(desktop->start()) << desktop->error().toStdString();
        desktop->applyToProcess();
        client = std::make_unique<DesktopTestClient>(*desktop);
        ASSERT_TRUE(client->start()) << client->error().toStdString();
        source = std::make_unique<AtspiSource>(4242);
        ASSERT_TRUE(source->available());
        // The client registers with the registry shortly after it starts.
        ASSERT_TRUE(eventually([&] { return !source->applicationElement(client->pid()).isNull(); }));
        application = source->applicationElement(client->pid());
    }

    void TearDown() override
    {
        if (stopped && client) ::kill(client->pid(), SIGCONT);
        source.reset();
        client.reset();
        if (desktop) desktop->stop();
    }

    AXValue value(const AXUIElement& element, const QString& attribute, AXError* error = nullptr)
    {
        AXValue v;
        const AXError e = source->copyAttributeValue(element, attribute, &v);
        if (error) *error = e;
        return v;
    }
    QString string(const AXUIElement& element, const QString& attribute)
    {
        return value(element, attribute).toString().value_or(QStringLiteral("<none>"));
    }
    QList<AXUIElement> children(const AXUIElement& element)
    {
        return value(element, QStringLiteral("AXChildren")).toElements().value_or(QList<AXUIElement>());
    }
    // The first element below `root` (depth first) with this role and title.
    AXUIElement find(const AXUIElement& root, const QString& role, const QString& title, int depth = 12)
    {
        if (depth <= 0) return {};
        if (string(root, QStringLiteral("AXRole")) == role && string(root, QStringLiteral("AXTitle")) == title)
            return root;
        for (const AXUIElement& child : children(root)) {
            if (const AXUIElement found = find(child, role, title, depth - 1)) return found;
        }
        return {};
    }
    AXUIElement mainWindow()
    {
        const auto windows = value(application, QStringLiteral("AXWindows")).toElements();
        return windows && !windows->isEmpty() ? windows->first() : AXUIElement();
    }

    std::unique_ptr<PrivateDesktop> desktop;
    std::unique_ptr<DesktopTestClient> client;
    std::unique_ptr<AtspiSource> source;
    AXUIElement application;
    bool stopped = false;
};

TEST_F(AtspiDesktopTest, TheTreeGoesFromTheApplicationThroughTheWindowToTheKnownWidgets)
{
    EXPECT_TRUE(source->isProcessTrusted(false));
    // The window manager may place the window a little otherwise: the client
    // says where it is.
    const auto placed = client->request(QStringLiteral("geometry 100 120 400 300"));
    ASSERT_TRUE(placed && placed->startsWith(QStringLiteral("ok "))) << placed.value_or(QString()).toStdString();
    const QStringList numbers = placed->mid(3).split(QLatin1Char(' '));
    ASSERT_EQ(numbers.size(), 4);
    const QRectF windowFrame(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(),
                             numbers[3].toDouble());
    ASSERT_TRUE(client->command(QStringLiteral("text Quarterly report")));

    EXPECT_EQ(string(application, QStringLiteral("AXRole")), QStringLiteral("AXApplication"));
    pid_t pid = 0;
    EXPECT_EQ(source->pidOfElement(application, &pid), AXError::success);
    EXPECT_EQ(pid, client->pid());
    // Found by its name too, case aside (a Wayland window names only its app id).
    EXPECT_EQ(source->applicationPidNamed({QStringLiteral("No Such Program"), QStringLiteral("Halvik-Desktop-Test-Client")}),
              client->pid());
    EXPECT_EQ(source->applicationPidNamed({QStringLiteral("No Such Program")}), 0);

    const AXUIElement window = mainWindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(string(window, QStringLiteral("AXRole")), QStringLiteral("AXWindow"));
    EXPECT_EQ(string(window, QStringLiteral("AXTitle")), DesktopTestClient::defaultTitle());
    EXPECT_EQ(value(window, QStringLiteral("AXParent")), AXValue::fromElement(application));
    // Positions are screen points from the top-left corner, y down.
    EXPECT_EQ(value(window, QStringLiteral("AXPosition")), AXValue::fromPoint(windowFrame.topLeft()));
    EXPECT_EQ(value(window, QStringLiteral("AXSize")), AXValue::fromSize(windowFrame.size()));

    // The same object reached twice is the same element.
    EXPECT_EQ(children(window), children(window));
    EXPECT_EQ(value(window, QStringLiteral("AXChildrenInNavigationOrder")),
              value(window, QStringLiteral("AXChildren")));
    // What cannot change is asked once: a role read again, an application
    // found again and a property the toolkit lacks cost no further calls.
    string(window, QStringLiteral("AXIdentifier"));
    std::uint64_t before = source->roundTripCount();
    EXPECT_EQ(string(window, QStringLiteral("AXRole")), QStringLiteral("AXWindow"));
    EXPECT_EQ(source->applicationElement(client->pid()), application);
    AXError identifierError = AXError::success;
    value(window, QStringLiteral("AXIdentifier"), &identifierError);
    if (identifierError == AXError::attributeUnsupported) {
        EXPECT_EQ(source->roundTripCount(), before);
    }
    // Other threads read too (the tracking loop samples on its own).
    QString fromThread;
    std::thread reader([&] { fromThread = string(window, QStringLiteral("AXTitle")); });
    reader.join();
    EXPECT_EQ(fromThread, DesktopTestClient::defaultTitle());

    struct Widget {
        QString role;
        QString title;
    };
    for (const Widget& w : {Widget{"AXTextField", "Name"}, Widget{"AXButton", "Submit"}, Widget{"AXList", "Items"}}) {
        const AXUIElement element = find(window, w.role, w.title);
        ASSERT_FALSE(element.isNull()) << w.role.toStdString() << " " << w.title.toStdString();
        const auto position = value(element, QStringLiteral("AXPosition")).toPoint();
        const auto size = value(element, QStringLiteral("AXSize")).toSize();
        ASSERT_TRUE(position && size) << w.title.toStdString();
        EXPECT_TRUE(windowFrame.contains(QRectF(*position, *size))) << w.title.toStdString();
    }
    const AXUIElement field = find(window, QStringLiteral("AXTextField"), QStringLiteral("Name"));
    EXPECT_EQ(string(field, QStringLiteral("AXValue")), QStringLiteral("Quarterly report"));
    EXPECT_EQ(string(field, QStringLiteral("AXDescription")), QStringLiteral("The name field"));

    const AXUIElement button = find(window, QStringLiteral("AXButton"), QStringLiteral("Submit"));
    QStringList actions;
    EXPECT_EQ(source->copyActionNames(button, &actions), AXError::success);
    EXPECT_TRUE(actions.contains(QStringLiteral("AXPress")));

    const AXUIElement list = find(window, QStringLiteral("AXList"), QStringLiteral("Items"));
    QStringList items;
    for (const AXUIElement& item : children(list)) items.append(string(item, QStringLiteral("AXValue")));
    EXPECT_EQ(items, (QStringList{"Alpha", "Beta", "Gamma"}));
    std::int64_t count = 0;
    EXPECT_EQ(source->attributeValueCount(list, QStringLiteral("AXChildren"), &count), AXError::success);
    EXPECT_EQ(count, 3);

    // A hit test answers the deepest element at the point.
    const QPointF inButton = *value(button, QStringLiteral("AXPosition")).toPoint() + QPointF(5, 5);
    AXUIElement hit;
    EXPECT_EQ(source->elementAtPosition(application, float(inButton.x()), float(inButton.y()), &hit), AXError::success);
    EXPECT_EQ(hit, button);
    // The system-wide element tests every application.
    AXUIElement anywhere;
    EXPECT_EQ(
        source->elementAtPosition(source->systemWideElement(), float(inButton.x()), float(inButton.y()), &anywhere),
        AXError::success);
    EXPECT_EQ(anywhere, button);
    // Outside every window there is nothing.
    EXPECT_EQ(source->elementAtPosition(application, 1270, 1010, &hit), AXError::noValue);

    QStringList names;
    EXPECT_EQ(source->copyAttributeNames(field, &names), AXError::success);
    for (const QString& name : {QStringLiteral("AXRole"), QStringLiteral("AXTitle"), QStringLiteral("AXValue"),
                                QStringLiteral("AXParent"), QStringLiteral("AXPosition"), QStringLiteral("AXSize")}) {
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    }

    // The title follows the window's.
    ASSERT_TRUE(client->command(QStringLiteral("title Budget.ods")));
    EXPECT_TRUE(eventually([&] { return string(window, QStringLiteral("AXTitle")) == QStringLiteral("Budget.ods"); }));
    EXPECT_GT(source->roundTripCount(), 0U);
}

TEST_F(AtspiDesktopTest, TheFocusedElementFollowsTheFocus)
{
    ASSERT_TRUE(client->command(QStringLiteral("focus button")));
    const AXUIElement window = mainWindow();
    ASSERT_FALSE(window.isNull());
    auto focusedTitle = [&](const AXUIElement& of) {
        const auto focused = value(of, QStringLiteral("AXFocusedUIElement")).toElement();
        return focused ? string(*focused, QStringLiteral("AXTitle")) : QStringLiteral("<none>");
    };
    EXPECT_TRUE(eventually([&] { return focusedTitle(application) == QStringLiteral("Submit"); }))
        << focusedTitle(application).toStdString();
    const AXUIElement button = *value(application, QStringLiteral("AXFocusedUIElement")).toElement();
    EXPECT_EQ(value(button, QStringLiteral("AXFocused")), AXValue::fromBoolean(true));

    ASSERT_TRUE(client->command(QStringLiteral("focus field")));
    EXPECT_TRUE(eventually([&] { return focusedTitle(application) == QStringLiteral("Name"); }))
        << focusedTitle(application).toStdString();
    EXPECT_EQ(value(button, QStringLiteral("AXFocused")), AXValue::fromBoolean(false));

    // The system-wide element answers the focused application and element.
    const AXUIElement systemWide = source->systemWideElement();
    EXPECT_EQ(value(systemWide, QStringLiteral("AXFocusedApplication")), AXValue::fromElement(application));
    EXPECT_EQ(focusedTitle(systemWide), QStringLiteral("Name"));
    // The active window is the main and the focused window.
    EXPECT_EQ(value(application, QStringLiteral("AXMainWindow")), AXValue::fromElement(window));
    EXPECT_EQ(value(application, QStringLiteral("AXFocusedWindow")), AXValue::fromElement(window));

    // A sample's reads of the frontmost window, once the source has seen
    // the objects: one call for each answer that can change (the window's
    // activity twice, its size and title), none for the rest.
    auto sampleReads = [&] {
        const AXUIElement app = source->applicationElement(client->pid());
        for (const QString& attribute : {QStringLiteral("AXMainWindow"), QStringLiteral("AXFocusedWindow")}) {
            const auto w = value(app, attribute).toElement();
            if (!w) continue;
            string(*w, QStringLiteral("AXRole"));
            string(*w, QStringLiteral("AXIdentifier"));
            value(*w, QStringLiteral("AXFullScreen"));
            value(*w, QStringLiteral("AXSize"));
            string(*w, QStringLiteral("AXTitle"));
            value(*w, QStringLiteral("AXDocument"));
        }
    };
    sampleReads();
    const std::uint64_t before = source->roundTripCount();
    sampleReads();
    EXPECT_LE(source->roundTripCount() - before, 6U);

    // Within one sample an answer asked again is the sample's first: the
    // window's activity and size are asked once for both reads of it (the
    // titles each time).
    source->beginSample();
    const std::uint64_t inSample = source->roundTripCount();
    sampleReads();
    EXPECT_LE(source->roundTripCount() - inSample, 4U);
    EXPECT_EQ(value(button, QStringLiteral("AXFocused")), AXValue::fromBoolean(false));
    // The next sample asks again, and sees what changed in between.
    ASSERT_TRUE(client->command(QStringLiteral("focus button")));
    EXPECT_TRUE(eventually([&] { return focusedTitle(application) == QStringLiteral("Submit"); }));
    source->beginSample();
    EXPECT_EQ(value(button, QStringLiteral("AXFocused")), AXValue::fromBoolean(true));
    source->endSample();
}

TEST_F(AtspiDesktopTest, WritesGoWhereTheProtocolHasAFormAndNowhereElse)
{
    const AXUIElement window = mainWindow();
    const AXUIElement field = find(window, QStringLiteral("AXTextField"), QStringLiteral("Name"));
    ASSERT_FALSE(field.isNull());
    bool settable = false;
    EXPECT_EQ(source->isAttributeSettable(field, QStringLiteral("AXValue"), &settable), AXError::success);
    EXPECT_TRUE(settable);
    EXPECT_EQ(source->setAttributeValue(field, QStringLiteral("AXValue"), AXValue::fromString(QStringLiteral("typed"))),
              AXError::success);
    EXPECT_EQ(string(field, QStringLiteral("AXValue")), QStringLiteral("typed"));

    const AXUIElement button = find(window, QStringLiteral("AXButton"), QStringLiteral("Submit"));
    QString description;
    EXPECT_EQ(source->copyActionDescription(button, QStringLiteral("AXPress"), &description), AXError::success);
    EXPECT_FALSE(description.isEmpty());
    EXPECT_EQ(source->performAction(button, QStringLiteral("AXPress")), AXError::success);
    EXPECT_EQ(source->performAction(button, QStringLiteral("AXNoSuchAction")), AXError::actionUnsupported);

    for (const QString& attribute :
         {QStringLiteral("AXEnhancedUserInterface"), QStringLiteral("AXManualAccessibility")}) {
        const std::uint64_t before = source->roundTripCount();
        EXPECT_EQ(source->setAttributeValue(application, attribute, AXValue::fromBoolean(true)),
                  AXError::attributeUnsupported);
        EXPECT_EQ(source->roundTripCount(), before) << "nothing is sent for " << attribute.toStdString();
        AXError error = AXError::success;
        value(application, attribute, &error);
        EXPECT_EQ(error, AXError::attributeUnsupported);
    }
}

TEST_F(AtspiDesktopTest, TrustIsTheAssistiveTechnologySwitchAndThePromptTurnsItOn)
{
    EXPECT_TRUE(source->isProcessTrusted(false));
    // Someone switches assistive technologies off.
    const QString name = QStringLiteral("atspi-test-status");
    {
        QDBusConnection session = QDBusConnection::connectToBus(desktop->sessionBusAddress(), name);
        QDBusMessage set =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(false));
        ASSERT_EQ(session.call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    }
    QDBusConnection::disconnectFromBus(name);
    EXPECT_TRUE(eventually([&] { return !source->isProcessTrusted(false); }));
    EXPECT_TRUE(source->isProcessTrusted(true));
    EXPECT_TRUE(source->isProcessTrusted(false));
}

TEST_F(AtspiDesktopTest, AKilledClientsElementsAreInvalid)
{
    const AXUIElement window = mainWindow();
    ASSERT_FALSE(window.isNull());
    const pid_t pid = client->pid();
    client->kill();
    AXError error = AXError::success;
    EXPECT_TRUE(eventually([&] {
        value(window, QStringLiteral("AXTitle"), &error);
        return error == AXError::invalidUIElement;
    })) << AXErrorName(error).toStdString();
    value(application, QStringLiteral("AXWindows"), &error);
    EXPECT_EQ(error, AXError::invalidUIElement);
    pid_t owner = 0;
    EXPECT_EQ(source->pidOfElement(window, &owner), AXError::invalidUIElement);
    EXPECT_TRUE(source->applicationElement(pid).isNull());
}

TEST_F(AtspiDesktopTest, AStalledClientAnswersTheTimeOutError)
{
    const AXUIElement window = mainWindow();
    ASSERT_FALSE(window.isNull());
    ASSERT_EQ(string(window, QStringLiteral("AXTitle")), DesktopTestClient::defaultTitle());
    // One element's own time-out, and everybody's.
    EXPECT_EQ(source->setMessagingTimeout(window, 0.3F), AXError::success);
    EXPECT_EQ(source->setMessagingTimeout(source->systemWideElement(), 0.3F), AXError::success);

    ASSERT_EQ(::kill(client->pid(), SIGSTOP), 0);
    stopped = true;
    AXError error = AXError::success;
    value(window, QStringLiteral("AXTitle"), &error);
    EXPECT_EQ(error, AXError::cannotComplete);
    value(application, QStringLiteral("AXWindows"), &error);
    EXPECT_EQ(error, AXError::cannotComplete);

    ::kill(client->pid(), SIGCONT);
    stopped = false;
    EXPECT_TRUE(eventually([&] {
        value(window, QStringLiteral("AXTitle"), &error);
        return error == AXError::success;
    })) << AXErrorName(error).toStdString();
}

TEST_F(AtspiDesktopTest, AStalledClientHoldsUpNoCallToAnotherApplication)
{
    DesktopTestClient other(*desktop);
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    ASSERT_TRUE(eventually([&] { return !source->applicationElement(other.pid()).isNull(); }));
    const AXUIElement otherApplication = source->applicationElement(other.pid());
    const AXUIElement window = mainWindow();
    ASSERT_FALSE(window.isNull());
    ASSERT_EQ(string(window, QStringLiteral("AXTitle")), DesktopTestClient::defaultTitle());
    // Long enough to stay waiting while the other application is read.
    EXPECT_EQ(source->setMessagingTimeout(window, 30.0F), AXError::success);

    ASSERT_EQ(::kill(client->pid(), SIGSTOP), 0);
    stopped = true;
    const std::uint64_t callsBefore = source->roundTripCount();
    std::atomic<bool> finished{false};
    AXError stalledError = AXError::failure;
    AXValue stalledTitle;
    std::thread stalled([&] {
        stalledError = source->copyAttributeValue(window, QStringLiteral("AXTitle"), &stalledTitle);
        finished = true;
    });
    // Its call is out before the other application is asked.
    EXPECT_TRUE(eventually([&] { return source->roundTripCount() > callsBefore; }));

    const auto windows = value(otherApplication, QStringLiteral("AXWindows")).toElements();
    ASSERT_TRUE(windows && !windows->isEmpty());
    EXPECT_EQ(string(windows->first(), QStringLiteral("AXTitle")), DesktopTestClient::defaultTitle());
    EXPECT_FALSE(finished);

    ::kill(client->pid(), SIGCONT);
    stopped = false;
    stalled.join();
    EXPECT_EQ(stalledError, AXError::success) << AXErrorName(stalledError).toStdString();
    EXPECT_EQ(stalledTitle.toString(), DesktopTestClient::defaultTitle());
}

TEST(AtspiWithoutAccessibilityBus, ASessionWithoutTheLauncherAnswersAtOnce)
{
    // A session bus on which nothing provides the accessibility bus.
    PrivateDesktop desktop({.display = false, .windowManager = false, .accessibility = false});
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    desktop.applyToProcess();
    const QByteArray a11y = qgetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("AT_SPI_BUS_ADDRESS");
    {
        AtspiSource source(99);
        EXPECT_FALSE(source.available());
        EXPECT_FALSE(source.isProcessTrusted(false));
        EXPECT_TRUE(source.applicationElement(::getpid()).isNull());
        AXValue value;
        EXPECT_EQ(source.copyAttributeValue(source.systemWideElement(), QStringLiteral("AXFocusedApplication"), &value),
                  AXError::cannotComplete);
    }
    if (!a11y.isNull()) qputenv("AT_SPI_BUS_ADDRESS", a11y);
    desktop.stop();
}

}  // namespace
