#include "HalvikUI/SupportRequests.h"
#include "HalvikUI/TaskActivityDescriptor.h"
#include "HalvikUI/TaskActivityEditorConfiguration.h"
#include "HalvikUI/TaskActivitySuggestionRanker.h"

#include "HalvikDatabase/HalvikDatabase.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class CallsServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("calls-%1.sqlite").arg(++counter));
        configuration.errorPresenter = [](const DatabaseError&, const QString&, int) {};
        db = PotentiallyMutableDatabase::open(configuration);
    }
    void TearDown() override
    {
        db.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }

    Identifier<Project> project(const QString& title)
    {
        std::optional<Identifier<Project>> id;
        db->mutate([&](DatabaseMutator& m) {
            id = m.insertProject(std::nullopt, title, std::nullopt, std::nullopt, QColor(), 0, false, std::nullopt, {}).id;
        });
        return *id;
    }
    TaskActivity create(const TaskActivityDescriptor& d, bool prevent = true)
    {
        std::optional<TaskActivity> created;
        db->mutate([&](DatabaseMutator& m) { created = d.createTaskActivity(m, prevent); });
        return *created;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
};

TaskActivityDescriptor::ProvenanceMetadata zoom(std::optional<QString> meeting = std::nullopt)
{
    return {QStringLiteral("zoom.us"), QStringLiteral("Zoom"), std::move(meeting)};
}

}  // namespace

TEST_F(CallsServicesTest, CreateTaskActivityStoresTheDescriptorWithItsProvenance)
{
    struct Case {
        const char* name;
        double start, end;
        std::optional<QString> title;
        std::optional<TaskActivityDescriptor::ProvenanceMetadata> metadata;
        bool prevent;
        double storedEnd;
        std::optional<QString> storedTitle;
        QString provenance;
    };
    const std::vector<Case> cases{
        {"call with metadata", 1000, 1090.5, QStringLiteral("Zoom call"), zoom(QStringLiteral("Standup")), true, 1090.5,
         QStringLiteral("Zoom call"),
         QStringLiteral(R"(call:{"appName":"zoom.us","meetingTitle":"Standup","serviceName":"Zoom"})")},
        {"too short is stretched", 1000, 1010, std::nullopt, std::nullopt, true, 1060, std::nullopt,
         QStringLiteral("call")},
        {"too short is kept without the flag", 1000, 1010, QStringLiteral("  "), std::nullopt, false, 1010,
         std::nullopt, QStringLiteral("call")},
    };
    for (const Case& c : cases) {
        TaskActivityDescriptor d;
        d.startDate = c.start;
        d.endDate = c.end;
        d.title = c.title;
        d.provenanceMetadata = c.metadata;
        d.analyticsAttributes = TaskActivityDescriptor::AnalyticsAttributes::detectedCall();
        const TaskActivity created = create(d, c.prevent);
        const auto stored = TaskActivity::fetch(*db, created.id, false);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_DOUBLE_EQ(stored->startDate, c.start) << c.name;
        EXPECT_DOUBLE_EQ(stored->endDate.value_or(-1), c.storedEnd) << c.name;
        EXPECT_EQ(stored->cachedTitle, c.storedTitle) << c.name;
        EXPECT_EQ(stored->provenance, c.provenance) << c.name;
    }

    TaskActivityDescriptor backwards;
    backwards.startDate = 2000;
    backwards.endDate = 1000;
    EXPECT_THROW(create(backwards), DatabaseError);
}

TEST_F(CallsServicesTest, SuggestsTheProjectOfTheLatestEntryWithTheSameProvenance)
{
    const auto older = project(QStringLiteral("Older"));
    const auto newer = project(QStringLiteral("Newer"));
    const auto other = project(QStringLiteral("Other meeting"));
    auto entry = [&](double start, std::optional<Identifier<Project>> projectID,
                     TaskActivityDescriptor::ProvenanceMetadata metadata) {
        TaskActivityDescriptor d;
        d.startDate = start;
        d.endDate = start + 600;
        d.projectID = projectID;
        d.provenanceMetadata = metadata;
        return create(d);
    };
    entry(1000, older, zoom(QStringLiteral("Standup")));
    entry(5000, newer, zoom(QStringLiteral("Standup")));
    entry(6000, std::nullopt, zoom(QStringLiteral("Standup")));  // no project: not a suggestion
    entry(7000, other, zoom(QStringLiteral("Planning")));
    const TaskActivity future = entry(90000, other, zoom(QStringLiteral("Standup")));

    using Ranker = TaskActivitySuggestionRanker;
    auto suggestion = Ranker::suggestProjectBasedOnProvenanceMetadata(*db, {10000}, zoom(QStringLiteral("Standup")));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->projectID(), newer);
    EXPECT_EQ(Ranker::suggestProjectBasedOnProvenanceMetadata(*db, {2000}, zoom(QStringLiteral("Standup")))->projectID(),
              older);
    EXPECT_FALSE(Ranker::suggestProjectBasedOnProvenanceMetadata(*db, {10000}, zoom()));
    EXPECT_FALSE(Ranker::suggestProjectBasedOnProvenanceMetadata(*db, {500}, zoom(QStringLiteral("Standup"))));

    // A deleted entry no longer suggests its project.
    db->mutate([&](DatabaseMutator& m) { m.applyAny(AnyEntityMutation(TaskActivity::Delete{{future.id}, false})); });
    EXPECT_EQ(Ranker::suggestProjectBasedOnProvenanceMetadata(*db, {100000}, zoom(QStringLiteral("Standup")))->projectID(),
              newer);
}

TEST_F(CallsServicesTest, TheEditorConfigurationSavesADescriptorWithItsMetadata)
{
    TaskActivityEditorConfiguration editor(db, TaskActivityDescriptor::AnalyticsAttributes::detectedCall());
    editor.startDate = 100;
    editor.endDate = 200;
    editor.title = QStringLiteral("Zoom call");
    editor.provenanceMetadata = zoom();
    editor.preselectedProjectID = Identifier<Project>(7);
    std::vector<TaskActivityDescriptor> saved;
    editor.saveHandler = [&](const TaskActivityDescriptor& d) { saved.push_back(d); };
    editor.configureForAddingTaskActivity(false);
    EXPECT_DOUBLE_EQ(editor.endDate, 200);

    const TaskActivityEditorRequest request = editor.request(false);
    EXPECT_EQ(request.values.projectID, Identifier<Project>(7));
    EXPECT_DOUBLE_EQ(*request.values.endDate, 200);
    TaskActivityValues edited = request.values;
    edited.title = QStringLiteral("Zoom call: renamed");
    ASSERT_TRUE(request.save(edited));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, QStringLiteral("Zoom call: renamed"));
    EXPECT_EQ(saved[0].provenanceMetadata, zoom());
    EXPECT_EQ(saved[0].analyticsAttributes, TaskActivityDescriptor::AnalyticsAttributes::detectedCall());
}

// MARK: Support requests

namespace {

struct Launch {
    QString program;
    QStringList arguments;
};

}  // namespace

TEST(SupportRequestsTest, ComposesAnEmailWithArgumentsAndPrivateAttachments)
{
    SupportRequests requests;
    std::vector<Launch> launches;
    requests.setMailHandlerLocator([] { return QStringLiteral("/usr/bin/xdg-email"); });
    requests.setLauncher([&](const QString& program, const QStringList& arguments) {
        launches.push_back({program, arguments});
        return true;
    });
    const QString body = QStringLiteral("App Name: $(rm -rf ~)\n; echo hi");
    const auto result = requests.createRequest(
        body, std::nullopt,
        {SupportRequestAttachment::plainText(QStringLiteral("line 1\nline 2"), QStringLiteral("PMAssertions.txt")),
         SupportRequestAttachment::plainText(QStringLiteral("x"), QStringLiteral("../../escape.txt"))},
        QStringLiteral("42; rm"));

    ASSERT_FALSE(result.error);
    EXPECT_TRUE(result.composedEmail);
    EXPECT_TRUE(result.savedRequestPath.isEmpty());
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, QStringLiteral("/usr/bin/xdg-email"));
    ASSERT_EQ(result.attachmentPaths.size(), 2);
    EXPECT_EQ(launches[0].arguments,
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                           QStringLiteral("Halvik Support Request [42rm]"), QStringLiteral("--body"), body,
                           QStringLiteral("--attach"), result.attachmentPaths[0], QStringLiteral("--attach"),
                           result.attachmentPaths[1], SupportRequests::defaultRecipient}));

    // Attachments stay inside a folder only the user can read.
    EXPECT_TRUE(result.folder.startsWith(Profile::runtimeDirectory()));
    EXPECT_EQ(QFileInfo(result.folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(QFileInfo(result.attachmentPaths[0]).fileName(), QStringLiteral("PMAssertions.txt"));
    EXPECT_EQ(QFileInfo(result.attachmentPaths[1]).absolutePath(), result.folder);
    QFile file(result.attachmentPaths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("line 1\nline 2"));
}

TEST(SupportRequestsTest, WithoutAWorkingMailProgramTheRequestIsSavedAndItsPathReported)
{
    for (const bool handlerExists : {false, true}) {
        SupportRequests requests;
        int launches = 0;
        requests.setMailHandlerLocator([&] { return handlerExists ? QStringLiteral("/usr/bin/xdg-email") : QString(); });
        requests.setLauncher([&](const QString&, const QStringList&) {
            ++launches;
            return false;  // the program could not be started
        });
        const auto result = requests.createRequest(QStringLiteral("Body text"), QStringLiteral("Custom"),
                                                   {SupportRequestAttachment::plainText(QStringLiteral("dump"),
                                                                                        QStringLiteral("PMAssertions.txt"))},
                                                   std::nullopt);
        EXPECT_EQ(launches, handlerExists ? 1 : 0);
        EXPECT_FALSE(result.composedEmail);
        ASSERT_FALSE(result.savedRequestPath.isEmpty());
        QFile saved(result.savedRequestPath);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("To: support@kestrova.info\nSubject: Custom\n\nBody text\n")));
        EXPECT_TRUE(text.contains(result.attachmentPaths.value(0))) << qPrintable(text);
        EXPECT_EQ(requests.createdRequests().size(), 1u);
    }
}
