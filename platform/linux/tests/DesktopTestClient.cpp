// The desktop tests' client: a small Qt Widgets program whose window and
// widgets the real providers read (its commands are listed in
// PrivateDesktop.h above DesktopTestClient). Answers every command with one
// line on stdout.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <iostream>
#include <string>

namespace {

void answer(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Lets events run until `done` holds or `ms` pass.
bool settle(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class Client : public QObject {
public:
    explicit Client(const QString& title)
    {
        m_window.setObjectName(QStringLiteral("mainWindow"));
        m_window.setWindowTitle(title);
        m_window.setAccessibleName(title);
        auto* layout = new QVBoxLayout(&m_window);
        m_field = new QLineEdit(&m_window);
        m_field->setObjectName(QStringLiteral("nameField"));
        m_field->setAccessibleName(QStringLiteral("Name"));
        m_field->setAccessibleDescription(QStringLiteral("The name field"));
        m_button = new QPushButton(QStringLiteral("Submit"), &m_window);
        m_button->setObjectName(QStringLiteral("submitButton"));
        m_button->setAccessibleName(QStringLiteral("Submit"));
        m_list = new QListWidget(&m_window);
        m_list->setObjectName(QStringLiteral("itemList"));
        m_list->setAccessibleName(QStringLiteral("Items"));
        m_list->addItems({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
        auto* row = new QHBoxLayout;
        row->addWidget(m_field);
        row->addWidget(m_button);
        layout->addLayout(row);
        layout->addWidget(m_list);
        m_window.resize(480, 360);
    }

    void show()
    {
        m_window.show();
        settle([&] { return m_window.isVisible() && m_window.windowHandle() && m_window.windowHandle()->isExposed(); });
        answer(QStringLiteral("ready %1").arg(quintptr(m_window.winId())));
    }

    void handle(const QString& line)
    {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("title")) {
            m_window.setWindowTitle(rest);
            m_window.setAccessibleName(rest);
            answer(QStringLiteral("ok"));
        } else if (verb == QLatin1String("text")) {
            m_field->setText(rest);
            answer(QStringLiteral("ok"));
        } else if (verb == QLatin1String("focus")) {
            QWidget* target = rest == QLatin1String("field")    ? static_cast<QWidget*>(m_field)
                              : rest == QLatin1String("button") ? static_cast<QWidget*>(m_button)
                              : rest == QLatin1String("list")   ? static_cast<QWidget*>(m_list)
                                                                : nullptr;
            if (!target) return answer(QStringLiteral("error unknown widget ") + rest);
            m_window.raise();
            m_window.activateWindow();
            target->setFocus(Qt::OtherFocusReason);
            if (settle([&] { return QApplication::focusWidget() == target; })) answer(QStringLiteral("ok"));
            else answer(QStringLiteral("error the window did not take the focus"));
        } else if (verb == QLatin1String("activate")) {
            m_window.raise();
            m_window.activateWindow();
            if (settle([&] { return m_window.isActiveWindow(); })) answer(QStringLiteral("ok"));
            else answer(QStringLiteral("error not active"));
        } else if (verb == QLatin1String("window")) {
            if (!m_second) {
                m_second = new QWidget;
                m_second->setObjectName(QStringLiteral("secondWindow"));
                m_second->setAttribute(Qt::WA_DeleteOnClose);
                m_second->resize(320, 200);
            }
            m_second->setWindowTitle(rest);
            m_second->show();
            QPointer<QWidget> second = m_second;
            settle([&] { return second && second->windowHandle() && second->windowHandle()->isExposed(); });
            answer(QStringLiteral("ok %1").arg(quintptr(m_second->winId())));
        } else if (verb == QLatin1String("close-window")) {
            if (m_second) m_second->close();
            settle([&] { return m_second.isNull(); }, 1000);
            answer(QStringLiteral("ok"));
        } else if (verb == QLatin1String("geometry")) {
            const QStringList numbers = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (numbers.size() != 4) return answer(QStringLiteral("error geometry wants x y width height"));
            const QRect wanted(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
            m_window.setGeometry(wanted);
            // Qt takes the new geometry at once; the answer waits for the
            // display server (and the window manager) to have applied it.
            settle([&] { return serverGeometry(m_window.winId()) == wanted; });
            const QRect now = serverGeometry(m_window.winId()).value_or(m_window.geometry());
            answer(QStringLiteral("ok %1 %2 %3 %4").arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height()));
        } else if (verb == QLatin1String("items")) {
            bool ok = false;
            const int count = rest.toInt(&ok);
            if (!ok || count < 0 || count > 100000) return answer(QStringLiteral("error items wants a count"));
            m_list->setUpdatesEnabled(false);
            m_list->clear();
            QStringList items;
            items.reserve(count);
            for (int i = 1; i <= count; ++i) items.append(QStringLiteral("Item %1").arg(i));
            m_list->addItems(items);
            m_list->setUpdatesEnabled(true);
            answer(QStringLiteral("ok"));
        } else if (verb == QLatin1String("stall")) {
            answer(QStringLiteral("ok"));
            QThread::msleep(std::max(0, rest.toInt()));
        } else if (verb == QLatin1String("pid")) {
            answer(QStringLiteral("ok %1").arg(QCoreApplication::applicationPid()));
        } else if (verb == QLatin1String("quit")) {
            answer(QStringLiteral("ok"));
            QCoreApplication::quit();
        } else {
            answer(QStringLiteral("error unknown command ") + verb);
        }
    }

private:
    // A window's client area in root coordinates, as the X server has it.
    static std::optional<QRect> serverGeometry(WId window)
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return std::nullopt;
        const auto id = xcb_window_t(window);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        if (!geometry) return std::nullopt;
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr);
        std::optional<QRect> result;
        if (origin) result = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(origin);
        free(geometry);
        return result;
    }

    QWidget m_window;
    QLineEdit* m_field = nullptr;
    QPushButton* m_button = nullptr;
    QListWidget* m_list = nullptr;
    QPointer<QWidget> m_second;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvik-desktop-test-client"));
    QCommandLineParser parser;
    QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("The main window's title."), QStringLiteral("title"),
                                   QStringLiteral("Halvik Test Client"));
    QCommandLineOption appIdOption(QStringLiteral("app-id"), QStringLiteral("The desktop file name (Wayland app id)."),
                                   QStringLiteral("id"), QStringLiteral("halvik-desktop-test-client"));
    parser.addOption(titleOption);
    parser.addOption(appIdOption);
    parser.process(app);
    QApplication::setDesktopFileName(parser.value(appIdOption));

    Client client(parser.value(titleOption));
    client.show();

    // Commands come from a reader thread and run on the main thread.
    QThread* reader = QThread::create([&client] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromUtf8(line.c_str()).trimmed();
            if (command.isEmpty()) continue;
            QMetaObject::invokeMethod(&client, [&client, command] { client.handle(command); }, Qt::BlockingQueuedConnection);
            if (command == QLatin1String("quit")) return;
        }
        // Standard input closed: the test is gone.
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    reader->start();
    const int result = app.exec();
    // The reader may sit in getline: leave without joining it.
    std::fflush(stdout);
    std::_Exit(result);
}
