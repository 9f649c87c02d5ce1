#pragma once

// Recording a finished call: saved at once as a time entry, offered in the
// time-entry editor, or announced by a user notification whose responses
// create the entry, report a false detection to support or stop asking.
//
// The detector calls `recordFinishedCall` on the tracking loop's thread.
// The permission callback and the notification responses come from the
// notification centre on its own thread; they use only the copies of the
// call they carry, HalvikUI's services and the preference
// callNotificationMode. Every path that opens an editor (mode 1, the
// fallback when notifications are refused, the responses, the editing after
// an immediate save) moves to the main queue first.

#include "call-detection/RunningCallDetector.h"

#include "HalvikDatabase/HalvikDatabase.h"
#include "HalvikUI/TaskActivityDescriptor.h"
#include "HalvikUI/TaskActivityEditorConfiguration.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DatabaseWrapper;

class CallRecording final : public CallRecorder,
                            public UserNotificationCenterDelegate,
                            public std::enable_shared_from_this<CallRecording> {
public:
    static inline const QString callEndedCategoryIdentifier = QStringLiteral("info.kestrova.Halvik2.callEnded");
    static inline const QString createTaskForCallAction = QStringLiteral("createTaskForCall");
    static inline const QString reportFalsePositiveAction = QStringLiteral("reportFalsePositive");
    static inline const QString doNotAskAgainAction = QStringLiteral("doNotAskAgain");
    static inline const QString callPropertiesKey = QStringLiteral("callProperties");
    static inline const QString bundleIdentifierKey = QStringLiteral("bundleIdentifier");
    static inline const QString falsePositiveAttachmentName = QStringLiteral("PMAssertions.txt");
    // The file name given with the database writes.
    static inline const QString writeFile = QStringLiteral("HalvikHelper/RunningCallDetector");
    static constexpr int immediateSaveLine = 583;
    static constexpr int editorSaveLine = 738;

    // Opens the editor (main thread); by default
    // presentEditorInPopoverSubstituteWindow.
    using EditorPresenter =
        std::function<void(const TaskActivityEditorConfiguration& editor, bool obtainFocus, bool center)>;
    // The power-management snapshot's log lines for a false-positive report
    // (by default a new PowerManagementAssertions with a logger).
    using AssertionDumper = std::function<QStringList()>;

    // A recorder registered as the delegate of the call-ended category with
    // the shared notification centre.
    static std::shared_ptr<CallRecording> make(EditorPresenter presenter = {}, AssertionDumper dumper = {});
    // make() handed to `detector` as its call recorder; answers it.
    static std::shared_ptr<CallRecording> installOn(RunningCallDetector& detector);

    // The category's actions, in order.
    static std::vector<UserNotificationAction> callEndedActions();

    // CallRecorder.
    QString recordFinishedCall(const QString& bundleIdentifier, const CallProperties& properties) override;

    // The immediate save: the entry created, none when nothing was saved.
    std::optional<TaskActivity> saveImmediately(const QString& bundleIdentifier, const CallProperties& properties);
    // presentTimeEntryEditor(for:bundleIdentifier:) (on the main queue).
    void presentTimeEntryEditor(const CallProperties& properties, const QString& bundleIdentifier);
    // presentCallEndedNotification(for:bundleIdentifier:).
    void presentCallEndedNotification(const CallProperties& properties, const QString& bundleIdentifier);
    // saveTimeEntry(from:bundleIdentifier:properties:): the editor's save.
    static void saveTimeEntry(const TaskActivityDescriptor& descriptor, const std::shared_ptr<DatabaseWrapper>& wrapper,
                              const QString& bundleIdentifier, const CallProperties& properties);

    // UserNotificationCenterDelegate.
    void userNotificationCenterDidReceive(const QString& categoryIdentifier,
                                          const UserNotificationActionResponse& response,
                                          const QVariantMap& userInfo) override;

    // The notification for a call; none without an effective service name.
    static std::optional<UserNotification> callEndedNotification(const CallProperties& properties,
                                                                 const QString& bundleIdentifier);
    // The editor for a call, as presentTimeEntryEditor opens it; none
    // without a title or a database.
    static std::optional<TaskActivityEditorConfiguration> timeEntryEditor(const CallProperties& properties,
                                                                          const QString& bundleIdentifier);
    // The false-positive report's body (missing values read "(nil)", a
    // missing call's duration -1).
    static QString falsePositiveBody(const std::optional<CallProperties>& properties,
                                     const std::optional<QString>& bundleIdentifier);
    QStringList falsePositiveDumpLines() const;
    // "macOS Version: " and the system's version string.
    static QString operatingSystemVersionLine();
    void reportFalsePositive(const QVariantMap& userInfo);

private:
    CallRecording(EditorPresenter presenter, AssertionDumper dumper);
    static QVariantMap eventAttributes(const QString& bundleIdentifier, const CallProperties& properties);

    EditorPresenter m_presenter;
    AssertionDumper m_dumper;
};
