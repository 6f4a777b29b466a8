#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/SpecialFolders.h"
#include "terminal/UModule.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUVO"));
    int rc = 0;
    const bool ok = Guard([&] {
        InternalName = GetInternalName();
        VersionText = GetFileVersionText();
        ExeFileName = GetExecutableFileName();
        QCoreApplication::setApplicationName(InternalName);
        SetApplicationTitle(InternalName);
    });
    if (!ok)
        rc = 1;
    return rc;
}
