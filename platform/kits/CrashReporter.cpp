#include "kits/CrashReporter.h"

#include "foundation/Profile.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <optional>

#ifndef HALVIK_CRASH_REPORTING_ADDRESS
#define HALVIK_CRASH_REPORTING_ADDRESS ""
#endif
#ifndef HALVIK_WEB_DOMAIN
#define HALVIK_WEB_DOMAIN ""
#endif

namespace {

struct ReporterState {
    std::mutex mutex;
    std::optional<CrashReporterOptions> options;
};

ReporterState& reporterState()
{
    static ReporterState s;
    return s;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

CrashReporterOptions CrashReporterOptions::fromBuildConfiguration()
{
    CrashReporterOptions options;
    options.reportingAddress = QString::fromUtf8(HALVIK_CRASH_REPORTING_ADDRESS);
    const QString domain = QString::fromUtf8(HALVIK_WEB_DOMAIN);
    if (!domain.isEmpty()) {
        options.tracePropagationTargets = {domain};
        options.failedRequestTargets = {domain};
    }
    return options;
}

QString CrashReporterOptions::reportHeader() const
{
    // The address's user part is the project's key: it stays out of the
    // report, which only says whether an address is configured.
    QString header = QStringLiteral("crash report\n");
    header += QStringLiteral("environment: %1\n").arg(environment);
    header += QStringLiteral("reportingAddressConfigured: %1\n").arg(flag(!reportingAddress.isEmpty()));
    header += QStringLiteral("appHangTracking: %1\n").arg(flag(enableAppHangTracking));
    header += QStringLiteral("networkBreadcrumbs: %1\n").arg(flag(enableNetworkBreadcrumbs));
    header += QStringLiteral("coreDataTracing: %1\n").arg(flag(enableCoreDataTracing));
    header += QStringLiteral("tracesSampleRate: %1\n").arg(tracesSampleRate);
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
        header += QStringLiteral("tag %1: %2\n").arg(it.key(), it.value());
    return header;
}

bool CrashReporter::start(const CrashReporterOptions& options, const CrashReporterHooks& hooks)
{
    const QString folder = reportsDirectory();
    if (!QDir().mkpath(folder)) return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray folderBytes = QFile::encodeName(folder);
    const QByteArray header = options.reportHeader().toUtf8();
    if (!CrashHandler::install(folderBytes.constData(), header.constData(), hooks.afterReport)) return false;
    {
        auto& s = reporterState();
        std::lock_guard lock(s.mutex);
        s.options = options;
    }
    if (hooks.onInstall) hooks.onInstall();
    return true;
}

bool CrashReporter::isStarted()
{
    auto& s = reporterState();
    std::lock_guard lock(s.mutex);
    return s.options.has_value() && CrashHandler::isInstalled();
}

CrashReporterOptions CrashReporter::options()
{
    auto& s = reporterState();
    std::lock_guard lock(s.mutex);
    return s.options.value_or(CrashReporterOptions{});
}

QString CrashReporter::reportsDirectory()
{
    return Profile::dataDirectory() + QStringLiteral("/CrashReports");
}

QStringList CrashReporter::reportFiles()
{
    QDir folder(reportsDirectory());
    QStringList files;
    const auto entries = folder.entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : entries) files << info.absoluteFilePath();
    return files;
}

void CrashReporter::stopForTesting()
{
    CrashHandler::uninstall();
    CrashHandler::disarmRelaunch();
    auto& s = reporterState();
    std::lock_guard lock(s.mutex);
    s.options.reset();
}
