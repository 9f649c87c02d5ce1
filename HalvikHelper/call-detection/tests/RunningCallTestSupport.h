#pragma once

// Shared set-up of the running-call detector tests: the call-detection
// fixture plus a time database with an activity writer, a recorder that
// notes what it is asked to record, and the usage events read back.

#include "CallDetectionTestSupport.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferenceKeys.h"
#include "HalvikUI/ActivityStore.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "call-detection/MeetingTitles.h"
#include "call-detection/RunningCallDetector.h"
#include "foundation/Profile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <utility>
#include <vector>

// Notes every call it is asked to record and answers a fixed action.
class NotingCallRecorder final : public CallRecorder {
public:
    std::vector<std::pair<QString, CallProperties>> recorded;
    QString answer = QStringLiteral("save");

    QString recordFinishedCall(const QString& bundleIdentifier, const CallProperties& properties) override
    {
        recorded.emplace_back(bundleIdentifier, properties);
        return answer;
    }
};

class RunningCallTest : public CallDetectionTest {
protected:
    void SetUp() override
    {
        CallDetectionTest::SetUp();
        resetDetectorState();
        MainAppPreferences::sharedInstance().setAppCenterEnabled(true);
        AnalyticsWrapper::setRandomSourceForTesting([] { return 0.0; });  // every sampled event is kept

        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory())
                                 .filePath(QStringLiteral("calls-%1.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128)));
        configuration.withUndoManager = false;
        db = PotentiallyMutableDatabase::open(configuration);
        wrapper = std::make_shared<DatabaseWrapper>(db);
        writer = ActivityWriter::make(std::make_shared<DatabaseActivityStore>(db));
        wrapper->setActivityWriter(writer);
        DatabaseWrapper::setSharedInstance(wrapper);
    }

    void TearDown() override
    {
        detector.reset();
        writer->stop();
        DatabaseWrapper::setSharedInstance(nullptr);
        scheduler->runUntilIdle();
        writer.reset();
        wrapper.reset();
        db.reset();
        HelperPreferences::sharedInstance().removeObject(RunningCallDetector::lastDetectedCallDateKey);
        HelperPreferences::sharedInstance().removeObject(PreferenceKeys::callNotificationMode);
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        CallDetectionTest::TearDown();
        resetDetectorState();
    }

    static void resetDetectorState()
    {
        RunningCallDetector::resetSharedInstanceForTesting();
        RunningCallDetector::resetSettingsForTesting();
        MeetingTitles::resetForTesting();
    }

    // A detector setting, read at its next first use.
    void setDetectorPreference(const QString& key, const QVariant& value)
    {
        setPreference(key, value);
        RunningCallDetector::resetSettingsForTesting();
    }

    // Usage events recorded so far (optionally only those named `name`).
    static QList<QJsonObject> events(const QString& name = {})
    {
        QList<QJsonObject> result;
        QFile file(AnalyticsWrapper::logFilePath());
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (name.isEmpty() || event.value(QStringLiteral("name")).toString() == name) result.append(event);
        }
        return result;
    }

    // How a text attribute of a sensitive event is written (keyed hash).
    static QString sensitiveText(const QString& text)
    {
        const QString probe = QStringLiteral("RunningCallTest.probe");
        AnalyticsWrapper::logEvent(probe, {{QStringLiteral("text"), text}}, AnalyticsWrapper::SamplingFrequency::always,
                                   AnalyticsWrapper::Flags::sensitive);
        const QList<QJsonObject> probes = events(probe);
        return probes.isEmpty() ? QString()
                                : probes.last().value(QStringLiteral("attributes")).toObject().value(QStringLiteral("text")).toString();
    }

    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::shared_ptr<DatabaseWrapper> wrapper;
    std::shared_ptr<ActivityWriter> writer;
    std::shared_ptr<RunningCallDetector> detector;
};
