#pragma once

// Support requests: an e-mail to the support address composed in the
// desktop's mail program (xdg-email, started with an argument list, never
// through a shell), with the attachments saved as files in a private folder
// of their own (readable by the user only) under the profile's runtime
// folder. Where no mail program can be started, the request is saved as a
// text file in that folder and its path is reported (logged and answered).
//
// Thread-safe.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A file that goes with a support request.
struct SupportRequestAttachment {
    QString fileName;  // a plain file name; path parts are dropped
    QByteArray contents;

    static SupportRequestAttachment plainText(const QString& text, const QString& fileName)
    {
        return SupportRequestAttachment{fileName, text.toUtf8()};
    }
};

class SupportRequests {
public:
    // Starts `program` with `arguments` (no shell); answers whether it
    // started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    // The mail program's path; empty when there is none.
    using MailHandlerLocator = std::function<QString()>;

    struct Result {
        bool composedEmail = false;      // the mail program was started
        QString folder;                  // where the attachments (and a saved request) are
        QStringList attachmentPaths;     // in the given order
        QString savedRequestPath;        // when no mail program could be started
        std::optional<QString> error;    // the request could not be made at all
    };

    // The support address: the standard defaults' "SupportRequests_recipient"
    // when set, else this.
    static inline const QString defaultRecipient = QStringLiteral("support@kestrova.info");
    static inline const QString recipientKey = QStringLiteral("SupportRequests_recipient");
    static inline const QString defaultSubject = QStringLiteral("Halvik Support Request");

    static SupportRequests& sharedInstance();
    static void resetForTesting();

    SupportRequests();

    void setLauncher(Launcher launcher);
    void setMailHandlerLocator(MailHandlerLocator locator);

    // createRequest(body:customSubject:extraAttachments:threadId:). The
    // thread id, when given, goes into the subject as "[<id>]" (letters,
    // digits, '.', '_' and '-' only; at most 64 of them).
    Result createRequest(const QString& body, const std::optional<QString>& customSubject,
                         const std::vector<SupportRequestAttachment>& extraAttachments,
                         const std::optional<QString>& threadId);

    // The requests made so far (tests, diagnostics).
    std::vector<Result> createdRequests() const;

private:
    mutable std::mutex m_mutex;
    Launcher m_launcher;
    MailHandlerLocator m_locator;
    std::vector<Result> m_created;
};
