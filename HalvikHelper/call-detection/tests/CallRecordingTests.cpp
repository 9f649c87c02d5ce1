#include "RunningCallTestSupport.h"

#include "call-detection/CallPropertiesCoding.h"
#include "call-detection/CallRecording.h"

#include "HalvikUI/SupportRequests.h"
#include "HalvikUI/TaskActivitySuggestionRanker.h"
#include "foundation/Dispatch.h"

#include <QFile>

namespace {

QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

const QString kZoom = QStringLiteral("us.zoom.xos");

CallProperties zoomCall(std::optional<QString> meetingTitle = QStringLiteral("Standup"))
{
    return CallProperties{at("2026-12-21T09:00:00.600Z"), at("2026-12-21T09:01:30.600Z"),
                          CallMetadata{QStringLiteral("Zoom"), QStringLiteral("zoom.us"), std::move(meetingTitle), true}};
}

// A call of an application nobody knows, without separate audio
// assertions: no effective service name.
CallProperties namelessCall()
{
    return CallProperties{at("2026-12-21T09:00:00Z"), at("2026-12-21T09:02:00Z"),
                          CallMetadata{std::nullopt, QStringLiteral("Recorder"), std::nullopt, false}};
}

double referenceSeconds(const char* iso) { return CallPropertiesCoding::secondsSinceReferenceDate(at(iso)); }

struct ShownEditor {
    TaskActivityEditorConfiguration editor;
    bool obtainFocus;
    bool center;
    bool onMainQueue;
};

class RecordingEditPresenter final : public TaskActivityEditorPresenter {
public:
    void presentEditor(const TaskActivityEditorRequest& request) override { requests.push_back(request); }
    std::vector<TaskActivityEditorRequest> requests;
};

class CallRecordingTest : public RunningCallTest {
protected:
    void SetUp() override
    {
        RunningCallTest::SetUp();
        center = std::make_shared<RecordingUserNotificationCenter>();
        UserNotificationCenter::setSharedInstance(center);
        SupportRequests::resetForTesting();
        SupportRequests::sharedInstance().setMailHandlerLocator([] { return QStringLiteral("/usr/bin/xdg-email"); });
        SupportRequests::sharedInstance().setLauncher([this](const QString&, const QStringList& arguments) {
            mails.push_back(arguments);
            return true;
        });
        recording = CallRecording::make(
            [this](const TaskActivityEditorConfiguration& editor, bool obtainFocus, bool center) {
                shown.push_back({editor, obtainFocus, center, DispatchQueue::isMainQueue()});
            },
            [] { return QStringList{QStringLiteral("assertion line 1"), QStringLiteral("assertion line 2")}; });
        editPresenter = std::make_shared<RecordingEditPresenter>();
        writer->ongoingTaskActivityManager().setEditorPresenter(editPresenter);
    }
    void TearDown() override
    {
        recording.reset();
        UserNotificationCenter::resetForTesting();
        SupportRequests::resetForTesting();
        HelperPreferences::sharedInstance().removeObject(RunningCallDetector::immediatelySaveTimeEntriesForCallsKey);
        HelperPreferences::sharedInstance().removeObject(RunningCallDetector::playSoundWhenMeetingDetectedKey);
        RunningCallTest::TearDown();
    }

    void setMode(CallNotificationMode mode) { HelperPreferences::sharedInstance().setCallNotificationMode(mode); }
    void setImmediateSave(bool on)
    {
        HelperPreferences::sharedInstance().setBool(on, RunningCallDetector::immediatelySaveTimeEntriesForCallsKey);
    }
    std::vector<TaskActivity> entries() const { return db->taskActivities(DateRangeHolder(-1e10, 1e10)); }
    // The body and the attachment of the one support request.
    std::pair<QString, QString> supportRequest() const
    {
        if (mails.size() != 1) return {};
        const QStringList& a = mails[0];
        const int body = a.indexOf(QStringLiteral("--body"));
        const int attach = a.indexOf(QStringLiteral("--attach"));
        QFile file(a.value(attach + 1));
        if (body < 0 || attach < 0 || !file.open(QIODevice::ReadOnly)) return {};
        EXPECT_TRUE(a.value(attach + 1).endsWith(QStringLiteral("/PMAssertions.txt")));
        return {a.value(body + 1), QString::fromUtf8(file.readAll())};
    }

    std::shared_ptr<RecordingUserNotificationCenter> center;
    std::shared_ptr<CallRecording> recording;
    std::shared_ptr<RecordingEditPresenter> editPresenter;
    std::vector<ShownEditor> shown;
    std::vector<QStringList> mails;
};

}  // namespace

TEST_F(CallRecordingTest, RegistersTheCallEndedCategoryWithItsActionsInOrder)
{
    const auto metadata = center->metadata(CallRecording::callEndedCategoryIdentifier);
    ASSERT_TRUE(metadata);
    ASSERT_EQ(metadata->actions.size(), 3u);
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("createTaskForCall"), QStringLiteral("Create Time Entry")},
        {QStringLiteral("reportFalsePositive"), QStringLiteral("Report False Positive")},
        {QStringLiteral("doNotAskAgain"), QStringLiteral("Don\u2019t Ask Again")},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(metadata->actions[i].identifier, expected[i].first);
        EXPECT_EQ(metadata->actions[i].title, expected[i].second);
    }
    EXPECT_EQ(metadata->delegate.lock(), recording);
}

TEST_F(CallRecordingTest, ModeZeroAnnouncesTheCallWithItsPropertiesInTheUserInfo)
{
    setMode(CallNotificationMode::askWithNotification);
    EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), QStringLiteral("notification"));
    HelperPreferences::sharedInstance().setPlaySoundWhenMeetingDetected(true);
    EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall(std::nullopt)), QStringLiteral("notification"));
    // Without an effective service name nothing is posted.
    EXPECT_EQ(recording->recordFinishedCall(QStringLiteral("com.example.Recorder"), namelessCall()),
              QStringLiteral("notification"));

    const auto deliveries = center->deliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    const UserNotification& first = deliveries[0].notification;
    EXPECT_EQ(first.title, QStringLiteral("Zoom call has ended (1m 30s): Standup"));
    EXPECT_EQ(first.body, QStringLiteral("Click here to record time for this call."));
    EXPECT_EQ(first.categoryIdentifier, QStringLiteral("info.kestrova.Halvik2.callEnded"));
    EXPECT_EQ(first.sound, UserNotification::Sound::none);
    EXPECT_FALSE(deliveries[0].removeExisting);
    ASSERT_EQ(first.userInfo.value(QStringLiteral("callProperties")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(CallPropertiesCoding::decodeFromJSON(first.userInfo.value(QStringLiteral("callProperties")).toByteArray()),
              zoomCall());
    EXPECT_EQ(first.userInfo.value(QStringLiteral("bundleIdentifier")).toString(), kZoom);

    EXPECT_EQ(deliveries[1].notification.title, QStringLiteral("Zoom call has ended (1m 30s)"));
    EXPECT_EQ(deliveries[1].notification.sound, UserNotification::Sound::defaultSound);
    EXPECT_TRUE(shown.empty());
}

TEST_F(CallRecordingTest, CreateResponsesOpenTheEditorOnTheMainQueueAndItsSaveStoresTheEntry)
{
    const auto project = [&] {
        std::optional<Identifier<Project>> id;
        db->mutate([&](DatabaseMutator& m) {
            id = m.insertProject(std::nullopt, QStringLiteral("Team"), std::nullopt, std::nullopt, QColor(), 0, false,
                                 std::nullopt, {}).id;
            TaskActivityDescriptor earlier;
            earlier.startDate = 1000;
            earlier.endDate = 2000;
            earlier.projectID = id;
            earlier.provenanceMetadata = TaskActivityDescriptor::ProvenanceMetadata{
                QStringLiteral("zoom.us"), QStringLiteral("Zoom"), QStringLiteral("Standup")};
            earlier.createTaskActivity(m, true);
        });
        return *id;
    }();
    recording->recordFinishedCall(kZoom, zoomCall());
    ASSERT_EQ(center->deliveries().size(), 1u);

    for (const auto& response : {UserNotificationActionResponse::defaultAction(),
                                 UserNotificationActionResponse::customAction(QStringLiteral("createTaskForCall"))}) {
        shown.clear();
        center->respond(0, response);
        EXPECT_TRUE(shown.empty()) << "the editor waits for the main queue";
        scheduler->runUntilIdle();
        ASSERT_EQ(shown.size(), 1u) << qPrintable(response.description());
        const ShownEditor& s = shown[0];
        EXPECT_TRUE(s.onMainQueue);
        EXPECT_TRUE(s.obtainFocus);
        EXPECT_FALSE(s.center);
        EXPECT_EQ(s.editor.headingLabel, QStringLiteral("Record Meeting Details"));
        EXPECT_FALSE(s.editor.subheadingLabel);
        EXPECT_TRUE(s.editor.isConfiguredForAdding());
        EXPECT_DOUBLE_EQ(s.editor.startDate, referenceSeconds("2026-12-21T09:00:00Z"));
        EXPECT_DOUBLE_EQ(s.editor.endDate, referenceSeconds("2026-12-21T09:01:30Z"));
        EXPECT_EQ(s.editor.title, QStringLiteral("Zoom call: Standup"));
        EXPECT_EQ(s.editor.preselectedProjectID, project);
        EXPECT_EQ(s.editor.analyticsAttributes(), TaskActivityDescriptor::AnalyticsAttributes::detectedCall());
    }
    EXPECT_EQ(events(QStringLiteral("RunningCallDetector.notificationResponse")).size(), 2);

    // Saving from the editor writes later, on the database's queue.
    const auto request = shown[0].editor.request(false);
    ASSERT_TRUE(request.save(request.values));
    EXPECT_EQ(entries().size(), 1u);
    scheduler->runUntilIdle();
    const auto stored = entries();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].cachedTitle, QStringLiteral("Zoom call: Standup"));
    EXPECT_EQ(stored[1].projectID, project);
    EXPECT_EQ(stored[1].provenance, stored[0].provenance);
    EXPECT_EQ(events(QStringLiteral("RunningCallDetector.createTask.saved")).size(), 1);
}

TEST_F(CallRecordingTest, MalformedOrForeignResponsesDoNothing)
{
    recording->recordFinishedCall(kZoom, zoomCall());
    QVariantMap userInfo = center->deliveries().at(0).notification.userInfo;
    const QByteArray json = userInfo.value(QStringLiteral("callProperties")).toByteArray();
    QByteArray withoutFlag = json;
    withoutFlag.replace("\"audioInAndOutAssertionsHaveBeenRecordedSeparately\":true", "\"x\":true");
    ASSERT_NE(withoutFlag, json);

    const auto create = UserNotificationActionResponse::customAction(QStringLiteral("createTaskForCall"));
    const QString category = CallRecording::callEndedCategoryIdentifier;
    const std::vector<std::pair<QString, QVariantMap>> cases{
        {category, {}},
        {category, {{QStringLiteral("callProperties"), withoutFlag}, {QStringLiteral("bundleIdentifier"), kZoom}}},
        {category, {{QStringLiteral("callProperties"), QString::fromUtf8(json)}, {QStringLiteral("bundleIdentifier"), kZoom}}},
        {category, {{QStringLiteral("callProperties"), json}}},
        {QStringLiteral("other.category"), userInfo},
    };
    for (const auto& [cat, info] : cases) center->respond(cat, create, info);
    center->respond(category, UserNotificationActionResponse::dismiss(), userInfo);
    center->respond(category, UserNotificationActionResponse::customAction(QStringLiteral("unknown")), userInfo);
    scheduler->runUntilIdle();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(mails.empty());
    EXPECT_EQ(HelperPreferences::sharedInstance().callNotificationMode(), CallNotificationMode::askWithNotification);
}

TEST_F(CallRecordingTest, FalsePositiveReportCarriesTheCallAndTheAssertionDump)
{
    recording->recordFinishedCall(kZoom, zoomCall());
    center->respond(0, UserNotificationActionResponse::customAction(QStringLiteral("reportFalsePositive")));
    auto [body, attachment] = supportRequest();
    EXPECT_TRUE(body.startsWith(QStringLiteral("App Name: zoom.us\nApp ID: us.zoom.xos\nService Name: Zoom\n"
                                               "Meeting Title: Standup\nCall Duration: 90.000000 s\n\nPlease describe")))
        << qPrintable(body);
    EXPECT_TRUE(body.endsWith(QStringLiteral("were active:\n\n")));
    const QStringList lines = attachment.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << qPrintable(attachment);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Dump created at: ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" +0000")));
    EXPECT_EQ(lines[1], CallRecording::operatingSystemVersionLine());
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral("assertion line 1"), QStringLiteral("assertion line 2")}));

    // Without user info the report is still made.
    mails.clear();
    center->respond(CallRecording::callEndedCategoryIdentifier,
                    UserNotificationActionResponse::customAction(QStringLiteral("reportFalsePositive")), {});
    body = supportRequest().first;
    EXPECT_TRUE(body.startsWith(QStringLiteral("App Name: (nil)\nApp ID: (nil)\nService Name: (nil)\n"
                                               "Meeting Title: (nil)\nCall Duration: -1.000000 s\n")))
        << qPrintable(body);
}

TEST_F(CallRecordingTest, DoNotAskAgainSilencesLaterCallsButNotImmediateSaves)
{
    recording->recordFinishedCall(kZoom, zoomCall());
    center->respond(0, UserNotificationActionResponse::customAction(QStringLiteral("doNotAskAgain")));
    EXPECT_EQ(HelperPreferences::sharedInstance().callNotificationMode(), CallNotificationMode::doNothing);

    EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), QStringLiteral("none"));
    scheduler->runUntilIdle();
    EXPECT_EQ(center->deliveries().size(), 1u);
    EXPECT_TRUE(shown.empty());

    setImmediateSave(true);
    EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), QStringLiteral("save"));
    scheduler->runUntilIdle();
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_TRUE(editPresenter->requests.empty());
}

TEST_F(CallRecordingTest, EditorModesOpenTheEditorOnlyForCallsWithAName)
{
    struct Case {
        const char* name;
        bool permission;
        CallNotificationMode mode;
        QString actionTaken;
    };
    const std::vector<Case> cases{
        {"mode 1", true, CallNotificationMode::showEditor, QStringLiteral("popover")},
        {"permission refused", false, CallNotificationMode::askWithNotification,
         QStringLiteral("popover_notificationWasDenied")},
    };
    for (const Case& c : cases) {
        shown.clear();
        center->setPermissionGranted(c.permission);
        setMode(c.mode);
        EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), c.actionTaken) << c.name;
        EXPECT_EQ(recording->recordFinishedCall(QStringLiteral("com.example.Recorder"), namelessCall()), c.actionTaken)
            << c.name;
        EXPECT_TRUE(shown.empty()) << c.name;
        scheduler->runUntilIdle();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_TRUE(shown[0].onMainQueue) << c.name;
        EXPECT_EQ(shown[0].editor.title, QStringLiteral("Zoom call: Standup")) << c.name;
    }
    EXPECT_TRUE(center->deliveries().empty());

    // A permission answer that comes later sets the action then.
    center->setAnswersPermissionLater(true);
    setMode(CallNotificationMode::askWithNotification);
    EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), QStringLiteral("tooShort"));
}

TEST_F(CallRecordingTest, ImmediateSaveStoresWholeSecondsAndOpensTheEntryUnlessModeTwo)
{
    setImmediateSave(true);
    struct Case {
        CallNotificationMode mode;
        QString actionTaken;
        size_t edits;
    };
    const std::vector<Case> cases{
        {CallNotificationMode::doNothing, QStringLiteral("save"), 0},
        {CallNotificationMode::askWithNotification, QStringLiteral("saveAndEdit"), 1},
        {CallNotificationMode::showEditor, QStringLiteral("saveAndEdit"), 2},
    };
    for (const Case& c : cases) {
        setMode(c.mode);
        EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), c.actionTaken);
        scheduler->runUntilIdle();
        EXPECT_EQ(editPresenter->requests.size(), c.edits);
    }
    const auto stored = entries();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_DOUBLE_EQ(stored[0].startDate, referenceSeconds("2026-12-21T09:00:00Z"));
    EXPECT_DOUBLE_EQ(*stored[0].endDate, referenceSeconds("2026-12-21T09:01:30Z"));
    EXPECT_EQ(stored[0].cachedTitle, QStringLiteral("Zoom call: Standup"));
    EXPECT_EQ(stored[0].provenance, QStringLiteral("call"));
    ASSERT_EQ(editPresenter->requests.size(), 2u);
    EXPECT_EQ(editPresenter->requests[0].kind, TaskActivityEditorRequest::Kind::edit);
    EXPECT_FALSE(editPresenter->requests[0].center);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(center->deliveries().empty());

    // A call without a name is still saved, without a title.
    setMode(CallNotificationMode::doNothing);
    EXPECT_EQ(recording->recordFinishedCall(QStringLiteral("com.example.Recorder"), namelessCall()), QStringLiteral("save"));
    EXPECT_EQ(entries().size(), 4u);
    EXPECT_FALSE(entries().back().cachedTitle);

    // Without a database nothing is saved and nothing opens.
    DatabaseWrapper::setSharedInstance(nullptr);
    setMode(CallNotificationMode::askWithNotification);
    EXPECT_EQ(recording->recordFinishedCall(kZoom, zoomCall()), QStringLiteral("save"));
}

// The detector and the recorder together on virtual time: a 90-second call
// sampled once a second, then unseen for longer than the threshold.
TEST_F(CallRecordingTest, ADetectedCallIsRecordedThroughTheDetectorsHook)
{
    detector = std::make_shared<RunningCallDetector>();
    detector->setCallRecorder(recording);
    bool inCall = true;
    detector->setSnapshotProvider([&] {
        PowerManagementAssertions snapshot = PowerManagementAssertions::empty();
        if (inCall) {
            PowerManagementAssertions::PIDAndRunningApplication zoom;
            zoom.pid = 4242;
            zoom.bundleIdentifier = kZoom;
            zoom.applicationName = QStringLiteral("zoom.us");
            zoom.audioInAndOutAssertionsHaveBeenRecordedSeparately = true;
            snapshot.appsWithMeetingRelatedPMAssertions = {zoom};
        }
        return snapshot;
    });
    const double start = Clock::shared().now();
    auto sampleAt = [&](double t) {
        scheduler->advance(start + t - Clock::shared().now());
        detector->updateCallStatusForActivity(nullptr);
    };

    setImmediateSave(true);
    setMode(CallNotificationMode::doNothing);
    for (int t = 0; t <= 90; ++t) sampleAt(t);
    inCall = false;
    sampleAt(93);
    scheduler->runUntilIdle();
    ASSERT_TRUE(detector->runningCallsByBundleIdentifier().isEmpty());
    const auto stored = entries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].cachedTitle, QStringLiteral("Zoom call"));
    EXPECT_DOUBLE_EQ(*stored[0].endDate - stored[0].startDate, 90);

    // Asking instead: the same call is announced.
    setImmediateSave(false);
    setMode(CallNotificationMode::askWithNotification);
    inCall = true;
    for (int t = 100; t <= 190; ++t) sampleAt(t);
    inCall = false;
    sampleAt(193);
    ASSERT_EQ(center->deliveries().size(), 1u);
    EXPECT_EQ(center->deliveries()[0].notification.title, QStringLiteral("Zoom call has ended (1m 30s)"));
}
