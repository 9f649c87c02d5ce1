// A second process for the user-defaults tests. Writes into a domain of the
// profile root it inherits (HALVIK_HOME):
//   foundation_defaults_writer <domain> set <key> <bool|int|double|string> <value>
//   foundation_defaults_writer <domain> many <prefix> <count>
// "many" writes <prefix>0 ... <prefix><count-1> one write at a time, each
// holding its index as an integer.
#include "foundation/UserDefaults.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const QString domain = QString::fromLocal8Bit(argv[1]);
    const QString command = QString::fromLocal8Bit(argv[2]);
    UserDefaults defaults(domain);
    if (command == QLatin1String("set") && argc == 6) {
        const QString key = QString::fromLocal8Bit(argv[3]);
        const QString type = QString::fromLocal8Bit(argv[4]);
        const QString value = QString::fromLocal8Bit(argv[5]);
        bool ok = false;
        if (type == QLatin1String("bool"))
            ok = defaults.setBool(value == QLatin1String("true"), key);
        else if (type == QLatin1String("int"))
            ok = defaults.setInteger(value.toLongLong(), key);
        else if (type == QLatin1String("double"))
            ok = defaults.setDouble(value.toDouble(), key);
        else if (type == QLatin1String("string"))
            ok = defaults.setString(value, key);
        return ok ? 0 : 1;
    }
    if (command == QLatin1String("many") && argc == 5) {
        const QString prefix = QString::fromLocal8Bit(argv[3]);
        const int count = QString::fromLocal8Bit(argv[4]).toInt();
        for (int i = 0; i < count; ++i)
            if (!defaults.setInteger(i, prefix + QString::number(i))) return 1;
        return 0;
    }
    std::fprintf(stderr, "bad arguments\n");
    return 2;
}
