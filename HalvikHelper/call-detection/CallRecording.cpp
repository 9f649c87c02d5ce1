#include "call-detection/CallRecording.h"

#include "foundation/ProcessInfo.h"

#include "call-detection/CallPropertiesCoding.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/SupportRequests.h"
#include "HalvikUI/TaskActivitySuggestionRanker.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <QTimeZone>

#include <mutex>

// CallRecordingSystem.cpp.

namespace {

Log::Logger logger() { return Log::Logger(QStringLiteral("info.kestrova.HalvikHelper"), QStringLiteral("CallRecording")); }

double withoutFraction(const QDateTime& date)
{
    return withoutFractionalSeconds(CallPropertiesCoding::secondsSinceReferenceDate(date));
}

QVariant orNil(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

// What the end processing reports as the action taken; the permission
// callback may change it later.
struct ActionTaken {
    std::mutex mutex;
    QString value = QStringLiteral("tooShort");

    void set(const QString& v)
    {
        std::lock_guard lock(mutex);
        value = v;
    }
    QString get()
    {
        std::lock_guard lock(mutex);
        return value;
    }
};

}  // namespace

CallRecording::CallRecording(EditorPresenter presenter, AssertionDumper dumper)
    : m_presenter(std::move(presenter)), m_dumper(std::move(dumper))
{
    if (!m_presenter)
        m_presenter = [](const TaskActivityEditorConfiguration& editor, bool obtainFocus, bool center) {
            presentEditorInPopoverSubstituteWindow(editor, obtainFocus, center);
        };
    if (!m_dumper)
        m_dumper = [] {
            QStringList lines;
            PowerManagementAssertions snapshot([&lines](const QString& line) { lines << line; });
            return lines;
        };
}

std::shared_ptr<CallRecording> CallRecording::make(EditorPresenter presenter, AssertionDumper dumper)
{
    std::shared_ptr<CallRecording> recording(new CallRecording(std::move(presenter), std::move(dumper)));
    UserNotificationCenter::sharedInstance()->registerMetadata(
        UserNotificationCategoryMetadata{callEndedActions(), recording}, callEndedCategoryIdentifier);
    return recording;
}

std::shared_ptr<CallRecording> CallRecording::installOn(RunningCallDetector& detector)
{
    auto recording = make();
    detector.setCallRecorder(recording);
    return recording;
}

std::vector<UserNotificationAction> CallRecording::callEndedActions()
{
    return {
        {createTaskForCallAction,
         L("Create Time Entry", "Running Call Detector: Button title to create a time entry describing a video call.")},
        {reportFalsePositiveAction,
         L("Report False Positive", "Running Call Detector: Button title to report a false-positive for call detection.")},
        {doNotAskAgainAction,
         L("Don\u2019t Ask Again",
           "Running Call Detector: Button title to not ask whether to create a time entry for a video call again.")},
    };
}

QVariantMap CallRecording::eventAttributes(const QString& bundleIdentifier, const CallProperties& properties)
{
    return {{QStringLiteral("bundleIdentifier"), bundleIdentifier},
            {QStringLiteral("effectiveServiceName"), orNil(properties.effectiveServiceName())},
            {QStringLiteral("duration"), AnalyticsWrapper::roundNumberToLogScale(properties.duration())}};
}

// MARK: - End of a call

QString CallRecording::recordFinishedCall(const QString& bundleIdentifier, const CallProperties& properties)
{
    const HelperPreferences& preferences = HelperPreferences::sharedInstance();
    if (preferences.getBool(RunningCallDetector::immediatelySaveTimeEntriesForCallsKey).value_or(false)) {
        QString actionTaken = QStringLiteral("save");
        const std::optional<TaskActivity> entry = saveImmediately(bundleIdentifier, properties);
        const CallNotificationMode mode = HelperPreferences::sharedInstance().callNotificationMode();
        if (mode != CallNotificationMode::doNothing && entry) {
            actionTaken = QStringLiteral("saveAndEdit");
            const auto wrapper = DatabaseWrapper::sharedInstance();
            if (wrapper && wrapper->activityWriter()) {
                std::weak_ptr<OngoingTaskActivityManager> manager =
                    wrapper->activityWriter()->ongoingTaskActivityManagerPointer();
                const TaskActivity created = *entry;
                DispatchQueue::main().async([manager, created] {
                    if (auto strong = manager.lock()) strong->edit(created, false);
                });
            }
        }
        return actionTaken;
    }

    switch (preferences.callNotificationMode()) {
    case CallNotificationMode::doNothing:
        return QStringLiteral("none");
    case CallNotificationMode::showEditor:
        presentTimeEntryEditor(properties, bundleIdentifier);
        return QStringLiteral("popover");
    case CallNotificationMode::askWithNotification:
        break;
    }
    auto actionTaken = std::make_shared<ActionTaken>();
    std::weak_ptr<CallRecording> weak = weak_from_this();
    UserNotificationCenter::sharedInstance()->withNotificationPermission(
        [weak, actionTaken, properties, bundleIdentifier](bool granted) {
            auto self = weak.lock();
            if (granted) {
                actionTaken->set(QStringLiteral("notification"));
                if (self) self->presentCallEndedNotification(properties, bundleIdentifier);
            } else {
                actionTaken->set(QStringLiteral("popover_notificationWasDenied"));
                if (self) self->presentTimeEntryEditor(properties, bundleIdentifier);
            }
        });
    return actionTaken->get();
}

std::optional<TaskActivity> CallRecording::saveImmediately(const QString& bundleIdentifier,
                                                           const CallProperties& properties)
{
    TaskActivityDescriptor descriptor;
    descriptor.startDate = withoutFraction(properties.startedAt);
    descriptor.endDate = withoutFraction(properties.lastSeen);
    descriptor.title = properties.timeEntryTitle();
    descriptor.analyticsAttributes = TaskActivityDescriptor::AnalyticsAttributes::detectedCall();

    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return std::nullopt;
    std::optional<TaskActivity> created;
    const bool saved = wrapper->db()->mutateOrPresentError(writeFile, immediateSaveLine, [&](DatabaseMutator& mutator) {
        created = descriptor.createTaskActivity(mutator, true);
    });
    if (!saved) return std::nullopt;
    logger().info(QStringLiteral("saved the call of %1 as a time entry").arg(bundleIdentifier));
    return created;
}

// MARK: - Editor

std::optional<TaskActivityEditorConfiguration> CallRecording::timeEntryEditor(const CallProperties& properties,
                                                                              const QString& bundleIdentifier)
{
    const std::optional<QString> title = properties.timeEntryTitle();
    if (!title) return std::nullopt;
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return std::nullopt;

    TaskActivityEditorConfiguration editor(wrapper->db(), TaskActivityDescriptor::AnalyticsAttributes::detectedCall());
    editor.headingLabel = L("Record Meeting Details",
                            "Running Call Detector: Title of the time entry editor when entering details for a video call.");
    editor.subheadingLabel.reset();
    editor.startDate = withoutFraction(properties.startedAt);
    editor.endDate = withoutFraction(properties.lastSeen);
    editor.title = title;
    editor.configureForAddingTaskActivity(false);

    const TaskActivityDescriptor::ProvenanceMetadata provenance{
        properties.metadata.appName, properties.metadata.serviceName, properties.metadata.meetingTitle};
    editor.provenanceMetadata = provenance;
    try {
        const auto suggestion = TaskActivitySuggestionRanker::suggestProjectBasedOnProvenanceMetadata(
            *wrapper->db(), TaskActivitySuggestionRanker::TaskDuration{trackingNow()}, provenance);
        if (suggestion) editor.preselectedProjectID = suggestion->projectID();
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("no project suggestion for the call: %1").arg(QString::fromUtf8(error.what())));
    }

    std::weak_ptr<DatabaseWrapper> captured = wrapper;
    editor.saveHandler = [captured, bundleIdentifier, properties](const TaskActivityDescriptor& descriptor) {
        if (auto strong = captured.lock()) saveTimeEntry(descriptor, strong, bundleIdentifier, properties);
    };
    return editor;
}

void CallRecording::presentTimeEntryEditor(const CallProperties& properties, const QString& bundleIdentifier)
{
    std::weak_ptr<CallRecording> weak = weak_from_this();
    DispatchQueue::main().async([weak, properties, bundleIdentifier] {
        auto self = weak.lock();
        if (!self) return;
        if (!properties.timeEntryTitle() || !DatabaseWrapper::sharedInstance()) return;
        AnalyticsWrapper::logEvent(QStringLiteral("RunningCallDetector.createTask.started"),
                                   eventAttributes(bundleIdentifier, properties),
                                   AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::sensitive);
        const auto editor = timeEntryEditor(properties, bundleIdentifier);
        if (editor) self->m_presenter(*editor, true, false);
    });
}

void CallRecording::saveTimeEntry(const TaskActivityDescriptor& descriptor, const std::shared_ptr<DatabaseWrapper>& wrapper,
                                  const QString& bundleIdentifier, const CallProperties& properties)
{
    if (!wrapper) return;
    wrapper->db()->mutateAsynchronouslyOrPresentError(
        writeFile, editorSaveLine, [descriptor](DatabaseMutator& mutator) { descriptor.createTaskActivity(mutator, true); });
    AnalyticsWrapper::logEvent(QStringLiteral("RunningCallDetector.createTask.saved"),
                               eventAttributes(bundleIdentifier, properties),
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::sensitive);
}

// MARK: - Notification

std::optional<UserNotification> CallRecording::callEndedNotification(const CallProperties& properties,
                                                                     const QString& bundleIdentifier)
{
    const std::optional<QString> name = properties.effectiveServiceName();
    if (!name) return std::nullopt;
    UserNotification notification;
    const char* comment =
        "Running Call Detector: Title for the notification asking whether to create a time entry for a video call "
        "that has ended.";
    notification.title = Localization::localizedFormat("%@ call has ended (%@)", comment, *name,
                                                       DurationFormatter().format(properties.duration()));
    if (properties.metadata.meetingTitle) notification.title += QStringLiteral(": ") + *properties.metadata.meetingTitle;
    notification.body = L("Click here to record time for this call.", comment);
    notification.sound = HelperPreferences::sharedInstance().playSoundWhenMeetingDetected()
                             ? UserNotification::Sound::defaultSound
                             : UserNotification::Sound::none;
    notification.categoryIdentifier = callEndedCategoryIdentifier;
    notification.userInfo = {{callPropertiesKey, CallPropertiesCoding::encodeToJSON(properties)},
                             {bundleIdentifierKey, bundleIdentifier}};
    return notification;
}

void CallRecording::presentCallEndedNotification(const CallProperties& properties, const QString& bundleIdentifier)
{
    const auto notification = callEndedNotification(properties, bundleIdentifier);
    if (!notification) return;
    AnalyticsWrapper::logEvent(QStringLiteral("RunningCallDetector.presentCallEndedNotification"),
                               eventAttributes(bundleIdentifier, properties),
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::sensitive);
    UserNotificationCenter::sharedInstance()->deliver(*notification, false);
}

// MARK: - Responses

namespace {

std::optional<CallProperties> propertiesIn(const QVariantMap& userInfo)
{
    const QVariant data = userInfo.value(CallRecording::callPropertiesKey);
    if (data.typeId() != QMetaType::QByteArray) return std::nullopt;
    return CallPropertiesCoding::decodeFromJSON(data.toByteArray());
}

std::optional<QString> bundleIdentifierIn(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(CallRecording::bundleIdentifierKey);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

}  // namespace

void CallRecording::userNotificationCenterDidReceive(const QString& categoryIdentifier,
                                                     const UserNotificationActionResponse& response,
                                                     const QVariantMap& userInfo)
{
    if (categoryIdentifier != callEndedCategoryIdentifier) return;
    AnalyticsWrapper::logEvent(QStringLiteral("RunningCallDetector.notificationResponse"),
                               {{QStringLiteral("action"), response.description()}},
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
    if (response.kind() == UserNotificationActionResponse::Kind::dismiss) return;
    if (response.kind() == UserNotificationActionResponse::Kind::defaultAction ||
        response.isCustomAction(createTaskForCallAction)) {
        if (userInfo.isEmpty()) return;
        const auto properties = propertiesIn(userInfo);
        const auto bundleIdentifier = bundleIdentifierIn(userInfo);
        if (!properties || !bundleIdentifier) return;
        presentTimeEntryEditor(*properties, *bundleIdentifier);
        return;
    }
    if (response.isCustomAction(reportFalsePositiveAction)) {
        reportFalsePositive(userInfo);
        return;
    }
    if (response.isCustomAction(doNotAskAgainAction))
        HelperPreferences::sharedInstance().setCallNotificationMode(CallNotificationMode::doNothing);
}

QString CallRecording::falsePositiveBody(const std::optional<CallProperties>& properties,
                                         const std::optional<QString>& bundleIdentifier)
{
    const QString nil = QStringLiteral("(nil)");
    const auto field = [&](const std::optional<QString> CallMetadata::*member) {
        return properties ? ((properties->metadata).*member).value_or(nil) : nil;
    };
    const double duration = properties ? properties->duration() : -1.0;
    return Localization::localizedFormat(
        "App Name: %@\nApp ID: %@\nService Name: %@\nMeeting Title: %@\nCall Duration: %f s\n\nPlease describe what you "
        "were doing when the call notification appeared, and whether your Mac's speakers and/or microphone were "
        "active:\n\n",
        "Running Call Detector: Support request body when reporting a false positive for call detection.",
        field(&CallMetadata::appName), bundleIdentifier.value_or(nil), field(&CallMetadata::serviceName),
        field(&CallMetadata::meetingTitle), QString::asprintf("%f", duration));
}

QString CallRecording::operatingSystemVersionLine()
{
    return QStringLiteral("macOS Version: ") + ProcessInfo::operatingSystemVersionString();
}

QStringList CallRecording::falsePositiveDumpLines() const
{
    const QDateTime now = Clock::shared().nowDateTime().toTimeZone(QTimeZone::utc());
    QStringList lines{QStringLiteral("Dump created at: ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                          QStringLiteral(" +0000"),
                      operatingSystemVersionLine()};
    lines << m_dumper();
    return lines;
}

void CallRecording::reportFalsePositive(const QVariantMap& userInfo)
{
    const QString body = falsePositiveBody(propertiesIn(userInfo), bundleIdentifierIn(userInfo));
    const auto attachment =
        SupportRequestAttachment::plainText(falsePositiveDumpLines().join(QLatin1Char('\n')), falsePositiveAttachmentName);
    SupportRequests::sharedInstance().createRequest(body, std::nullopt, {attachment}, std::nullopt);
}
