#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Halvik"));
    std::printf("Halvik: nothing to show yet\n");
    return 0;
}
