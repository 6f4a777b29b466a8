// The main of every test executable: an offscreen application with fixed names, per-user folders
// in the test locations, and no proxy from the environment.
#include "platform/AppearanceHelpers.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        unsetenv(name);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUVO"));
    QCoreApplication::setApplicationName(QStringLiteral("KestronaTests"));
    InitApplicationFont();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
