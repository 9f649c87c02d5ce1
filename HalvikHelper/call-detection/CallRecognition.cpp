#include "call-detection/CallRecognition.h"

#include "ActivityRecords/HVActivity.h"
#include "call-detection/CallDetectionSettings.h"
#include "call-detection/CallRecognitionTables.h"
#include "foundation/Text.h"

#include <QStringList>

namespace {

const QString kTeamViewer = QStringLiteral("TeamViewer");
const QString kFaceTime = QStringLiteral("FaceTime");

QString quotedOrNil(const std::optional<QString>& value)
{
    if (!value) return QStringLiteral("nil");
    return QLatin1Char('"') + *value + QLatin1Char('"');
}

// The text before the first occurrence of `separator` (the whole text when
// it has none).
QString beforeFirst(const QString& text, const QString& separator)
{
    return Text::componentsSeparatedBy(text, separator).first();
}

}  // namespace

QString CallMetadata::description() const
{
    return QStringLiteral("CallMetadata(serviceName: %1, appName: %2, meetingTitle: %3, "
                          "audioInAndOutAssertionsHaveBeenRecordedSeparately: %4)")
        .arg(quotedOrNil(serviceName), quotedOrNil(appName), quotedOrNil(meetingTitle),
             audioInAndOutAssertionsHaveBeenRecordedSeparately ? QStringLiteral("true") : QStringLiteral("false"));
}

QString ApplicationAndMetadata::description() const
{
    return QStringLiteral("ApplicationAndMetadata(bundleIdentifier: \"%1\", metadata: %2)")
        .arg(bundleIdentifier, metadata.description());
}

QString describeCalls(const QList<ApplicationAndMetadata>& calls)
{
    QStringList parts;
    for (const ApplicationAndMetadata& call : calls) parts << call.description();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

CallRecognition::CallRecognition(std::shared_ptr<const MeetingTitleProvider> meetingTitles)
    : m_meetingTitles(meetingTitles ? std::move(meetingTitles) : std::make_shared<const NoMeetingTitles>())
{
}

QList<ApplicationAndMetadata> CallRecognition::detectRunningCalls(const PowerManagementAssertions& snapshot,
                                                                  const HVActivity* activity) const
{
    QList<ApplicationAndMetadata> calls;
    for (const PIDAndRunningApplication& entry : snapshot.appsWithMeetingRelatedPMAssertions) {
        if (auto call = runningCall(entry, activity)) calls.append(*call);
    }

    const QSet<QString>& disabled = CallRecognitionTables::appsWithCallTrackingDisabled();
    for (const PowerManagementAssertions::Assertion& assertion : snapshot.assertions) {
        if (!assertion.processName || !Text::contains(*assertion.processName, kTeamViewer)) continue;
        if (disabled.contains(kTeamViewer)) continue;
        calls.append({kTeamViewer, CallMetadata{kTeamViewer, kTeamViewer, std::nullopt, true}});
    }

    const auto faceTime = std::find_if(snapshot.assertions.cbegin(), snapshot.assertions.cend(), [](const auto& a) {
        return a.processName && Text::contains(*a.processName, kFaceTime);
    });
    if (faceTime == snapshot.assertions.cend() || disabled.contains(kFaceTime)) return calls;
    std::optional<QString> title = m_meetingTitles->faceTimeWindowTitle();
    if (!title) {
        const auto centres =
            Workspace::sharedWorkspace().runningApplicationsWithBundleIdentifier(QStringLiteral("com.apple.notificationcenterui"));
        for (const auto& centre : centres) {
            title = m_meetingTitles->faceTimeNotificationTitle(centre);
            if (title) break;
        }
    }
    calls.append({QStringLiteral("com.apple.FaceTime"), CallMetadata{kFaceTime, kFaceTime, title, true}});
    return calls;
}

std::optional<ApplicationAndMetadata> CallRecognition::runningCall(const PIDAndRunningApplication& entry,
                                                                   const HVActivity* activity) const
{
    if (!entry.bundleIdentifier) return std::nullopt;
    const QString& bundleIdentifier = *entry.bundleIdentifier;
    if (CallRecognitionTables::isCallTrackingDisabled(bundleIdentifier)) return std::nullopt;

    const std::optional<QString> service = CallRecognitionTables::serviceForBundleIdentifier(bundleIdentifier);
    if (!service) {
        if (!entry.applicationName) return std::nullopt;
        if (!CallDetectionSettings::callDetectionEnabledForUnknownApps()) return std::nullopt;
    }
    CallMetadata metadata;
    metadata.serviceName = service;
    metadata.appName = entry.applicationName;
    metadata.meetingTitle = m_meetingTitles->meetingTitle(bundleIdentifier, activity);
    metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately = entry.audioInAndOutAssertionsHaveBeenRecordedSeparately;
    return ApplicationAndMetadata{bundleIdentifier, metadata};
}

QList<ApplicationAndMetadata> CallRecognition::browserBasedCalls(const QList<PIDAndRunningApplication>& entries,
                                                                 const HVActivity* activity) const
{
    QList<ApplicationAndMetadata> calls;
    for (const PIDAndRunningApplication& entry : entries) {
        if (auto call = browserBasedCall(entry, activity)) calls.append(*call);
    }
    return calls;
}

std::optional<ApplicationAndMetadata> CallRecognition::browserBasedCall(const PIDAndRunningApplication& entry,
                                                                        const HVActivity* activity) const
{
    if (!entry.bundleIdentifier || entry.bundleIdentifier->isEmpty()) return std::nullopt;
    const QString& bundleIdentifier = *entry.bundleIdentifier;
    if (CallRecognitionTables::isCallTrackingDisabled(bundleIdentifier)) return std::nullopt;
    const QStringList& browsers = CallRecognitionTables::webBrowserBundleIdentifiers();
    if (std::none_of(browsers.cbegin(), browsers.cend(),
                     [&](const QString& browser) { return Text::contains(bundleIdentifier, browser); }))
        return std::nullopt;

    // The sampled page, whichever application it belongs to.
    std::optional<QString> address;
    std::optional<QString> title0;
    if (activity) {
        address = activity->details()->documentPath();
        if (const auto& windowTitle = activity->details()->windowTitle())
            title0 = Text::replacingOccurrences(*windowTitle, QStringLiteral(" \U0001F50A"), QString());
    }

    std::optional<QString> title1 = title0;
    if (entry.applicationName && title0)
        title1 = Text::removingTitlePrefixesAndSuffixes(*title0, *entry.applicationName, true);

    const QString enDash = QStringLiteral(" \u2013 ");
    std::optional<QString> title2 = title1;
    if (title1) {
        if (Text::localizedCaseInsensitiveContains(bundleIdentifier, QStringLiteral("chrom"))) {
            title2 = beforeFirst(*title1, enDash);
        } else if (Text::localizedCaseInsensitiveContains(bundleIdentifier, QStringLiteral("safari")) ||
                   Text::localizedCaseInsensitiveContains(bundleIdentifier, QStringLiteral("com.apple.WebKit"))) {
            const QStringList parts = Text::componentsSeparatedBy(*title1, enDash);
            if (parts.size() >= 2) title2 = parts.mid(1).join(enDash);
        }
    }

    CallMetadata metadata;
    if (address && Text::contains(*address, CallRecognitionTables::googleMeetHost())) {
        metadata.serviceName = QStringLiteral("Google Meet");
        if (title2) {
            if (auto withoutMeet = Text::removingTitlePrefixesAndSuffixes(*title2, QStringLiteral("Meet"), true))
                metadata.meetingTitle = beforeFirst(*withoutMeet, QStringLiteral(" - "));
        }
    } else if ((address && Text::contains(*address, CallRecognitionTables::wherebyHost())) ||
               (title1 && Text::contains(*title1, QStringLiteral(" Whereby")))) {
        metadata.serviceName = QStringLiteral("Whereby");
        if (title2)
            metadata.meetingTitle = Text::removingPrefixIfPresent(beforeFirst(*title2, QStringLiteral(" ")), QStringLiteral("/"));
    }
    metadata.appName = entry.applicationName;
    metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately = entry.audioInAndOutAssertionsHaveBeenRecordedSeparately;
    return ApplicationAndMetadata{bundleIdentifier, metadata};
}
