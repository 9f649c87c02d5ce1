#include "HalvikUI/SupportRequests.h"

#include "foundation/Log.h"
#include "foundation/Profile.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

Log::Logger logger() { return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("SupportRequests")); }

struct Shared {
    std::mutex mutex;
    std::unique_ptr<SupportRequests> instance;
};

Shared& shared()
{
    static Shared value;
    return value;
}

// A file name that stays inside the request's folder.
QString safeFileName(const QString& name, int index)
{
    QString file = QFileInfo(name).fileName();
    file.remove(QChar(0));
    if (file.isEmpty() || file == QStringLiteral(".") || file == QStringLiteral("..") ||
        file == QStringLiteral("Request.txt"))
        file = QStringLiteral("Attachment%1.txt").arg(index + 1);
    return file.left(128);
}

QString safeThreadId(const QString& threadId)
{
    QString result;
    for (const QChar c : threadId) {
        if (result.size() >= 64) break;
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
            c == u'_' || c == u'-')
            result.append(c);
    }
    return result;
}

bool writePrivateFile(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(contents) != contents.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

SupportRequests& SupportRequests::sharedInstance()
{
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.instance) s.instance = std::make_unique<SupportRequests>();
    return *s.instance;
}

void SupportRequests::resetForTesting()
{
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    s.instance.reset();
}

SupportRequests::SupportRequests()
    : m_launcher([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }),
      m_locator([] { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); })
{
}

void SupportRequests::setLauncher(Launcher launcher)
{
    std::lock_guard lock(m_mutex);
    m_launcher = std::move(launcher);
}

void SupportRequests::setMailHandlerLocator(MailHandlerLocator locator)
{
    std::lock_guard lock(m_mutex);
    m_locator = std::move(locator);
}

SupportRequests::Result SupportRequests::createRequest(const QString& body, const std::optional<QString>& customSubject,
                                                       const std::vector<SupportRequestAttachment>& extraAttachments,
                                                       const std::optional<QString>& threadId)
{
    Launcher launcher;
    MailHandlerLocator locator;
    {
        std::lock_guard lock(m_mutex);
        launcher = m_launcher;
        locator = m_locator;
    }
    Result result;

    QString subject = customSubject && !customSubject->trimmed().isEmpty() ? *customSubject : defaultSubject;
    subject.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (threadId) {
        const QString id = safeThreadId(*threadId);
        if (!id.isEmpty()) subject += QStringLiteral(" [%1]").arg(id);
    }
    QString recipient = UserDefaults::standard().stringForKey(recipientKey).value_or(defaultRecipient).trimmed();
    // One plain address, never something the mail program reads as an option.
    if (recipient.isEmpty() || recipient.startsWith(QLatin1Char('-')) || recipient.contains(QLatin1Char(' ')) ||
        !recipient.contains(QLatin1Char('@')))
        recipient = defaultRecipient;

    // A private folder of its own (mkdtemp: mode 0700).
    const QString base = Profile::runtimeDirectory() + QStringLiteral("/SupportRequests");
    QDir().mkpath(base);
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QTemporaryDir folder(base + QStringLiteral("/request-XXXXXX"));
    if (!folder.isValid()) {
        result.error = QStringLiteral("could not create a folder for the request: %1").arg(folder.errorString());
        logger().error(*result.error);
        std::lock_guard lock(m_mutex);
        m_created.push_back(result);
        return result;
    }
    folder.setAutoRemove(false);
    result.folder = folder.path();

    QStringList usedNames;
    for (size_t i = 0; i < extraAttachments.size(); ++i) {
        QString name = safeFileName(extraAttachments[i].fileName, int(i));
        if (usedNames.contains(name)) name = QStringLiteral("%1-%2").arg(int(i) + 1).arg(name);
        usedNames << name;
        const QString path = result.folder + QLatin1Char('/') + name;
        if (!writePrivateFile(path, extraAttachments[i].contents)) {
            logger().error(QStringLiteral("could not save the attachment %1").arg(name));
            continue;
        }
        result.attachmentPaths << path;
    }

    const QString handler = locator ? locator() : QString();
    if (!handler.isEmpty() && launcher) {
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                              body};
        for (const QString& path : result.attachmentPaths) arguments << QStringLiteral("--attach") << path;
        arguments << recipient;
        result.composedEmail = launcher(handler, arguments);
        if (!result.composedEmail) logger().error(QStringLiteral("the mail program could not be started"));
    }
    if (!result.composedEmail) {
        QString text = QStringLiteral("To: %1\nSubject: %2\n\n%3\n").arg(recipient, subject, body);
        if (!result.attachmentPaths.isEmpty())
            text += QStringLiteral("\nAttachments:\n") + result.attachmentPaths.join(QLatin1Char('\n')) + QLatin1Char('\n');
        const QString path = result.folder + QStringLiteral("/Request.txt");
        if (writePrivateFile(path, text.toUtf8())) {
            result.savedRequestPath = path;
            logger().notice(QStringLiteral("no mail program could be started; the support request was saved to %1").arg(path));
        } else {
            result.error = QStringLiteral("could not save the support request");
            logger().error(*result.error);
        }
    }
    std::lock_guard lock(m_mutex);
    m_created.push_back(result);
    return result;
}

std::vector<SupportRequests::Result> SupportRequests::createdRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_created;
}
