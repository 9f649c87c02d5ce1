// Sharing: which services are offered, what the mailer receives (verbatim,
// never through a shell), the private attachment, copying and saving.

#include "appkit/Alert.h"
#include "appkit/Panels.h"
#include "appkit/Pasteboard.h"
#include "appkit/SharingService.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QImage picture()
{
    QImage image(1200, 720, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setDevicePixelRatio(3);
    return image;
}

// A PATH holding only a stub mailer (or nothing) for the test's life.
class SharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousPath = qgetenv("PATH");
        ASSERT_TRUE(m_bin.isValid());
        qputenv("PATH", m_bin.path().toLocal8Bit());
        scheduler = std::make_shared<VirtualScheduler>();
        m_scopedScheduler = std::make_unique<ScopedScheduler>(scheduler);
        alerts = std::make_shared<ScriptedAlertResponder>();
        m_scopedAlerts = std::make_unique<ScopedAlertPresenter>(alerts);
        panels = std::make_shared<ScriptedPanelResponder>();
        m_scopedPanels = std::make_unique<ScopedPanelPresenter>(panels);
    }
    void TearDown() override
    {
        m_scopedPanels.reset();
        m_scopedAlerts.reset();
        m_scopedScheduler.reset();
        qputenv("PATH", m_previousPath);
    }

    // A mailer that writes each argument, NUL-terminated, to "argv" beside
    // it and exits with `status`.
    void installStubMailer(int status = 0)
    {
        const QString path = m_bin.filePath(QStringLiteral("xdg-email"));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "out=\"%1/argv\"\n"
                                    ": > \"$out\"\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out\"; done\n"
                                    ": > \"$out.done\"\n"
                                    "exit %2\n")
                         .arg(m_bin.path())
                         .arg(status)
                         .toUtf8());
        script.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString argvPath() const { return m_bin.filePath(QStringLiteral("argv")); }
    QString binPath() const { return m_bin.path(); }

    // Waits for the stub's process to end and its completion to run (a
    // real process: the event loop runs until the alert count or the
    // recorded arguments say it is over, at most 20 s).
    void waitForMailer(int expectedAlerts)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            scheduler->runUntilIdle();
            if (alerts->shown().size() >= expectedAlerts && QFileInfo::exists(argvPath() + QStringLiteral(".done")))
                break;
        }
    }

    QStringList recordedArguments() const
    {
        QFile file(argvPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();
        return arguments;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<ScriptedAlertResponder> alerts;
    std::shared_ptr<ScriptedPanelResponder> panels;

private:
    QByteArray m_previousPath;
    QTemporaryDir m_bin;
    std::unique_ptr<ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<ScopedAlertPresenter> m_scopedAlerts;
    std::unique_ptr<ScopedPanelPresenter> m_scopedPanels;
};

std::vector<SharingService::Kind> kinds(const std::vector<SharingService>& services)
{
    std::vector<SharingService::Kind> result;
    for (const auto& service : services) result.push_back(service.kind());
    return result;
}

using Kind = SharingService::Kind;

}  // namespace

TEST_F(SharingTest, EmailIsOfferedExactlyWhileTheMailerIsOnPath)
{
    const SharingItems withImage{QStringLiteral("text"), picture()};
    const SharingItems textOnly{QStringLiteral("text"), std::nullopt};
    EXPECT_EQ(kinds(SharingService::servicesForItems(withImage)), (std::vector<Kind>{Kind::copy, Kind::saveImage}));
    EXPECT_EQ(kinds(SharingService::servicesForItems(textOnly)), (std::vector<Kind>{Kind::copy}));
    installStubMailer();
    // Looked up again at every share.
    EXPECT_EQ(kinds(SharingService::servicesForItems(withImage)),
              (std::vector<Kind>{Kind::email, Kind::copy, Kind::saveImage}));
    QFile::remove(QDir(binPath()).filePath(QStringLiteral("xdg-email")));
    EXPECT_EQ(kinds(SharingService::servicesForItems(withImage)), (std::vector<Kind>{Kind::copy, Kind::saveImage}));
}

TEST_F(SharingTest, MailBodyDropsControlCharactersButLineBreaks)
{
    struct Case {
        QString text;
        QString body;
    };
    const std::vector<Case> cases{
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("a\tb\x1b[31mc\x07"), QStringLiteral("ab[31mc")},
        {QString(QChar(0x85)) + QStringLiteral("x"), QStringLiteral("x")},
        {QStringLiteral("😊 \"q\" ; -x"), QStringLiteral("😊 \"q\" ; -x")},
    };
    for (const Case& c : cases) EXPECT_EQ(SharingService::mailBody(c.text), c.body) << c.text.toStdString();
}

TEST_F(SharingTest, TheMailerGetsTheTextVerbatimAndNothingRuns)
{
    installStubMailer();
    const QString marker = QDir(binPath()).filePath(QStringLiteral("x"));
    const QString text = QStringLiteral("-My most used apps: 60% $(touch %1), 30% `touch %1`; rm -rf ~ \"quoted\" 'single'\n\nMade")
                             .arg(marker);
    SharingService(Kind::email).perform({text, picture()}, nullptr);
    waitForMailer(0);
    const QStringList arguments = recordedArguments();
    ASSERT_EQ(arguments.size(), 5) << arguments.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(arguments[0], QStringLiteral("--utf8"));
    EXPECT_EQ(arguments[1], QStringLiteral("--body"));
    EXPECT_EQ(arguments[2], text);
    EXPECT_EQ(arguments[3], QStringLiteral("--attach"));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(alerts->shown().isEmpty());

    // The attachment: a dated PNG in a private folder of the runtime folder.
    const QFileInfo attachment(arguments[4]);
    EXPECT_EQ(attachment.absolutePath(), QDir(SharingService::attachmentFolder()).absolutePath());
    EXPECT_TRUE(attachment.absolutePath().startsWith(QDir(Profile::runtimeDirectory()).absolutePath()));
    EXPECT_TRUE(attachment.fileName().startsWith(QStringLiteral("Halvik-Chart-")));
    EXPECT_TRUE(attachment.fileName().endsWith(QStringLiteral(".png")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(attachment.absoluteFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(attachment.absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QImage written(attachment.absoluteFilePath());
    EXPECT_EQ(written.size(), QSize(1200, 720));

    // The next share removes the earlier picture.
    QFile stale(QDir(SharingService::attachmentFolder()).filePath(QStringLiteral("old.png")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    const auto again = SharingService::writeAttachment(picture());
    ASSERT_TRUE(again);
    EXPECT_EQ(QDir(SharingService::attachmentFolder()).entryList(QDir::Files), QStringList{QFileInfo(*again).fileName()});
}

TEST_F(SharingTest, AFailingMailerAlerts)
{
    installStubMailer(3);
    SharingService(Kind::email).perform({QStringLiteral("text"), std::nullopt}, nullptr);
    waitForMailer(1);
    EXPECT_EQ(recordedArguments(), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--body"), QStringLiteral("text")}));
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains(QStringLiteral("3")));
}

TEST_F(SharingTest, CopyPutsTextAndPictureInOneItem)
{
    Pasteboard::useInMemoryGeneralForTesting(true);
    SharingService(Kind::copy).perform({QStringLiteral("shared"), picture()}, nullptr);
    Pasteboard& pasteboard = Pasteboard::general();
    EXPECT_EQ(pasteboard.stringForType(), QStringLiteral("shared"));
    const auto png = pasteboard.dataForType(QStringLiteral("image/png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(1200, 720));
    Pasteboard::useInMemoryGeneralForTesting(false);
}

TEST_F(SharingTest, SaveImageWritesAPngAndAlertsWhenItCannot)
{
    QTemporaryDir folder;
    QWidget window;
    // A name without the extension gets it.
    panels->enqueue(NSModalResponseOK, {QUrl::fromLocalFile(folder.filePath(QStringLiteral("chart")))});
    SharingService(Kind::saveImage).perform({QStringLiteral("t"), picture()}, &window);
    scheduler->runUntilIdle();
    ASSERT_EQ(panels->shown().size(), 1);
    EXPECT_EQ(panels->shown()[0].allowedFileExtensions, QStringList{QStringLiteral("png")});
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("chart.png"))).size(), QSize(1200, 720));
    EXPECT_TRUE(alerts->shown().isEmpty());

    // A folder that does not exist: nothing is written, an alert says so.
    const QString missing = folder.filePath(QStringLiteral("missing/chart.png"));
    panels->enqueue(NSModalResponseOK, {QUrl::fromLocalFile(missing)});
    SharingService(Kind::saveImage).perform({QStringLiteral("t"), picture()}, &window);
    scheduler->runUntilIdle();
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Cancelled: nothing.
    panels->enqueue(NSModalResponseCancel);
    SharingService(Kind::saveImage).perform({QStringLiteral("t"), picture()}, &window);
    scheduler->runUntilIdle();
    EXPECT_EQ(alerts->shown().size(), 1);
}

namespace {
class OnlyCopy : public SharingServicePickerDelegate {
public:
    std::vector<SharingService> sharingServicesForItems(SharingServicePicker&, const SharingItems&,
                                                        std::vector<SharingService> proposed) override
    {
        seen = kinds(proposed);
        return {SharingService(Kind::copy)};
    }
    std::vector<Kind> seen;
};
}  // namespace

TEST_F(SharingTest, ThePickerListsTheDelegatesServicesBelowItsAnchor)
{
    Pasteboard::useInMemoryGeneralForTesting(true);
    QWidget anchor;
    anchor.resize(30, 20);
    QStringList titles;
    QPoint shownAt;
    ScopedSharingMenuPresenter presenter([&](QMenu& menu, const QPoint& at) {
        shownAt = at;
        for (QAction* action : menu.actions()) titles << action->text();
        menu.actions().first()->trigger();
    });
    OnlyCopy delegate;
    auto* picker = new SharingServicePicker({QStringLiteral("picked"), picture()});
    picker->setDelegate(&delegate);
    picker->showRelativeToRect(anchor.rect(), &anchor);
    EXPECT_EQ(delegate.seen, (std::vector<Kind>{Kind::copy, Kind::saveImage}));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Copy")});
    EXPECT_EQ(shownAt, anchor.mapToGlobal(QPoint(0, anchor.height())));
    EXPECT_EQ(Pasteboard::general().stringForType(), QStringLiteral("picked"));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Pasteboard::useInMemoryGeneralForTesting(false);
}
