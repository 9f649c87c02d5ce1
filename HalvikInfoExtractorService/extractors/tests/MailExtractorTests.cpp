#include "ExtractorTestSupport.h"

#include "extractors/AppleEventExtractorSupport.h"
#include "extractors/HVAirmailInfoExtractor.h"
#include "extractors/HVMailInfoExtractor.h"
#include "extractors/HVOutlookInfoExtractor.h"
#include "extractors/HVPostboxInfoExtractor.h"
#include "extractors/HVSparkInfoExtractor.h"

namespace {

class MailExtractorTest : public ExtractorTest {
protected:
    MailExtractorTest() : ExtractorTest("mail.json") {}

    std::shared_ptr<HVActivity> titled(pid_t pid, const QString& title) { return activity(pid, {title, std::nullopt}); }
};

// ---- Mail ----

TEST_F(MailExtractorTest, MailViewerSelectionInANestedMailbox)
{
    auto a = titled(201, QStringLiteral("Q3 \u2013 1,234 messages, 5 unread"));
    HVMailInfoExtractor::writeDetailsForActivity(*a);

    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Q3"));
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("Work"), QStringLiteral("Projects"), QStringLiteral("Q3"),
                           QStringLiteral("Ann <ann@example.com>"), QStringLiteral("Budget")}));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(201), (QStringList{
                             QStringLiteral("get cwin[1]"),
                             QStringLiteral("get as list mvwr"),
                             QStringLiteral("get mvwr#1.cwin"),
                             QStringLiteral("get mvwr#2.cwin"),
                             QStringLiteral("get mvwr#2.smgs"),
                             QStringLiteral("get msg #501.subj"),
                             QStringLiteral("get msg #501.sndr"),
                             QStringLiteral("get msg #501.mbxp"),
                             QStringLiteral("get mact@\"Work\".mbxp@\"Projects\".mbxp@\"Q3\".pnam"),
                             QStringLiteral("get mact@\"Work\".mbxp@\"Projects\".mbxp@\"Q3\".mbxc"),
                             QStringLiteral("get mact@\"Work\".mbxp@\"Projects\".pnam"),
                             QStringLiteral("get mact@\"Work\".mbxp@\"Projects\".mbxc"),
                             QStringLiteral("get mact@\"Work\".mbxp@\"Projects\".mact.pnam"),
                         }));
}

TEST_F(MailExtractorTest, MailTitleWithAParenthesisedCountIsCutToTheName)
{
    auto a = titled(205, QStringLiteral("Inbox (1,024 messages)"));
    HVMailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Inbox"));
    EXPECT_TRUE(sent(205).isEmpty());  // it had quit
    EXPECT_EQ(a->details()->pathComponents(), std::nullopt);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::notDetermined);
}

TEST_F(MailExtractorTest, MailMessageWindowTrustsTheGlobalSelectionOnlyWhenItsTitleNamesIt)
{
    auto trusted = titled(202, QStringLiteral("Budget"));
    HVMailInfoExtractor::writeDetailsForActivity(*trusted);
    EXPECT_EQ(trusted->details()->pathComponents(),
              (QStringList{QStringLiteral("Home"), QStringLiteral("INBOX"), QStringLiteral("ann@example.com"),
                           QStringLiteral("Budget")}));
    EXPECT_TRUE(sent(202).contains(QStringLiteral("get slct")));
    EXPECT_TRUE(sent(202).contains(QStringLiteral("get cwin#21.pnam")));
    EXPECT_FALSE(sent(202).contains(QStringLiteral("get mvwr#1.smgs")));

    auto untrusted = titled(206, QStringLiteral("Drafts"));
    HVMailInfoExtractor::writeDetailsForActivity(*untrusted);
    EXPECT_EQ(untrusted->details()->pathComponents(), std::nullopt);
    EXPECT_EQ(untrusted->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(206).last(), QStringLiteral("get cwin#61.pnam"));
}

TEST_F(MailExtractorTest, MailMessageWithoutSubjectStillHasSenderAndMailbox)
{
    auto a = titled(204, QStringLiteral("INBOX"));
    HVMailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("Work"), QStringLiteral("INBOX"), QStringLiteral("ann@example.com")}));
}

TEST_F(MailExtractorTest, MailMailboxLoopEndsAtTheRepeatedMailbox)
{
    auto a = titled(203, QStringLiteral("A"));
    HVMailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("x@example.com"), QStringLiteral("Loop")}));
    // A, its container B, B's container A again: not entered.
    EXPECT_EQ(sent(203).filter(QStringLiteral(".mbxc")).size(), 2);
}

TEST_F(MailExtractorTest, MailMailboxChainIsBounded)
{
    auto a = titled(208, QStringLiteral("Box 0"));
    HVMailInfoExtractor::writeDetailsForActivity(*a);
    ASSERT_TRUE(a->details()->pathComponents());
    const QStringList components = *a->details()->pathComponents();
    ASSERT_EQ(components.size(), AppleEventExtractorSupport::kMaxContainerSteps + 1);
    EXPECT_EQ(components.first(), QStringLiteral("Box 63"));
    EXPECT_EQ(components.at(components.size() - 2), QStringLiteral("Box 0"));
    EXPECT_EQ(components.last(), QStringLiteral("Deep"));
    EXPECT_EQ(sent(208).filter(QStringLiteral(".mbxc")).size(), AppleEventExtractorSupport::kMaxContainerSteps);
}

TEST_F(MailExtractorTest, MailRefusedWritesNothing)
{
    auto a = titled(207, QStringLiteral("Budget"));
    HVMailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(sent(207), QStringList{QStringLiteral("get cwin[1]")});
    EXPECT_EQ(a->details()->pathComponents(), std::nullopt);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Budget"));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::notDetermined);
}

// ---- Outlook ----

TEST_F(MailExtractorTest, OutlookCurrentMessageWithFolderChainAndTheMessagesAccount)
{
    auto a = activity(211);
    HVOutlookInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("Exchange"), QStringLiteral("Clients"), QStringLiteral("Inbox"),
                           QStringLiteral("bob@example.com"), QStringLiteral("Offer")}));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(211), (QStringList{
                             QStringLiteral("get CMgs"),
                             QStringLiteral("get inm #101.subj"),
                             QStringLiteral("get inm #101.sndr"),
                             QStringLiteral("get inm #101.cFld"),
                             QStringLiteral("get cFld#1.cFld#2.pnam"),
                             QStringLiteral("get cFld#1.cFld#2.ctnr"),
                             QStringLiteral("get cFld#1.pnam"),
                             QStringLiteral("get cFld#1.ctnr"),
                             QStringLiteral("get cFld#1.cAct.pnam"),
                             QStringLiteral("get inm #101.cAct.pnam"),
                         }));
}

TEST_F(MailExtractorTest, OutlookWithTwoSelectedItemsWritesNothing)
{
    auto a = activity(212);
    HVOutlookInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(sent(212), (QStringList{QStringLiteral("get CMgs"), QStringLiteral("get SeOb")}));
    EXPECT_EQ(*a->details(), HVActivityDetails());
}

TEST_F(MailExtractorTest, OutlookContactUsesDisplayNameAndAddressBook)
{
    auto a = activity(213);
    HVOutlookInfoExtractor::writeDetailsForActivity(*a);
    // The sender record has no address: nothing added for it.
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("Work"), QStringLiteral("Contacts"), QStringLiteral("Ann Lee")}));
    EXPECT_TRUE(sent(213).contains(QStringLiteral("get cAbE#301.dspn")));
    EXPECT_TRUE(sent(213).contains(QStringLiteral("get cAbE#301.cABo")));
}

TEST_F(MailExtractorTest, OutlookOutgoingMessageHasNoSenderAndItsFolderLoopEnds)
{
    auto a = activity(214);
    HVOutlookInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("Archive"), QStringLiteral("Sent"), QStringLiteral("Draft")}));
    EXPECT_EQ(sent(214).filter(QStringLiteral(".ctnr")).size(), 2);
}

// ---- Postbox ----

TEST_F(MailExtractorTest, PostboxFolderPathComesFromTheMessageId)
{
    auto a = activity(221);
    HVPostboxInfoExtractor::writeDetailsForActivity(*a);
    // "mailbox://host/INBOX/Sub#12" splits into five parts; the third on lead.
    EXPECT_EQ(a->details()->pathComponents(),
              (QStringList{QStringLiteral("host"), QStringLiteral("INBOX"), QStringLiteral("Sub#12"),
                           QStringLiteral("ann@example.com"), QStringLiteral("Hello")}));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(221), (QStringList{QStringLiteral("get slct"), QStringLiteral("get msg #1.subj"),
                                      QStringLiteral("get msg #1.sndr"), QStringLiteral("get msg #1.ID  ")}));
}

TEST_F(MailExtractorTest, PostboxRefusedIsRecordedByTheRegistry)
{
    auto a = activity(222);
    dispatch(*a);
    EXPECT_EQ(sent(222), QStringList{QStringLiteral("get slct")});
    EXPECT_EQ(a->details()->pathComponents(), std::nullopt);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::denied);
}

// ---- Airmail ----

struct AirmailCase {
    const char* name;
    pid_t pid;
    std::optional<QString> title;
    std::optional<QStringList> components;
};
void PrintTo(const AirmailCase& c, std::ostream* os) { *os << c.name; }


class AirmailTest : public MailExtractorTest, public ::testing::WithParamInterface<AirmailCase> {};

TEST_P(AirmailTest, WritesTheMessageOnlyForTheListOrTheMessagesWindow)
{
    const AirmailCase& c = GetParam();
    auto a = activity(c.pid, {c.title, std::nullopt});
    HVAirmailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(), c.components);
    EXPECT_EQ(a->details()->automationConsentState(),
              c.components ? AutomationConsentState::granted : AutomationConsentState::notDetermined);
    EXPECT_FALSE(sent(c.pid).contains(QStringLiteral("'core'/'delo' AmMs#1")));
}

const QStringList kAirmailMessage = {QStringLiteral("to@example.com"), QStringLiteral("from@example.com"),
                                     QStringLiteral("Lunch")};

INSTANTIATE_TEST_SUITE_P(
    Windows, AirmailTest,
    ::testing::Values(AirmailCase{"MessageList", 231, QStringLiteral("Airmail"), kAirmailMessage},
                      AirmailCase{"MessageWindow", 231, QStringLiteral("Lunch"), kAirmailMessage},
                      AirmailCase{"OtherWindow", 231, QStringLiteral("Drafts"), std::nullopt},
                      AirmailCase{"NoTitle", 231, std::nullopt, std::nullopt},
                      AirmailCase{"SubjectOnly", 232, QStringLiteral("Airmail"), QStringList{QStringLiteral("Lunch")}}),
    [](const ::testing::TestParamInfo<AirmailCase>& info) { return std::string(info.param.name); });

TEST_F(MailExtractorTest, AirmailDeletesTheSelectedMessageObjectOnlyWhenSwitchedOn)
{
    setDefault(ServiceExtractorSettings::airmailDeleteSelectedMessageObjectsKey(), true);
    auto a = titled(231, QStringLiteral("Drafts"));
    HVAirmailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(sent(231), (QStringList{QStringLiteral("get asmm"), QStringLiteral("get AmMs#1.AmTo[1].radd"),
                                      QStringLiteral("get AmMs#1.sndr"), QStringLiteral("get AmMs#1.subj"),
                                      QStringLiteral("'core'/'delo' AmMs#1")}));
    EXPECT_EQ(scripting->events(231).last().status, noErr);

    // Read on every request.
    setDefault(ServiceExtractorSettings::airmailDeleteSelectedMessageObjectsKey(), false);
    scripting->clearLog();
    HVAirmailInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(sent(231).size(), 4);
}

// ---- Spark ----

TEST_F(MailExtractorTest, SparkCombinesTheTitleAndTheSelectedMessage)
{
    auto a = titled(241, QStringLiteral("Spark - Inbox"));
    HVSparkInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Inbox"));
    EXPECT_EQ(a->details()->pathComponents(), (QStringList{QStringLiteral("Inbox"), QStringLiteral("Invoice 42")}));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(241), (QStringList{QStringLiteral("'spkh'/'assm'"), QStringLiteral("'spkg'/'smtl'")}));
}

TEST_F(MailExtractorTest, SparkThatQuitIsNotAskedButTheTitleIsCleaned)
{
    auto a = titled(242, QStringLiteral("Spark - Spark - Inbox"));
    dispatch(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Inbox"));
    EXPECT_TRUE(sent(242).isEmpty());
    EXPECT_EQ(a->details()->pathComponents(), std::nullopt);
}

}  // namespace
