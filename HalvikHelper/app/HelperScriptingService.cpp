#include "app/HelperScriptingService.h"

#include "app/HVHelperAppDelegate.h"

#include "appkit/Application.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <unistd.h>

#include <cmath>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikHelper"), QStringLiteral("Scripting"));
    return log;
}

// The commands' default receiver: the application's delegate.
class DelegateTarget final : public HelperScriptingTarget {
public:
    explicit DelegateTarget(HVHelperAppDelegate& delegate) : m_delegate(delegate) {}
    void pauseTrackingForTime(double seconds) override { m_delegate.pauseTrackingForTime(seconds); }
    void resumeTracking() override { m_delegate.resumeTracking(); }

private:
    HVHelperAppDelegate& m_delegate;
};

template <class Command>
QVariant performOnApplicationDelegate(const Command& command)
{
    auto* delegate = dynamic_cast<HVHelperAppDelegate*>(NSApp().delegate());
    if (!delegate) return {};
    DelegateTarget target(*delegate);
    return command.performDefaultImplementation(target);
}

bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- Commands ----

double HVPauseTrackingCommand::secondsFromArgument(const QVariant& fors)
{
    QVariant value = fors;
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    if (!isNumber(value)) return 0;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds)) return 0;
    return std::min(seconds, maximumSeconds);
}

double HVPauseTrackingCommand::seconds() const { return secondsFromArgument(m_arguments.value(forsArgument)); }

QVariant HVPauseTrackingCommand::performDefaultImplementation() const { return performOnApplicationDelegate(*this); }

QVariant HVPauseTrackingCommand::performDefaultImplementation(HelperScriptingTarget& target) const
{
    target.pauseTrackingForTime(seconds());
    return {};
}

QVariant HVResumeTrackingCommand::performDefaultImplementation() const { return performOnApplicationDelegate(*this); }

QVariant HVResumeTrackingCommand::performDefaultImplementation(HelperScriptingTarget& target) const
{
    target.resumeTracking();
    return {};
}

// ---- The D-Bus object ----

struct HelperScriptingService::Adaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "info.kestrova.HalvikHelper.Scripting")

public:
    explicit Adaptor(TargetProvider provider) : m_provider(std::move(provider)) {}

    int refused = 0;

public slots:
    Q_SCRIPTABLE void PauseTracking(const QDBusVariant& fors)
    {
        if (!callerIsSameUser()) return;
        run(HVPauseTrackingCommand(QVariantMap{{HVPauseTrackingCommand::forsArgument, fors.variant()}}));
    }
    Q_SCRIPTABLE void PauseTracking()
    {
        if (!callerIsSameUser()) return;
        run(HVPauseTrackingCommand(QVariantMap{}));
    }
    Q_SCRIPTABLE void ResumeTracking()
    {
        if (!callerIsSameUser()) return;
        run(HVResumeTrackingCommand());
    }

private:
    template <class Command>
    void run(const Command& command)
    {
        if (m_provider) {
            if (HelperScriptingTarget* target = m_provider()) {
                command.performDefaultImplementation(*target);
                return;
            }
        }
        command.performDefaultImplementation();
    }

    bool callerIsSameUser()
    {
        if (!calledFromDBus()) return true;
        const QDBusMessage& call = message();
        QDBusConnectionInterface* bus = connection().interface();
        bool same = false;
        if (bus) {
            const QDBusReply<uint> uid = bus->serviceUid(call.service());
            same = uid.isValid() && uid.value() == ::getuid();
        }
        if (!same) {
            ++refused;
            logger().error(QStringLiteral("Refused a script command from %1 (another user)").arg(call.service()));
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the same user may control tracking."));
        }
        return same;
    }

    TargetProvider m_provider;
};

QString HelperScriptingService::serviceName()
{
    return QStringLiteral("info.kestrova.HalvikHelper.") + Profile::scope();
}

HelperScriptingService::HelperScriptingService(QDBusConnection connection, TargetProvider target)
    : m_connection(std::move(connection)), m_adaptor(std::make_unique<Adaptor>(std::move(target)))
{
}

HelperScriptingService::~HelperScriptingService() { stop(); }

bool HelperScriptingService::start()
{
    if (m_running) return true;
    if (!m_connection.isConnected()) return false;
    if (!m_connection.registerObject(objectPath, m_adaptor.get(), QDBusConnection::ExportScriptableSlots)) return false;
    QDBusConnectionInterface* bus = m_connection.interface();
    const auto reply = bus ? bus->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement)
                           : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_connection.unregisterObject(objectPath);
        logger().error(QStringLiteral("The script commands are not available: %1 is taken").arg(serviceName()));
        return false;
    }
    m_ownsName = true;
    m_running = true;
    return true;
}

void HelperScriptingService::stop()
{
    if (!m_running) return;
    m_connection.unregisterObject(objectPath);
    if (m_ownsName) {
        if (QDBusConnectionInterface* bus = m_connection.interface()) bus->unregisterService(serviceName());
    }
    m_ownsName = false;
    m_running = false;
}

int HelperScriptingService::refusedCalls() const { return m_adaptor->refused; }

#include "HelperScriptingService.moc"
