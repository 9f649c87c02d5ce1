#pragma once

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "app/HelperRelauncher.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// Virtual time, empty helper defaults, a fresh usage-event log and a
// captured system log; each test makes its own shared relauncher.
class RelaunchTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        AnalyticsWrapper::resetForTesting();
        MainAppPreferences::resetSharedInstanceForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        Log::setSinkForTesting([this](const Log::Entry& entry) {
            std::lock_guard lock(logMutex);
            logLines << entry.message;
        });
    }

    void TearDown() override
    {
        Log::setSinkForTesting(nullptr);
        HelperRelauncher::resetSharedForTesting();
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        QFile::remove(AnalyticsWrapper::logFilePath());
        Scheduler::reset();
    }

    struct Event {
        QString name;
        QVariantMap attributes;
    };

    static QList<Event> events()
    {
        QList<Event> result;
        QFile file(AnalyticsWrapper::logFilePath());
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            result.append({object.value(QStringLiteral("name")).toString(),
                           object.value(QStringLiteral("attributes")).toObject().toVariantMap()});
        }
        return result;
    }

    static QStringList eventNames()
    {
        QStringList names;
        for (const Event& event : events()) names << event.name;
        return names;
    }

    QStringList loggedLines()
    {
        std::lock_guard lock(logMutex);
        return logLines;
    }

    // A bundle folder with an Info.plist of the given keys (string values).
    static QString makeBundle(const QString& path, const QVariantMap& info)
    {
        QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
        QString xml = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\"><dict>\n");
        for (auto it = info.begin(); it != info.end(); ++it)
            xml += QStringLiteral("<key>%1</key><string>%2</string>\n")
                       .arg(it.key().toHtmlEscaped(), it.value().toString().toHtmlEscaped());
        xml += QStringLiteral("</dict></plist>\n");
        QFile file(path + QStringLiteral("/Contents/Info.plist"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml.toUtf8());
        return path;
    }

    static void setDefault(const QString& key, const QVariant& value) { UserDefaults::standard().setObject(value, key); }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::mutex logMutex;
    QStringList logLines;
};
