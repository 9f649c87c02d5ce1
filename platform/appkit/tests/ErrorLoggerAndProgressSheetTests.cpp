#include "appkit/ErrorLogger.h"
#include "appkit/ProgressSheet.h"

#include "appkit/Alert.h"
#include "appkit/ProgressIndicator.h"
#include "appkit/Window.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

struct Fixture : ::testing::Test {
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scopedScheduler{scheduler};
    std::shared_ptr<ScriptedAlertResponder> alerts = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scopedAlerts{alerts};
};

using ErrorLoggerTest = Fixture;
using ProgressSheetTest = Fixture;

}  // namespace

TEST_F(ErrorLoggerTest, PresentsOnTheMainThreadAtOnceAndFromOtherThreadsThroughTheMainQueue)
{
    PresentableError error;
    error.localizedDescription = QStringLiteral("The file could not be read.");
    alerts->enqueue(NSAlertFirstButtonReturn);
    ErrorLogger::presentErrorOnMainThread(error);
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown().last().messageText, error.localizedDescription);

    alerts->enqueue(NSAlertFirstButtonReturn);
    std::thread worker([&] { ErrorLogger::presentErrorOnMainThread(error, false); });
    worker.join();
    EXPECT_EQ(alerts->shown().size(), 1) << "not shown on the worker thread";
    scheduler->runUntilIdle();
    EXPECT_EQ(alerts->shown().size(), 2);
    EXPECT_EQ(alerts->unexpectedAlerts(), 0);
}

TEST_F(ErrorLoggerTest, TheUnanticipatedErrorNamesTheSourceFileAndLine)
{
    alerts->enqueue(NSAlertFirstButtonReturn);
    const bool finished = ErrorLogger::performOrPresentUnanticipatedError(
        QStringLiteral("/src/Halvik/shell/BackupImport.cpp"), 42, [] { throw std::runtime_error("disk full"); });
    EXPECT_FALSE(finished);
    ASSERT_EQ(alerts->shown().size(), 1);
    const auto& shown = alerts->shown().last();
    EXPECT_EQ(shown.messageText, QStringLiteral("An unexpected error occurred."));
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("disk full"))) << shown.informativeText.toStdString();
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("BackupImport.cpp, line 42")))
        << shown.informativeText.toStdString();
    EXPECT_FALSE(shown.informativeText.contains(QStringLiteral("/src/"))) << "the file's name, not the build path";

    EXPECT_TRUE(ErrorLogger::performOrPresentUnanticipatedError(QStringLiteral("a.cpp"), 1, [] {}));
    EXPECT_EQ(alerts->shown().size(), 1);
}

TEST_F(ProgressSheetTest, AppearsOnlyOnceTheWorkPassesHalfASecond)
{
    Window window;
    window.resize(600, 400);
    window.show();

    ProgressSheet::Configuration configuration;
    configuration.title = QStringLiteral("Importing");
    configuration.message = QStringLiteral("Reading…");
    auto quick = ProgressSheet::begin(configuration, &window);
    scheduler->advance(0.4);
    EXPECT_FALSE(quick->isShown());
    quick->end();
    scheduler->advance(1);
    EXPECT_FALSE(quick->isShown()) << "work that ended in time shows nothing";
    EXPECT_EQ(quick->sheetWindow(), nullptr);

    configuration.determinate = true;
    auto slow = ProgressSheet::begin(configuration, &window);
    scheduler->advance(0.5);
    ASSERT_TRUE(slow->isShown());
    EXPECT_TRUE(slow->isAttachedAsSheet());
    EXPECT_EQ(window.attachedSheet(), slow->sheetWindow());
    auto* bar = slow->sheetWindow()->findChild<ProgressIndicator*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isIndeterminate());
    slow->setProgress(1.7);
    EXPECT_DOUBLE_EQ(bar->doubleValue(), 1.0);
    EXPECT_EQ(slow->sheetWindow()->findChild<QPushButton*>(), nullptr) << "no Cancel without a handler";
    slow->end();
    slow->end();
    scheduler->runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(window.attachedSheet(), nullptr);
}

TEST_F(ProgressSheetTest, WithoutAWindowItIsASmallWindowAndCancelRunsItsHandlerOnce)
{
    int cancels = 0;
    ProgressSheet::Configuration configuration;
    configuration.title = QStringLiteral("Exporting");
    configuration.onCancel = [&] { ++cancels; };
    auto sheet = ProgressSheet::begin(configuration, nullptr);
    scheduler->advance(0.6);
    ASSERT_TRUE(sheet->isShown());
    EXPECT_FALSE(sheet->isAttachedAsSheet());
    EXPECT_TRUE(sheet->sheetWindow()->isVisible());
    auto* bar = sheet->sheetWindow()->findChild<ProgressIndicator*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isIndeterminate());
    auto* cancel = sheet->sheetWindow()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    cancel->click();
    sheet->cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(sheet->isCancelled());
    EXPECT_FALSE(cancel->isEnabled());
    sheet.reset();  // dropping the sheet closes its window
    QApplication::processEvents();
}
