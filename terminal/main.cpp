/*
 * Sets up the process, lets the start-up module decide whether the event loop runs, and returns
 * the loop's result, or 0 when start-up declined.
 */
#include "clientlib/soap/ServiceWorker.h"
#include "platform/AppearanceHelpers.h"
#include "platform/Localization.h"
#include "terminal/startup/UClientDataModule.h"

#include <QApplication>
#include <curl/curl.h>

#include <csignal>

int main(int argc, char** argv)
{
    // Otherwise a write to a connection closed by the other side could kill the process instead of
    // returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("QUVO"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrona"));
        InitApplicationFont();
        UseUserLocale();
        InstallRussianQtTexts(app);
        InstallTerminalParts();

        TClientDataModule ClientDataModule(CreateStartupComponents(), TStartupPaths::OfRunningProgram());
        if (ClientDataModule.DataModuleCreate())
            rc = app.exec();
        // Workers still waiting for an answer are told to stop before the application goes.
        AbortAndJoinAllWorkers();
    }
    // Outside the block, so the data module and the application are already destroyed.
    curl_global_cleanup();
    return rc;
}
