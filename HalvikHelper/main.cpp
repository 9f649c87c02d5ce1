#include "foundation/Profile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("HalvikHelper"));
    std::printf("HalvikHelper: profile data in %s\n", qPrintable(Profile::dataDirectory()));
    return 0;
}
