// The main of every test executable: an offscreen application with fixed names, per-user folders
// in the test locations, and no proxy from the environment.
#include "platform/AppearanceHelpers.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        unsetenv(name);
    // Every test process gets a home of its own: ctest runs them side by side, and per-user
    // files of one must not be seen by another.
    char home[] = "/tmp/kestrona-test-XXXXXX";
    const bool ownHome = mkdtemp(home) != nullptr;
    if (ownHome) {
        setenv("HOME", home, 1);
        const std::string runtime = std::string(home) + "/runtime";
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            unsetenv(name);
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUVO"));
    QCoreApplication::setApplicationName(QStringLiteral("KestronaTests"));
    InitApplicationFont();
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (ownHome)
        QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return rc;
}
