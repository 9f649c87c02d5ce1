#include "ActivityRecords/HVActivity.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

class HVActivityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop = std::make_shared<SimulatedDesktop>();
        Desktop::install(desktop);
        add(100, QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
        add(200, QStringLiteral("com.example.other"), QStringLiteral("Other"));
    }
    void TearDown() override { Desktop::reset(); }

    void add(pid_t pid, const QString& bundle, const QString& name)
    {
        SimulatedApplication application;
        application.pid = pid;
        application.bundleIdentifier = bundle;
        application.name = name;
        application.executablePath = QStringLiteral("/Applications/%1.app/Contents/MacOS/%1").arg(name);
        desktop->addApplication(application);
    }

    std::shared_ptr<HVActivity> activity(pid_t pid, std::shared_ptr<HVActivityDetails> details = HVActivityDetails::create())
    {
        auto running = RunningApplication::runningApplicationWithProcessIdentifier(pid);
        EXPECT_TRUE(running);
        return HVActivity::initWithRunningApplication(running, std::move(details));
    }

    std::shared_ptr<SimulatedDesktop> desktop;
};

TEST_F(HVActivityTest, TakesTheApplicationsFactsAndSharesTheDetails)
{
    auto details = HVActivityDetails::create();
    const auto a = activity(100, details);
    EXPECT_EQ(a->applicationProcessIdentifier(), 100);
    EXPECT_EQ(a->applicationBundleIdentifier(), QStringLiteral("com.example.editor"));
    ASSERT_TRUE(a->applicationExecutableURL());
    EXPECT_EQ(a->applicationExecutableURL(), a->application()->executableURL());
    EXPECT_TRUE(a->applicationExecutableURL()->path().endsWith(QStringLiteral("/Contents/MacOS/Editor")));
    EXPECT_FALSE(a->isFullscreen());
    EXPECT_FALSE(a->hasFileSheet());
    EXPECT_EQ(a->accessibilityWindows(), std::nullopt);

    // The caller sees what the extractors write.
    a->details()->setWindowTitle(QStringLiteral("Draft"));
    EXPECT_EQ(details->windowTitle(), QStringLiteral("Draft"));
    EXPECT_EQ(a->details().get(), details.get());
}

TEST_F(HVActivityTest, EqualityCountsOnlyTheProcessAndTheDetails)
{
    auto first = activity(100);
    auto second = activity(100);
    first->details()->setDocumentPath(QStringLiteral("/a"));
    second->details()->setDocumentPath(QStringLiteral("/a"));
    second->setIsFullscreen(true);
    second->setHasFileSheet(true);
    EXPECT_TRUE(first->isEqual(second.get()));

    second->details()->setDocumentPath(QStringLiteral("/b"));
    EXPECT_FALSE(first->isEqual(second.get()));

    auto other = activity(200);
    other->details()->setDocumentPath(QStringLiteral("/a"));
    EXPECT_FALSE(first->isEqual(other.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
}

TEST_F(HVActivityTest, Description)
{
    auto a = activity(100);
    a->setIsFullscreen(true);
    EXPECT_EQ(a->description(),
              QStringLiteral("application: com.example.editor (100)\n") + a->details()->description()
                  + QStringLiteral("\nfullscreen: true hasFileSheet: false"));

    // The description reads the application as it is now; the fields keep
    // what was taken at creation.
    add(100, QStringLiteral("com.example.renamed"), QStringLiteral("Editor"));
    EXPECT_TRUE(a->description().startsWith(QStringLiteral("application: com.example.renamed (100)\n")));
    EXPECT_EQ(a->applicationBundleIdentifier(), QStringLiteral("com.example.editor"));
}
