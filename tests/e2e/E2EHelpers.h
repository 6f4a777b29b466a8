#pragma once

// What the end-to-end tests share: the version block of the terminal and the user's answers to
// the modal windows after the login.

#include "clientlib/messageboard/qvoMessageBoardFm.h"
#include "platform/VersionInfo.h"
#include "terminal/common/USessions.h"

#include <QStringList>
#include <QWidget>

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
