// Test helper: posts one distributed notification under the profile of its
// environment (HALVIK_HOME) and exits once the bus has routed it.
//   DistributedNotificationPoster <name> [key=value ...]
// Exit status: 0 posted, 2 bad arguments, 3 no session bus.
#include "foundation/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) return 2;
    QVariantMap payload;
    for (const QString& pair : arguments.mid(1)) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0) return 2;
        payload.insert(pair.left(equals), pair.mid(equals + 1));
    }
    payload.insert(QStringLiteral("pid"), static_cast<qlonglong>(QCoreApplication::applicationPid()));
    auto& center = DistributedNotificationCenter::defaultCenter();
    if (!center.isConnectedToBus()) return 3;
    center.post(arguments.first(), payload);
    return center.flush() ? 0 : 3;
}
