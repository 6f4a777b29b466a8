#include "platform/AppearanceHelpers.h"
#include "platform/ErrorGuard.h"
#include "platform/Localization.h"
#include "platform/MessageBoxes.h"
#include "updater/unConstants.h"
#include "updater/unMain.h"
#include "updater/unThreadDownload.h"

#include <QApplication>
#include <curl/curl.h>

#include <csignal>
#include <memory>

int main(int argc, char** argv)
{
    // Before anything else can start a child that would inherit it.
    const QString proxyPassword = TakeProxyPassword();
    // Anything but the ten arguments the terminal writes: end at once, showing nothing.
    if (argc - 1 != UpdaterArgumentCount)
        return 0;
    // Taken before Qt sees the command line: Qt would take an argument such as "-style" as its own.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("QUVO"));
        QCoreApplication::setApplicationName(QStringLiteral("Nuvolift"));
        InitApplicationFont();
        UseUserLocale();
        // The standard buttons speak the window's language.
        if (IsRussianLanguageArgument(arguments.last()))
            InstallRussianQtTexts(app);

        std::unique_ptr<TfmMain> form;
        const bool created = Guard([&] {
            form = std::make_unique<TfmMain>(arguments, proxyPassword);
            SetApplicationTitle(form->windowTitle());
            form->show();
        });
        rc = created ? app.exec() : 1;
        form.reset();
        // A download still running is told to stop and waited for before the application goes.
        TThreadDownload::StopAndWaitAll();
    }
    curl_global_cleanup();
    return rc;
}
