#include "call-detection/PowerManagementAssertions.h"

#include "call-detection/CallDetectionSettings.h"
#include "foundation/Scheduler.h"
#include "foundation/Text.h"
#include "power/PowerAssertions.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const QString kNil = QStringLiteral("(nil)");

// An integer value of any integer kind (never a Boolean or a real).
std::optional<qint64> integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::int32_t> int32Value(const QVariant& value)
{
    const auto integer = integerValue(value);
    if (!integer || *integer < std::numeric_limits<std::int32_t>::min() ||
        *integer > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*integer);
}

std::optional<QString> stringValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QSet<QString>> stringSetValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return std::nullopt;
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        return QSet<QString>(list.begin(), list.end());
    }
    QSet<QString> set;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString) return std::nullopt;
        set.insert(element.toString());
    }
    return set;
}

bool intersects(const QSet<QString>& a, const QSet<QString>& b)
{
    return std::any_of(a.begin(), a.end(), [&b](const QString& s) { return b.contains(s); });
}

// The dictionary in the form the snapshot reads, or nothing when any part
// of it has another shape.
struct Process {
    std::int32_t owner;
    QList<QVariantMap> records;
};

std::optional<QList<Process>> validated(const PMAssertionsByProcess& dictionary)
{
    QList<Process> processes;
    for (const PMProcessAssertions& entry : dictionary) {
        const auto owner = int32Value(entry.processIdentifier);
        if (!owner || entry.assertions.typeId() != QMetaType::QVariantList) return std::nullopt;
        Process process{*owner, {}};
        for (const QVariant& record : entry.assertions.toList()) {
            if (record.typeId() != QMetaType::QVariantMap) return std::nullopt;
            process.records.append(record.toMap());
        }
        processes.append(process);
    }
    return processes;
}

QString joinedPids(const std::set<std::int32_t>& pids)
{
    QStringList parts;
    for (std::int32_t pid : pids) parts << QString::number(pid);
    return parts.join(QStringLiteral(", "));
}

QString setText(const QSet<QString>& set)
{
    QStringList items(set.begin(), set.end());
    items.sort();
    for (QString& item : items) item = QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<QString> cleanedName(const std::optional<QString>& name)
{
    if (!name) return std::nullopt;
    return Text::removingInvisibleControlCharacters(*name);
}

}  // namespace

QString callDetectionDateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

QString PowerManagementAssertions::Assertion::description() const
{
    QStringList parts{QStringLiteral("pid: %1").arg(pid)};
    if (processName) parts << QStringLiteral("processName: ") + *processName;
    if (type) parts << QStringLiteral("type: ") + *type;
    if (name) parts << QStringLiteral("name: ") + *name;
    if (startedAt) parts << QStringLiteral("startedAt: ") + callDetectionDateText(*startedAt);
    if (resourcesUsed) parts << QStringLiteral("resourcesUsed: ") + setText(*resourcesUsed);
    return QStringLiteral("Assertion(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString PowerManagementAssertions::PIDAndRunningApplication::description() const
{
    QStringList parts{QStringLiteral("pid: %1").arg(pid)};
    if (applicationName) parts << QStringLiteral("applicationName: ") + *applicationName;
    if (bundleIdentifier) parts << QStringLiteral("bundleIdentifier: ") + *bundleIdentifier;
    if (application) parts << QStringLiteral("application: ") + application->description();
    parts << QStringLiteral("audioInAndOutSeparate: ") +
                 (audioInAndOutAssertionsHaveBeenRecordedSeparately ? QStringLiteral("true") : QStringLiteral("false"));
    return QStringLiteral("PIDAndRunningApplication(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString PowerManagementAssertions::description() const
{
    QStringList assertionLines;
    for (const Assertion& assertion : assertions) assertionLines << QStringLiteral("\t\t") + assertion.description();
    QStringList appLines;
    for (const PIDAndRunningApplication& app : appsWithMeetingRelatedPMAssertions)
        appLines << QStringLiteral("\t\t") + app.description();
    return QStringList{
        QStringLiteral("PowerManagementAssertions"),
        QStringLiteral("\tassertions:\n") + assertionLines.join(QLatin1Char('\n')),
        QStringLiteral("\tpidsOfAppsWithAudioOutAssertion: [") + joinedPids(pidsOfAppsWithAudioOutAssertion) + QLatin1Char(']'),
        QStringLiteral("\tpidsOfAppsWithAudioInAssertion: [") + joinedPids(pidsOfAppsWithAudioInAssertion) + QLatin1Char(']'),
        QStringLiteral("\tpidsOfAppsWithBothAssertions: [") + joinedPids(pidsOfAppsWithBothAssertions) + QLatin1Char(']'),
        QStringLiteral("\tappsWithMeetingRelatedPMAssertions:\n") + appLines.join(QLatin1Char('\n')),
    }.join(QLatin1Char('\n'));
}

PowerManagementAssertions::ProcessPathIdentity PowerManagementAssertions::identityFromProcessPath(std::int32_t pid)
{
    const auto provider = PowerAssertions::current();
    const std::optional<QString> path = provider->executablePathForProcess(pid_t(pid));
    if (!path) return {};
    const qsizetype at = path->lastIndexOf(QLatin1String(".app"), -1, Qt::CaseSensitive);
    if (at < 0) return {};
    const auto bundle = provider->bundleAtPath(path->left(at + 4));
    if (!bundle) return {};
    return {bundle->bundleIdentifier, cleanedName(bundle->localizedName)};
}

PowerManagementAssertions PowerManagementAssertions::empty()
{
    return PowerManagementAssertions(EmptyTag{});
}

PowerManagementAssertions::PowerManagementAssertions(const Logger& logger)
{
    std::optional<PMAssertionsByProcess> dictionary;
    if (IOPMCopyAssertionsByProcess(&dictionary) != kIOReturnSuccess || !dictionary) return;
    const auto processes = validated(*dictionary);
    if (!processes) return;

    const double now = Clock::shared().now();
    const bool suppressUSB = CallDetectionSettings::suppressUSBAudioDevices();
    const bool treatWebRTC = CallDetectionSettings::treatWebRTCLikeAudioInAndOutAssertions();
    const bool treatOnACall = CallDetectionSettings::treatOnACallLikeAudioInAndOutAssertions();
    const double maximumAge = CallDetectionSettings::maximumPMAssertionAge();
    const QSet<QString>& relevant = CallDetectionSettings::relevantAssertionTypes();
    const QSet<QString>& audioIn = CallDetectionSettings::audioInputResources();
    const QSet<QString>& audioOut = CallDetectionSettings::audioOutputResources();

    for (const Process& process : *processes) {
        for (const QVariantMap& record : process.records) {
            if (integerValue(record.value(PMAssertionKeys::level)) != kIOPMAssertionLevelOn) continue;

            const std::optional<QString> type = stringValue(record.value(PMAssertionKeys::type));
            const std::optional<QString> trueType = stringValue(record.value(PMAssertionKeys::trueType));
            if (!(type && relevant.contains(*type)) && !(trueType && relevant.contains(*trueType))) continue;

            const std::optional<QString> name = stringValue(record.value(PMAssertionKeys::name));
            if (suppressUSB && name && name->contains(QLatin1String("USBAudio"), Qt::CaseSensitive)) continue;

            Assertion assertion;
            assertion.pid = int32Value(record.value(PMAssertionKeys::onBehalfOfPID)).value_or(process.owner);
            assertion.processName = stringValue(record.value(PMAssertionKeys::processName));
            assertion.type = type;
            assertion.name = name;
            const QVariant started = record.value(PMAssertionKeys::startWhen);
            if (started.typeId() == QMetaType::QDateTime && started.toDateTime().isValid())
                assertion.startedAt = started.toDateTime();
            assertion.resourcesUsed = stringSetValue(record.value(PMAssertionKeys::resourcesUsed));

            if (assertion.startedAt && now - double(assertion.startedAt->toMSecsSinceEpoch()) / 1000.0 >= maximumAge)
                continue;
            assertions.append(assertion);

            const std::int32_t pid = assertion.pid;
            const QString lname = name ? Text::lowercased(*name) : QString();
            if (name && treatWebRTC && lname.contains(QLatin1String("webrtc has active peerconnections"))) {
                pidsOfAppsWithAudioInAssertion.insert(pid);
                pidsOfAppsWithAudioOutAssertion.insert(pid);
            } else if (name && treatOnACall &&
                       (lname.contains(QLatin1String("on a call")) || lname.contains(QLatin1String("call in progress")))) {
                pidsOfAppsWithAudioInAssertion.insert(pid);
                pidsOfAppsWithAudioOutAssertion.insert(pid);
            } else if (assertion.resourcesUsed) {
                const bool input = intersects(*assertion.resourcesUsed, audioIn);
                const bool output = intersects(*assertion.resourcesUsed, audioOut);
                if (input && output) pidsOfAppsWithBothAssertions.insert(pid);
                else if (input) pidsOfAppsWithAudioInAssertion.insert(pid);
                else if (output) pidsOfAppsWithAudioOutAssertion.insert(pid);
            }
        }
    }

    // Meeting processes: audio input (alone or with output) and audio output
    // (alone or with input).
    std::set<std::int32_t> inputs = pidsOfAppsWithAudioInAssertion;
    inputs.insert(pidsOfAppsWithBothAssertions.begin(), pidsOfAppsWithBothAssertions.end());
    std::set<std::int32_t> outputs = pidsOfAppsWithAudioOutAssertion;
    outputs.insert(pidsOfAppsWithBothAssertions.begin(), pidsOfAppsWithBothAssertions.end());
    for (std::int32_t pid : inputs) {
        if (!outputs.count(pid)) continue;
        PIDAndRunningApplication entry;
        entry.pid = pid;
        entry.application = RunningApplication::runningApplicationWithProcessIdentifier(pid_t(pid));
        std::optional<QString> bundleIdentifier;
        std::optional<QString> name;
        if (entry.application) {
            bundleIdentifier = entry.application->bundleIdentifier();
            name = cleanedName(entry.application->localizedName());
        }
        if (!bundleIdentifier || !name) {
            const ProcessPathIdentity fromPath = identityFromProcessPath(pid);
            if (!bundleIdentifier && !name) {
                bundleIdentifier = fromPath.bundleIdentifier;
                name = fromPath.localizedName;
            } else if (!bundleIdentifier) {
                bundleIdentifier = fromPath.bundleIdentifier;
            }
            // A bundle identifier without a name stays without one.
        }
        if (name) {
            name = Text::removingSuffixIfPresent(*name, QStringLiteral(" (Renderer)"));
            name = Text::removingSuffixIfPresent(*name, QStringLiteral(" Helper"));
        }
        entry.bundleIdentifier = bundleIdentifier;
        entry.applicationName = name;
        entry.audioInAndOutAssertionsHaveBeenRecordedSeparately = pidsOfAppsWithAudioInAssertion.count(pid) > 0;
        appsWithMeetingRelatedPMAssertions.append(entry);
    }

    // The readable account.
    Logger sink = logger;
    if (!sink && CallDetectionSettings::dumpRecordedAssertions()) {
        sink = [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
    }
    if (!sink) return;
    sink(QStringLiteral("PowerManagementAssertions.pmAssertionsDictionary:"));
    sink(pmDescription(*dictionary));
    sink(QLatin1Char('\n') + description());
    sink(QStringLiteral("\nInfo for *all* processes found in the assertions dictionary:\n"));
    std::set<std::int32_t> allPids;
    for (const Process& process : *processes) {
        allPids.insert(process.owner);
        for (const QVariantMap& record : process.records) {
            if (auto onBehalf = int32Value(record.value(PMAssertionKeys::onBehalfOfPID))) allPids.insert(*onBehalf);
        }
    }
    for (std::int32_t pid : allPids) {
        const auto application = RunningApplication::runningApplicationWithProcessIdentifier(pid_t(pid));
        const ProcessPathIdentity fromPath = identityFromProcessPath(pid);
        std::optional<QString> executable;
        if (application) {
            if (auto url = application->executableURL()) executable = url->isLocalFile() ? url->toLocalFile() : url->path();
        }
        sink(QStringLiteral("PID: %1").arg(pid));
        sink(QStringLiteral("bundleIdentifier: ") + (application ? application->bundleIdentifier().value_or(kNil) : kNil));
        sink(QStringLiteral("localizedName: ") + (application ? application->localizedName().value_or(kNil) : kNil));
        sink(QStringLiteral("executableURL: ") + executable.value_or(kNil));
        sink(QStringLiteral("alternativeBundleIdentifier: ") + fromPath.bundleIdentifier.value_or(kNil));
        sink(QStringLiteral("alternativeLocalizedName: ") + fromPath.localizedName.value_or(kNil));
        sink(QString());
    }
}
