#include "appkit/ErrorLogger.h"

#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <QFileInfo>

namespace ErrorLogger {

namespace {

Log::Logger log()
{
    return Log::Logger(QStringLiteral("info.kestrova.appkit"), QStringLiteral("ErrorLogger"));
}

void show(const PresentableError& error)
{
    Alert::alertWithError(error)->runModal();
}

}  // namespace

void presentErrorOnMainThread(const PresentableError& error, bool synchronous)
{
    log().error(QStringLiteral("presenting error %1 %2: %3").arg(error.domain).arg(error.code).arg(error.localizedDescription));
    if (Scheduler::shared().isMainThread()) {
        show(error);
        return;
    }
    if (synchronous)
        DispatchQueue::main().sync([error] { show(error); });
    else
        DispatchQueue::main().async([error] { show(error); });
}

PresentableError unanticipatedError(const QString& description, const QString& file, int line)
{
    PresentableError error;
    error.domain = QStringLiteral("info.kestrova.Halvik2.UnanticipatedError");
    error.code = line;
    error.localizedDescription = L("An unexpected error occurred.", "Error alert: Title of an alert for an error nobody anticipated.");
    const QString name = QFileInfo(file).fileName();
    error.localizedFailureReason = description;
    error.localizedRecoverySuggestion =
        Localization::localizedFormat("Source: %@, line %@.", "Error alert: Where an unexpected error came from (file name, line number).",
                                      name, QString::number(line));
    return error;
}

void presentUnanticipatedError(const QString& description, const QString& file, int line)
{
    presentErrorOnMainThread(unanticipatedError(description, file, line), false);
}

bool performOrPresentUnanticipatedError(const QString& file, int line, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        presentUnanticipatedError(QString::fromUtf8(error.what()), file, line);
    } catch (...) {
        presentUnanticipatedError(QStringLiteral("unknown exception"), file, line);
    }
    return false;
}

}  // namespace ErrorLogger
