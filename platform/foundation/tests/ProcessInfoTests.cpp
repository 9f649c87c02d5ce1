#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"

#include <gtest/gtest.h>

#include "TextTestPrinters.h"

#include <QCoreApplication>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class ProcessInfoTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ProcessInfo::resetForTesting();
        qunsetenv("HALVIK_OS_VERSION");
        qunsetenv("HALVIK_OS_BUILD");
    }
};

TEST_F(ProcessInfoTest, PreferredLanguagesFromTheLocaleVariables)
{
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        QStringList expected;
    } cases[] = {
        {"", "", "", "", {QStringLiteral("en")}},
        {"", "", "", "C", {QStringLiteral("en")}},
        {"", "POSIX", "", "C.UTF-8", {QStringLiteral("en")}},
        {"", "", "", "de_DE.UTF-8", {QStringLiteral("de-DE")}},
        {"", "fr_CA.UTF-8", "it_IT", "de_DE", {QStringLiteral("fr-CA")}},
        {"", "", "it_IT", "de_DE", {QStringLiteral("it-IT")}},
        {"pt_BR:pt:en", "", "", "de_DE.UTF-8", {QStringLiteral("pt-BR"), QStringLiteral("pt"), QStringLiteral("en"), QStringLiteral("de-DE")}},
        {"de:de_DE", "", "", "de_DE.UTF-8", {QStringLiteral("de"), QStringLiteral("de-DE")}},
        {"", "", "", "sr_RS@latin", {QStringLiteral("sr-RS")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "|" + c.lcAll + "|" + c.lcMessages + "|" + c.lang);
        EXPECT_EQ(ProcessInfo::preferredLanguagesFrom(QString::fromUtf8(c.language), QString::fromUtf8(c.lcAll),
                                                      QString::fromUtf8(c.lcMessages), QString::fromUtf8(c.lang)),
                  c.expected);
    }
}

TEST_F(ProcessInfoTest, OperatingSystemVersionIsASetting)
{
    EXPECT_EQ(ProcessInfo::operatingSystemVersion(), ProcessInfo::defaultOperatingSystemVersion);
    EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion(14, 0, 0));
    EXPECT_FALSE(ProcessInfo::isOperatingSystemAtLeastVersion(14, 0, 1));
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), QStringLiteral("Version 14.0"));

    ProcessInfo::resetForTesting();
    qputenv("HALVIK_OS_VERSION", "13.5.2");
    qputenv("HALVIK_OS_BUILD", "22G91");
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), QStringLiteral("Version 13.5.2 (Build 22G91)"));
    EXPECT_FALSE(ProcessInfo::isOperatingSystemAtLeastVersion(14));
    EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion(13, 5));
    EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion(12, 9, 9));

    ProcessInfo::resetForTesting();
    qputenv("HALVIK_OS_VERSION", "fourteen");
    EXPECT_EQ(ProcessInfo::operatingSystemVersion(), ProcessInfo::defaultOperatingSystemVersion);

    ProcessInfo::setOperatingSystemVersionForTesting({15, 1, 0});
    EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion(15, 1));
    EXPECT_FALSE(ProcessInfo::isOperatingSystemAtLeastVersion(15, 2));
}

TEST_F(ProcessInfoTest, ArgumentsPidAndInjectableExit)
{
    EXPECT_EQ(ProcessInfo::processIdentifier(), qint64(::getpid()));
    EXPECT_EQ(ProcessInfo::arguments(), QCoreApplication::arguments());
    ProcessInfo::setArgumentsForTesting({QStringLiteral("HalvikHelper"), QStringLiteral("--dumpPMAssertions")});
    EXPECT_EQ(ProcessInfo::arguments().value(1), QStringLiteral("--dumpPMAssertions"));
    EXPECT_EQ(ProcessInfo::processName(), QStringLiteral("HalvikHelper"));
    EXPECT_TRUE(ProcessInfo::environment().contains(QStringLiteral("HALVIK_HOME")));

    int status = -1;
    ProcessInfo::setExitHandlerForTesting([&](int s) { status = s; });
    ProcessInfo::exit(3);
    EXPECT_EQ(status, 3);
}

TEST(ProcessInfoDeathTest, ExitEndsTheProcessByDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ProcessInfo::exit(7), ::testing::ExitedWithCode(7), "");
}

class LogTest : public ::testing::Test {
protected:
    void TearDown() override { Log::resetForTesting(); }
};

TEST_F(LogTest, LevelsSwitchAndLinesStayWholeAcrossThreads)
{
    std::vector<Log::Entry> entries;
    Log::setSinkForTesting([&](const Log::Entry& e) { entries.push_back(e); });
    const Log::Logger log(QStringLiteral("info.kestrova.HalvikHelper"), QStringLiteral("Sampler"));
    log.debug(QStringLiteral("hidden"));
    log.error(QStringLiteral("window fetch failed"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, Log::Level::error);
    EXPECT_EQ(entries[0].subsystem, QStringLiteral("info.kestrova.HalvikHelper"));
    EXPECT_EQ(entries[0].category, QStringLiteral("Sampler"));

    Log::setMinimumLevel(Log::Level::debug);
    log.debug(QStringLiteral("shown"));
    Log::setEnabled(false);
    log.fault(QStringLiteral("off"));
    EXPECT_EQ(entries.size(), 2u);
    Log::resetForTesting();

    // Standard error: one whole line per message, whatever the threads.
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                Log::write(Log::Level::notice, QStringLiteral("sub"), QStringLiteral("cat"),
                           QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    for (auto& th : threads) th.join();
    const QString out = QString::fromStdString(::testing::internal::GetCapturedStderr());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 200);
    for (const QString& line : lines) ASSERT_TRUE(line.contains(QStringLiteral(" notice [sub:cat] thread "))) << qPrintable(line);
}

}  // namespace
