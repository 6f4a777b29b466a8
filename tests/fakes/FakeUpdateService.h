#pragma once

#include "tests/fakes/FakeExchange.h"

#include <QString>
#include <optional>

// The update service on the fake exchange: CheckVersionNew and GetDownloadLinkNew.
struct TFakeUpdateServiceOptions {
    // CheckVersionNew's iErrCode and strErrMsg: 0 current (the default), 1 an error with its text,
    // 2 outdated with the available version, anything else as given.
    qint32 CheckCode = 0;
    QString CheckText;
    // GetDownloadLinkNew: iErrCode 0 with the address, anything else a refusal with LinkText.
    qint32 LinkCode = 0;
    QString LinkText;
    QString DownloadAddress = QStringLiteral("http://127.0.0.1/download/KestronaSetup.exe");
    // Replaces GetDownloadLinkNew's answer (a fault, an HTTP status, a reset).
    std::optional<TFakeReply> LinkFailure;
};

// Options for the usual answers.
TFakeUpdateServiceOptions FakeUpdateCurrent();
TFakeUpdateServiceOptions FakeUpdateError(const QString& text);              // code 1
TFakeUpdateServiceOptions FakeUpdateOutdated(const QString& availableVersion);  // code 2

// Mounts (or replaces) the two operations with these answers.
void MountFakeUpdateService(TFakeExchange& fake, const TFakeUpdateServiceOptions& options = {});
