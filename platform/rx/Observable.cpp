#include "rx/Observable.h"

#include "foundation/Log.h"

#include <QString>

namespace rx::detail {

void reportUnhandledError(const Error& error)
{
    QString what = QStringLiteral("unknown error");
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
    }
    Log::write(Log::Level::error, QStringLiteral("info.kestrova.Halvik.rx"), QStringLiteral("Observable"),
               QStringLiteral("unhandled error in a subscription: %1").arg(what));
}

}  // namespace rx::detail
