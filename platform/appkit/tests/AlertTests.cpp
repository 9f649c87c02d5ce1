#include "appkit/Alert.h"

#include "foundation/Scheduler.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

Alert quitQuestion()
{
    Alert alert;
    alert.setAlertStyle(NSAlertStyleWarning);
    alert.setMessageText(QStringLiteral("Do you really wish to quit the Halvik tracker app?"));
    alert.setInformativeText(QStringLiteral("Halvik can only track your activities while the tracker app is running."));
    alert.addButtonWithTitle(QStringLiteral("Keep Tracking"));
    alert.addButtonWithTitle(QStringLiteral("Quit Halvik Tracker"));
    alert.setShowsSuppressionButton(true);
    alert.suppressionButton().state = NSControlStateValueOn;
    return alert;
}

TEST(AlertTest, TheResponderAnswersAndRecordsWhatWasShown)
{
    auto responder = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scoped(responder);
    responder->enqueue(NSAlertSecondButtonReturn, false);
    responder->enqueue(NSAlertFirstButtonReturn);  // check box left alone

    Alert first = quitQuestion();
    EXPECT_EQ(first.runModal(), NSAlertSecondButtonReturn);
    EXPECT_FALSE(first.isSuppressionButtonChecked()) << "the user unticked it";

    Alert second = quitQuestion();
    EXPECT_EQ(second.runModal(), NSAlertFirstButtonReturn);
    EXPECT_TRUE(second.isSuppressionButtonChecked()) << "left as it was when shown";

    ASSERT_EQ(responder->shown().size(), 2);
    const auto& shown = responder->shown()[0];
    EXPECT_EQ(shown.messageText, QStringLiteral("Do you really wish to quit the Halvik tracker app?"));
    EXPECT_EQ(shown.buttonTitles, (QStringList{QStringLiteral("Keep Tracking"), QStringLiteral("Quit Halvik Tracker")}));
    EXPECT_TRUE(shown.showsSuppressionButton);
    EXPECT_TRUE(shown.suppressionCheckedWhenShown);
    EXPECT_FALSE(shown.asSheet);
    EXPECT_EQ(responder->unexpectedAlerts(), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST(AlertTest, UnscriptedOrImpossibleAnswersChooseTheDefaultButtonAndAreCounted)
{
    auto responder = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scoped(responder);
    responder->enqueue(NSAlertThirdButtonReturn);  // the alert has two buttons

    Alert alert = quitQuestion();
    EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(responder->unexpectedAlerts(), 2);

    // Without a suppression box the scripted state is not applied.
    Alert plain;
    plain.setMessageText(QStringLiteral("Data Imported"));
    responder->enqueue(NSAlertFirstButtonReturn, true);
    plain.runModal();
    EXPECT_FALSE(plain.isSuppressionButtonChecked());
    EXPECT_EQ(responder->shown().last().buttonTitles, QStringList{QStringLiteral("OK")}) << "no buttons: one OK";
}

TEST(AlertTest, SheetsAnswerThroughTheMainQueue)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scopedScheduler(scheduler);
    auto responder = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scoped(responder);
    responder->enqueue(NSAlertSecondButtonReturn, false);

    auto alert = std::make_shared<Alert>(quitQuestion());
    std::optional<ModalResponse> answered;
    bool suppressedAtCompletion = true;
    Alert::beginSheet(alert, nullptr, [&](ModalResponse response) {
        answered = response;
        suppressedAtCompletion = alert->isSuppressionButtonChecked();
    });
    EXPECT_FALSE(answered) << "never inside the call that shows the sheet";
    scheduler->runUntilIdle();
    EXPECT_EQ(answered, NSAlertSecondButtonReturn);
    EXPECT_FALSE(suppressedAtCompletion);
    EXPECT_TRUE(responder->shown().last().asSheet);
}

TEST(AlertTest, TheMessageBoxMapsButtonsAndCheckBoxAndShowsTextsLiterally)
{
    ScopedAlertPresenter scoped(std::make_shared<MessageBoxAlertPresenter>());
    Alert alert = quitQuestion();
    alert.setMessageText(QStringLiteral("Migrate to the team '<b>Ops</b>'?"));

    QString shownText;
    bool sawCheckBoxTicked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        ASSERT_NE(box->checkBox(), nullptr);
        sawCheckBoxTicked = box->checkBox()->isChecked();
        box->checkBox()->setChecked(false);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Quit Halvik Tracker")) button->click();
        }
    });
    EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);
    EXPECT_TRUE(sawCheckBoxTicked);
    EXPECT_FALSE(alert.isSuppressionButtonChecked());
    EXPECT_TRUE(shownText.contains(QStringLiteral("&lt;b&gt;Ops&lt;/b&gt;"))) << shownText.toStdString();
}

}  // namespace
