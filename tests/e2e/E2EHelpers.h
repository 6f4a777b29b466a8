#pragma once

// What the end-to-end tests share: the version block of the terminal and the user's answers to
// the modal windows after the login.

#include "clientlib/messageboard/qvoMessageBoardFm.h"
#include "platform/VersionInfo.h"
#include "terminal/common/USessions.h"
#include "terminal/startup/UClientDataModule.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeNoticeService.h"
#include "tests/fakes/FakePathLoaderService.h"
#include "tests/fakes/FakeReferenceData.h"
#include "tests/fakes/FakeUpdateService.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

inline TVersionBlock KestronaBlock()
{
    TVersionBlock b;
    b.Translations = {0x04E30419u};
    b.Strings.insert(QStringLiteral("StringFileInfo\\041904E3\\InternalName"), QStringLiteral("Kestrona"));
    b.Strings.insert(QStringLiteral("StringFileInfo\\041904E3\\FileVersion"), QStringLiteral("1.83.0.0"));
    b.FileVersionMS = (1u << 16) | 83u;
    return b;
}

// Reads the notices and takes the first session when one of their windows is the modal one;
// false for any other window.
inline bool PassNoticesAndSessions(QWidget* modal, QStringList& seen)
{
    if (auto* notices = qobject_cast<TfmMessageBoard*>(modal)) {
        seen << QStringLiteral("notices");
        notices->accept();
        return true;
    }
    if (auto* sessions = qobject_cast<TFSessions*>(modal)) {
        seen << QStringLiteral("sessions");
        sessions->btnInputClick();
        return true;
    }
    return false;
}

// Every service the start-up chain and the main window call, on one fake exchange.
inline void MountE2EServices(TFakeExchange& fake, const std::shared_ptr<TFakeExchangeData>& data,
                             const TFakeLoginOptions& login = {})
{
    TFakeExchangeData::Mount(fake, data);
    MountFakeLoginService(fake, login);
    MountFakePathLoaderService(fake);
    MountFakeNoticeService(fake);
    MountFakeUpdateService(fake);
    MountFakeReferenceLists(fake);
    MountFakeDemands(fake);
}

// The terminal's files in the folder: its <exe>.ini pointing the path loader at the fake, and an
// updater copy (not needed: the version is current). Empty paths when the ini cannot be written.
inline TStartupPaths WriteE2ETerminalFiles(const QTemporaryDir& dir, const TFakeExchange& fake)
{
    TStartupPaths paths;
    paths.ExecutablePath = dir.filePath(QStringLiteral("Kestrona"));
    paths.ExeIniFileName = paths.ExecutablePath + QStringLiteral(".ini");
    QFile ini(paths.ExeIniFileName);
    if (!ini.open(QIODevice::WriteOnly))
        return {};
    ini.write("[PathLoader]\nAllowSetProxy=0\nPathLoaderURLType=2\nPathLoaderURL=" +
              (fake.BaseUrl() + QStringLiteral("/scripts/PathLoaderSrv.dll")).toUtf8() + "\n");
    QFile::copy(QStringLiteral("/bin/true"), dir.filePath(QStringLiteral("_Nuvolift")));
    return paths;
}
