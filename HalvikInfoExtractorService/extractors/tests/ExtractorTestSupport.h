#pragma once

#include "ActivityRecords/HVActivity.h"
#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "applevents/AppleEvents.h"
#include "extractors/ExtractorTable.h"
#include "extractors/ServiceExtractorSettings.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "simulator/Desktop.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
inline void PrintTo(const AutomationConsentState& state, std::ostream* os) { *os << rawValue(state); }

// What the helper sent: the fields an extractor may start from.
struct SentDetails {
    std::optional<QString> windowTitle;
    std::optional<QString> documentPath;
};

// One desktop fixture (applications and their scripting models) on virtual
// time, an empty registry, no settings read and empty standard defaults.
class ExtractorTest : public ::testing::Test {
protected:
    explicit ExtractorTest(const char* fixture) : m_fixture(fixture) {}

    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        resetProcessState();
        const QString path = QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + QLatin1String(m_fixture);
        QString error;
        desktop = SimulatedDesktop::fromFixtureFile(path, &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        Desktop::install(desktop);
        scripting = SimulatedScripting::fromFixtureFile(path, &error);
        ASSERT_TRUE(scripting) << error.toStdString();
        AppleEvents::install(scripting);
    }

    void TearDown() override
    {
        AppleEvents::reset();
        Desktop::reset();
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        resetProcessState();
        Scheduler::reset();
    }

    static void resetProcessState()
    {
        HVAppleScriptInfoExtractorRegistry::resetForTesting();
        ServiceExtractorSettings::resetForTesting();
    }

    // A tuning switch of the service's standard defaults (read when first
    // used, so set it before).
    static void setDefault(const QString& key, const QVariant& value) { UserDefaults::standard().setObject(value, key); }

    // The activity of a running application of the fixture.
    std::shared_ptr<HVActivity> activity(pid_t pid, SentDetails sent = {})
    {
        auto application = RunningApplication::runningApplicationWithProcessIdentifier(pid);
        EXPECT_TRUE(application) << "pid " << pid << " does not run";
        auto details = HVActivityDetails::create();
        details->setWindowTitle(sent.windowTitle);
        details->setDocumentPath(sent.documentPath);
        return HVActivity::initWithRunningApplication(application, details);
    }

    // The whole service path: the table loaded, the registry's dispatch and
    // its consent recording.
    void dispatch(HVActivity& activity)
    {
        HVAppleScriptInfoExtractorRegistry::setRegistrationTable(registerAppleScriptInfoExtractors);
        HVAppleScriptInfoExtractorRegistry::load();
        HVAppleScriptInfoExtractorRegistry::callInfoExtractorForActivity(activity);
    }

    // The events sent to a process, one line each: "get cwin[1].pnam",
    // "get as list mvwr", "'spkg'/'smtl'", "'core'/'delo' msg #7".
    QStringList sent(pid_t pid) const
    {
        QStringList lines;
        for (const ScriptingLogEntry& entry : scripting->events(pid)) {
            QString line;
            if (entry.isGet()) {
                line = entry.requestedType ? QStringLiteral("get as list ") : QStringLiteral("get ");
                line += entry.directParameter ? describe(*entry.directParameter) : QStringLiteral("?");
            } else {
                line = entry.eventClass.quoted() + QLatin1Char('/') + entry.eventID.quoted();
                if (entry.directParameter) line += QLatin1Char(' ') + describe(*entry.directParameter);
            }
            lines << line;
        }
        return lines;
    }

    // The permission checks made (the registry's consent check).
    int permissionChecks() const
    {
        int count = 0;
        for (const ScriptingLogEntry& entry : scripting->log())
            if (entry.kind == ScriptingLogEntry::Kind::permissionCheck) ++count;
        return count;
    }

    // A reference as a short path: "cwin[1]", "cwin#1.acTa.URL ",
    // "mbxp@\"INBOX\"", "docu[last]", "mvwr" (all elements).
    static QString describe(const AEValue& value)
    {
        const auto reference = value.reference();
        if (!reference) return value.description();
        QStringList parts;
        for (const AESpecifierStep& step : reference->specifier().steps()) {
            const QString code = step.code.toString();
            switch (step.form) {
            case AESpecifierStep::Form::property: parts << code; break;
            case AESpecifierStep::Form::allElements: parts << code; break;
            case AESpecifierStep::Form::index: parts << QStringLiteral("%1[%2]").arg(code).arg(step.index); break;
            case AESpecifierStep::Form::last: parts << code + QStringLiteral("[last]"); break;
            case AESpecifierStep::Form::id: parts << code + QLatin1Char('#') + step.key.toString(); break;
            case AESpecifierStep::Form::name: parts << QStringLiteral("%1@\"%2\"").arg(code, step.key.toString()); break;
            }
        }
        return parts.isEmpty() ? QStringLiteral("app") : parts.join(QLatin1Char('.'));
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    std::shared_ptr<SimulatedScripting> scripting;

private:
    const char* m_fixture;
};
