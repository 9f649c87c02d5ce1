// GoogleTest entry shared by every test executable. Each test process gets
// its own profile root, so tests never see a real user's files and tests
// running side by side never see each other's.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef HALVIK_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Always a fresh root, even when the caller has one of its own.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/halvik-test-XXXXXX"));
    if (!home.isValid()) return 2;
    qputenv("HALVIK_HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
#ifdef HALVIK_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    return result;
}
