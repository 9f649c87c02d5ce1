#include "linux/IdleSource.h"

#include "foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// One D-Bus method answering milliseconds of idle time.
class DBusIdleSource final : public IdleSource {
public:
    DBusIdleSource(QString service, QString path, QString interface, QString method)
        : m_service(std::move(service)), m_path(std::move(path)), m_interface(std::move(interface)), m_method(std::move(method))
    {
    }

    QString kind() const override { return m_service; }

    std::optional<double> secondsSinceLastInput() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return std::nullopt;
        const QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, m_interface, m_method);
        const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        bool ok = false;
        const qulonglong milliseconds = reply.arguments().constFirst().toULongLong(&ok);
        if (!ok) return std::nullopt;
        return double(milliseconds) / 1000.0;
    }

private:
    QString m_service, m_path, m_interface, m_method;
};

}  // namespace

std::unique_ptr<IdleSource> makeScreenSaverIdleSource()
{
    return std::make_unique<DBusIdleSource>(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
}

std::unique_ptr<IdleSource> makeMutterIdleSource()
{
    return std::make_unique<DBusIdleSource>(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                            QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
}

FallbackIdleSource::FallbackIdleSource(std::vector<std::unique_ptr<IdleSource>> sources)
{
    for (auto& source : sources) {
        if (source) m_sources.push_back(std::move(source));
    }
}

QString FallbackIdleSource::kind() const
{
    if (m_current >= 0) return m_sources[size_t(m_current)]->kind();
    return QStringLiteral("none");
}

std::optional<double> FallbackIdleSource::secondsSinceLastInput()
{
    // The one that answered last is asked first; the others in order.
    if (m_current < 0 && std::chrono::steady_clock::now() < m_retryAfter) return std::nullopt;
    if (m_current >= 0) {
        if (auto seconds = m_sources[size_t(m_current)]->secondsSinceLastInput()) return seconds;
    }
    for (int i = 0; i < int(m_sources.size()); ++i) {
        if (i == m_current) continue;
        if (auto seconds = m_sources[size_t(i)]->secondsSinceLastInput()) {
            m_current = i;
            return seconds;
        }
    }
    m_current = -1;
    m_retryAfter = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    return std::nullopt;
}

double FallbackIdleSource::seconds()
{
    if (auto answer = secondsSinceLastInput()) return *answer;
    if (!m_warned) {
        m_warned = true;
        Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"))
            .error(QStringLiteral("no idle time is available in this session (neither the XScreenSaver extension, "
                                  "org.freedesktop.ScreenSaver nor org.gnome.Mutter.IdleMonitor answers); idle time reads 0"));
    }
    return 0;
}
