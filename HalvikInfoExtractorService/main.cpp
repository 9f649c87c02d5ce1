#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("HalvikInfoExtractorService"));
    std::fprintf(stderr, "HalvikInfoExtractorService: no client connection; exiting\n");
    return 0;
}
