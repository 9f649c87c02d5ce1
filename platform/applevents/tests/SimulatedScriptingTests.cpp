#include "ScriptingTestSupport.h"

#include <QJsonDocument>

namespace {

constexpr pid_t kMail = 401;
constexpr pid_t kBrowser = 402;
constexpr pid_t kPaths = 403;
constexpr pid_t kRefuses = 404;
constexpr pid_t kSlow = 405;
constexpr pid_t kAsks = 406;
constexpr pid_t kFrozen = 407;
constexpr pid_t kInstalled = 408;
constexpr pid_t kQuitting = 409;
constexpr pid_t kFiles = 410;

}  // namespace

// MARK: - Object model

TEST_F(ScriptingTest, PropertiesAndElementsByIndexFirstAndLast)
{
    auto browser = app(kBrowser);
    ASSERT_TRUE(browser->isRunning());

    const auto front = browser->elements("cwin").at(1).get();
    ASSERT_TRUE(front && front->isReference());
    EXPECT_EQ(front->reference()->key(), QVariant(qlonglong(1)));
    EXPECT_EQ(front->reference()->wantType(), FourCharCode("cwin"));
    EXPECT_EQ(front->reference()->application(), browser);

    EXPECT_EQ(browser->elements("cwin").last().property("mode").getText(), QStringLiteral("incognito"));
    EXPECT_EQ(browser->elements("cwin").at(-1).property("mode").getText(), QStringLiteral("incognito"));
    EXPECT_EQ(browser->elements("cwin").byID(2).property("mode").getText(), QStringLiteral("incognito"));
    EXPECT_EQ(browser->elements("cwin").byName(QStringLiteral("Docs")).property("mode").getText(),
              QStringLiteral("normal"));

    // Through a reference-valued property, and through the returned reference.
    const auto tab = front->reference()->property("acTa").get();
    ASSERT_TRUE(tab && tab->isReference());
    EXPECT_EQ(tab->reference()->property("URL ").getText(), QStringLiteral("https://example.com/b"));
    EXPECT_EQ(browser->elements("cwin").at(1).elements("CrTb").at(1).property("URL ").getText(),
              QStringLiteral("https://example.com/a"));
    // Trailing blanks matter: 'URL_' is another property.
    EXPECT_FALSE(tab->reference()->property("URL_").get());
    EXPECT_EQ(browser->lastError().kind, AEErrorKind::noSuchObject);
}

TEST_F(ScriptingTest, ValuesOfEveryKindAndRecords)
{
    auto mail = app(kMail);
    const auto message = mail->reference(AEObjectSpecifier().elements("msg ").byID(501));
    EXPECT_EQ(message.property("size").get(), AEValue::fromInteger(2048));
    EXPECT_EQ(message.property("read").get(), AEValue::fromBool(true));
    EXPECT_EQ(message.property("cls ").get(), AEValue::fromTypeCode("outm"));
    EXPECT_EQ(message.property("none").get(), AEValue::missingValue());
    EXPECT_EQ(message.property("pcls").get(), AEValue::fromTypeCode("msg "));

    const auto recipient = message.property("rcpt").get();
    ASSERT_TRUE(recipient && recipient->isRecord());
    EXPECT_EQ(recipient->record()->value("radd").text(), QStringLiteral("bob@example.com"));
    // A record's field through a reference.
    EXPECT_EQ(message.property("rcpt").property("pnam").getText(), QStringLiteral("Bob"));
    EXPECT_FALSE(message.property("rcpt").property("zzzz").get());

    // A value of another kind is not text.
    const auto subject = mail->reference(AEObjectSpecifier().elements("msg ").byID(502)).property("subj").get();
    ASSERT_TRUE(subject);
    EXPECT_FALSE(subject->text());
    EXPECT_EQ(subject->integer(), 7);
}

TEST_F(ScriptingTest, GetListAnswersListsOnlyAndElementListsAsReferences)
{
    auto mail = app(kMail);
    const auto viewers = mail->elements("mvwr").getList();
    ASSERT_TRUE(viewers);
    ASSERT_EQ(viewers->size(), 2);
    ASSERT_TRUE(viewers->at(1).isReference());

    // Matching a viewer's window to the front window by key.
    const auto front = mail->elements("cwin").at(1).get();
    ASSERT_TRUE(front);
    QVariant matched;
    for (const auto& viewer : *viewers) {
        const auto window = viewer.reference()->property("cwin").get();
        if (window && window->isReference() && window->reference()->key() == front->reference()->key())
            matched = viewer.reference()->key();
    }
    EXPECT_EQ(matched, QVariant(QStringLiteral("viewer2")));

    const auto selection = mail->property("slct").getList();
    ASSERT_TRUE(selection);
    ASSERT_EQ(selection->size(), 2);
    EXPECT_EQ(selection->first().reference()->property("subj").getText(), QStringLiteral("Quarterly report"));
    // Items of a list-valued property by index.
    EXPECT_EQ(mail->property("slct").at(2).property("subj").get(), AEValue::fromInteger(7));
    EXPECT_EQ(mail->property("slct").last().property("subj").get(), AEValue::fromInteger(7));

    EXPECT_FALSE(mail->elements("cwin").at(1).property("pnam").getList());
    EXPECT_EQ(mail->lastError().kind, AEErrorKind::wrongKind);
}

TEST_F(ScriptingTest, ReferenceCyclesAreFollowedOneStepAtATime)
{
    auto mail = app(kMail);
    const auto message = mail->property("slct").at(1).get();
    ASSERT_TRUE(message && message->isReference());
    auto box = message->reference()->property("mbxp").get();
    QStringList names;
    QList<QVariant> seen;
    while (box && box->isReference() && !seen.contains(box->reference()->key()) && names.size() < 10) {
        seen << box->reference()->key();
        names << box->reference()->property("pnam").getText().value_or(QStringLiteral("?"));
        box = box->reference()->property("mbxc").get();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("INBOX"), QStringLiteral("Projects")}));
    ASSERT_TRUE(box && box->isReference());
    // The mailboxes live in the account: their references say so.
    EXPECT_TRUE(box->reference()->textForm().contains(QStringLiteral("byName: @\"Work\"")));
}

TEST_F(ScriptingTest, ReferenceTextFormsEndWithTheirLastStep)
{
    auto files = app(kFiles);
    const auto insertion = files->property("pins").get();
    ASSERT_TRUE(insertion && insertion->isReference());
    const QString text = insertion->reference()->textForm();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" byName: @\"Desktop\"]"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[[[[[[[[[AEApplication processIdentifier: 410]"))) << text.toStdString();
    EXPECT_EQ(insertion->reference()->key(), QVariant(QStringLiteral("Desktop")));
    EXPECT_EQ(insertion->reference()->wantType(), FourCharCode("cfol"));
    // The reference the application gave resolves again.
    EXPECT_TRUE(insertion->reference()->get());

    EXPECT_EQ(files->elements("cwin").at(1).property("pnam").textForm(),
              QStringLiteral("[[[[AEApplication processIdentifier: 410] elements: 'cwin'] at: 1] property: 'pnam']"));
    EXPECT_EQ(AEObjectSpecifier().elements("cfol").byName(QStringLiteral("a\"b\\")).textForm(1),
              QStringLiteral("[[[AEApplication processIdentifier: 1] elements: 'cfol'] byName: @\"a\\\"b\\\\\"]"));
    EXPECT_EQ(AEObjectSpecifier().property("pnam").wantType(), FourCharCode("prop"));
}

// MARK: - Commands

TEST_F(ScriptingTest, CommandsAnswerTheirReplies)
{
    auto paths = app(kPaths);
    const auto reply = paths->sendEvent("Hlvk", "Gpat");
    ASSERT_TRUE(reply && reply->isList());
    EXPECT_EQ(reply->list()->size(), 2);
    EXPECT_EQ(reply->list()->first().text(), QStringLiteral("Notes"));

    EXPECT_FALSE(paths->sendEvent("Ulys", "Gpat"));
    EXPECT_EQ(paths->lastError().kind, AEErrorKind::failed);
    EXPECT_EQ(paths->lastError().message, QStringLiteral("no sheet open"));

    // A direct parameter must designate the command's object.
    const auto n1 = paths->reference(AEObjectSpecifier().elements("note").byID(QStringLiteral("N-1")));
    const auto n2 = paths->reference(AEObjectSpecifier().elements("note").byID(QStringLiteral("N-2")));
    EXPECT_EQ(paths->sendEvent("core", "delo", n1), AEValue::fromBool(true));
    EXPECT_FALSE(paths->sendEvent("core", "delo", n2));
    EXPECT_EQ(paths->lastError().kind, AEErrorKind::notHandled);

    // A command that answers nothing: no value, and no error.
    EXPECT_FALSE(paths->sendEvent("spkh", "assm"));
    EXPECT_EQ(paths->lastError().kind, AEErrorKind::none);
    EXPECT_FALSE(paths->sendEvent("Note", "Titl"));
    EXPECT_EQ(paths->lastError().status, errAEEventNotHandled);

    const auto log = scripting->events(kPaths);
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log[0].eventClass, FourCharCode("Hlvk"));
    EXPECT_EQ(log[0].eventID, FourCharCode("Gpat"));
    EXPECT_FALSE(log[0].directParameter);
    EXPECT_EQ(log[2].directParameter->reference()->specifier(), n1.specifier());
    EXPECT_EQ(log[2].bundleIdentifier, QStringLiteral("com.example.Paths"));
}

// MARK: - Failures answer no value

TEST_F(ScriptingTest, EveryFailureAnswersNoValueWithItsKind)
{
    struct Case {
        const char* name;
        pid_t pid;
        AEObjectSpecifier specifier;
        AEErrorKind kind;
        OSStatus status;
    };
    const AEObjectSpecifier root;
    const Case cases[] = {
        {"refused", kRefuses, root.property("pnam"), AEErrorKind::refused, errAEEventNotPermitted},
        {"never asked", kAsks, root.property("pnam"), AEErrorKind::wouldRequireConsent, errAEEventWouldRequireUserConsent},
        {"missing property", kBrowser, root.property("zzzz"), AEErrorKind::noSuchObject, errAENoSuchObject},
        {"index past the end", kBrowser, root.elements("cwin").at(3), AEErrorKind::noSuchObject, errAENoSuchObject},
        {"index zero", kBrowser, root.elements("cwin").at(0), AEErrorKind::noSuchObject, errAENoSuchObject},
        {"no elements of that class", kBrowser, root.elements("docu").last(), AEErrorKind::noSuchObject, errAENoSuchObject},
        {"unknown id", kBrowser, root.elements("cwin").byID(99), AEErrorKind::noSuchObject, errAENoSuchObject},
        {"property of a text", kBrowser, root.elements("cwin").at(1).property("pnam").property("pnam"),
         AEErrorKind::noSuchObject, errAENoSuchObject},
        {"error reply", kSlow, root.property("Errs"), AEErrorKind::failed, -1719},
        {"application hangs", kFrozen, root.property("pnam"), AEErrorKind::timedOut, errAETimeout},
        {"value hangs", kSlow, root.property("Hang"), AEErrorKind::timedOut, errAETimeout},
        {"installed, not running", kInstalled, root.property("pnam"), AEErrorKind::notRunning, procNotFound},
        {"entry says it quit", kQuitting, root.property("pnam"), AEErrorKind::notRunning, procNotFound},
        {"unknown process", 999, root.property("pnam"), AEErrorKind::notRunning, procNotFound},
    };
    for (const auto& c : cases) {
        auto application = app(c.pid);
        EXPECT_FALSE(application->get(c.specifier)) << c.name;
        EXPECT_EQ(application->lastError().kind, c.kind) << c.name;
        EXPECT_EQ(application->lastError().status, c.status) << c.name;
        EXPECT_FALSE(application->reference(c.specifier).getList()) << c.name;
    }
    // A success clears the last error.
    auto browser = app(kBrowser);
    EXPECT_FALSE(browser->property("zzzz").get());
    EXPECT_TRUE(browser->elements("cwin").at(1).get());
    EXPECT_EQ(browser->lastError().kind, AEErrorKind::none);
    // An unbound reference sends nothing.
    scripting->clearLog();
    EXPECT_FALSE(AEReference({}, root.property("pnam")).get());
    EXPECT_TRUE(scripting->log().isEmpty());
}

TEST_F(ScriptingTest, QuitApplicationsAreNeverRelaunchedAndTheRunningTestSendsNothing)
{
    EXPECT_FALSE(app(kInstalled)->isRunning());
    EXPECT_FALSE(app(kQuitting)->isRunning());  // its entry overrides the desktop
    EXPECT_FALSE(app(0)->isRunning());
    EXPECT_TRUE(app(kMail)->isRunning());
    EXPECT_TRUE(scripting->log().isEmpty());

    // Quitting after the sample: the desktop stops running it.
    Desktop::simulator()->removeApplication(kMail);
    auto mail = app(kMail);
    EXPECT_FALSE(mail->isRunning());
    EXPECT_TRUE(scripting->events().isEmpty());

    // Sent anyway, the event is logged as undelivered; whether it would
    // have launched the application depends on the relaunch mode.
    EXPECT_FALSE(mail->property("pnam").get());
    auto limited = AEApplication::applicationWithProcessIdentifier(kMail);
    EXPECT_FALSE(limited->property("pnam").get());
    const auto log = scripting->events(kMail);
    ASSERT_EQ(log.size(), 2);
    EXPECT_FALSE(log[0].delivered);
    EXPECT_FALSE(log[0].wouldLaunch);
    EXPECT_TRUE(log[1].wouldLaunch);
    EXPECT_EQ(log[1].status, procNotFound);
}

// MARK: - Time

TEST_F(ScriptingTest, AnswerDelaysAndTimeOutsRunOnVirtualTime)
{
    auto slow = app(kSlow);
    double start = uptime();
    EXPECT_EQ(slow->property("Slw1").getText(), QStringLiteral("late"));
    EXPECT_NEAR(uptime() - start, 0.1, 1e-9);

    start = uptime();
    EXPECT_FALSE(slow->property("Slw2").get());
    EXPECT_EQ(slow->lastError().kind, AEErrorKind::timedOut);
    EXPECT_NEAR(uptime() - start, kAEDefaultEventTimeoutSeconds, 1e-9);

    auto frozen = app(kFrozen);
    start = uptime();
    EXPECT_FALSE(frozen->sendEvent("Hlvk", "Gpat"));
    EXPECT_EQ(frozen->lastError().kind, AEErrorKind::timedOut);
    EXPECT_NEAR(uptime() - start, 0.4, 1e-9);

    // A longer time-out waits longer and then lets a slow answer through.
    slow->setTimeout(5);
    start = uptime();
    EXPECT_EQ(slow->property("Slw2").getText(), QStringLiteral("too late"));
    EXPECT_NEAR(uptime() - start, 3.0, 1e-9);

    // Objects on the way add their own delay, however they are reached.
    slow->setTimeout(kAEDefaultEventTimeoutSeconds);
    start = uptime();
    EXPECT_EQ(slow->elements("cwin").at(1).property("pnam").getText(), QStringLiteral("W"));
    EXPECT_NEAR(uptime() - start, 0.25, 1e-9);
    start = uptime();
    EXPECT_EQ(slow->property("Frnt").property("pnam").getText(), QStringLiteral("W"));
    EXPECT_NEAR(uptime() - start, 0.25, 1e-9);
    start = uptime();
    const auto window = slow->property("Frnt").get();
    ASSERT_TRUE(window && window->isReference());
    EXPECT_NEAR(uptime() - start, 0.15, 1e-9);

    const auto log = scripting->events(kSlow);
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log[1].status, errAETimeout);
    EXPECT_NEAR(log[1].answeredAt - log[1].sentAt, 0.4, 1e-9);
}

// MARK: - Log

TEST_F(ScriptingTest, TheLogHoldsEveryEventInOrder)
{
    auto browser = app(kBrowser);
    browser->elements("cwin").at(1).get();
    browser->elements("cwin").getList();
    browser->property("zzzz").get();
    const auto log = scripting->log();
    ASSERT_EQ(log.size(), 3);
    for (const auto& entry : log) {
        EXPECT_EQ(entry.kind, ScriptingLogEntry::Kind::event);
        EXPECT_TRUE(entry.isGet());
        EXPECT_EQ(entry.pid, kBrowser);
        EXPECT_TRUE(entry.delivered);
    }
    EXPECT_EQ(log[0].directParameter->reference()->specifier(), AEObjectSpecifier().elements("cwin").at(1));
    EXPECT_FALSE(log[0].requestedType);
    EXPECT_EQ(log[1].requestedType, FourCharCode("list"));
    EXPECT_EQ(log[2].status, errAENoSuchObject);
    EXPECT_EQ(log[0].description(),
              QStringLiteral("pid 402 get <[[[AEApplication processIdentifier: 402] elements: 'cwin'] at: 1]> → "
                             "<[[[AEApplication processIdentifier: 402] elements: 'cwin'] byID: 1]>"));
    EXPECT_TRUE(log[2].description().endsWith(QStringLiteral("→ noSuchObject (-1728)")));
    scripting->clearLog();
    EXPECT_TRUE(scripting->log().isEmpty());
}

// MARK: - Loading

TEST(SimulatedScriptingLoading, FixturesWithoutScriptingAndScenariosLoad)
{
    auto none = SimulatedScripting::fromFixtureJson(R"({"applications": []})");
    ASSERT_TRUE(none);
    auto scenario = SimulatedScripting::fromFixtureJson(
        R"({"initial": {"scripting": {"77": {"running": true, "properties": {"pnam": "S"}}}}, "timeline": []})");
    ASSERT_TRUE(scenario);
    ScopedDesktop desktop(std::make_shared<NullDesktop>());
    auto application = AEApplication::applicationWithProcessIdentifier(77, scenario);
    EXPECT_TRUE(application->isRunning());
    EXPECT_EQ(application->property("pnam").getText(), QStringLiteral("S"));
    // Without an entry that says so, nothing runs on the null desktop.
    EXPECT_FALSE(AEApplication::applicationWithProcessIdentifier(77, none)->isRunning());
}

TEST(SimulatedScriptingLoading, ARunningApplicationWithoutAnEntryHasAnEmptyModel)
{
    auto scripting = SimulatedScripting::fromFixtureJson(R"({"applications": []})");
    ASSERT_TRUE(scripting);
    ScriptingProcess process;
    process.pid = 55;
    process.bundleIdentifier = QStringLiteral("com.example.plain");
    scripting->setProcessDirectory({[process](pid_t pid) -> std::optional<ScriptingProcess> {
                                        if (pid == process.pid) return process;
                                        return std::nullopt;
                                    },
                                    [](const QString&) { return QList<pid_t>{}; }});
    ScopedDesktop desktop(std::make_shared<NullDesktop>());
    auto application = AEApplication::applicationWithProcessIdentifier(55, scripting);
    ASSERT_TRUE(application->isRunning());
    EXPECT_FALSE(application->property("pnam").get());
    EXPECT_EQ(application->lastError().kind, AEErrorKind::noSuchObject);
    EXPECT_FALSE(application->elements("cwin").at(1).get());
}

TEST(SimulatedScriptingLoading, MistakesAreReportedWithTheirPlace)
{
    struct Case {
        const char* json;
        const char* where;
    };
    const Case cases[] = {
        {R"({"scripting": {"a": {"properties": {"URL": "x"}}}})", "scripting.a.properties.URL"},
        {R"({"scripting": {"a": {"elements": {"cwin": [{"id": "w", "properties": {"pnam": {"ref": "nope"}}}]}}}})",
         "unknown object \"nope\""},
        {R"({"scripting": {"a": {"objects": [{"id": "x", "class": "cwin"}, {"id": "x", "class": "cwin"}]}}})",
         "duplicate id"},
        {R"({"scripting": {"a": {"objects": [{"id": "x", "class": "cfol", "container": "y"},
                                              {"id": "y", "class": "cfol", "container": "x"}]}}})",
         "form a loop"},
        {R"({"scripting": {"a": {"objects": [{"id": "x"}]}}})", "needs a \"class\""},
        {R"({"scripting": {"a": {"properties": {"pnam": {"ref": "x", "refs": []}}}}})", "exactly one key"},
        {R"({"scripting": {"a": {"properties": {"pnam": {"date": 1}}}}})", "unknown typed value"},
        {R"({"scripting": {"a": {"permission": "maybe"}}})", "scripting.a.permission"},
        {R"({"scripting": {"a": {"delay": -1}}})", "scripting.a.delay"},
        {R"({"scripting": {"a": {"colour": "red"}}})", "unknown key \"colour\""},
        {R"({"scripting": {"0": {}}})", "positive"},
        {R"({"scripting": {"a": {"commands": [{"class": "Hlvk", "id": "Gpa"}]}}})", "commands[0].id"},
        {R"({"scripting": {"a": {"properties": {"Errs": {"error": "oops"}}}}})", "Errs.error"},
        {R"({"scripting": {"a": {"objects": [{"class": "cwin", "key": 1}, {"class": "cwin", "key": 1}]}}})",
         "two objects"},
        {R"({"scripting": []})", "scripting"},
        {R"(not json)", "not a JSON object"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(SimulatedScripting::fromFixtureJson(c.json, &error)) << c.json;
        EXPECT_TRUE(error.contains(QLatin1String(c.where))) << c.json << " → " << error.toStdString();
    }
}
