#pragma once

#include <QString>

// The updater's texts, filled once at start in one language.
extern QString sExit;
extern QString sSoftwareUpdate;
extern QString sCurrentVersion;
extern QString sAvailableVersion;
extern QString sUpdate;
extern QString sAbort;
extern QString sNoRights;
extern QString sDownloading;
extern QString sDownloadStarted;
extern QString sInstallInterrupted;
extern QString sDownloadCompleted;
extern QString sInstallStarted;
extern QString sInstalling;
extern QString sInstallCompleted;
extern QString sDownloadFailed;
extern QString sInstallFailed;
extern QString sDownloadFailedLog;
extern QString sNotInstalled;
// Reasons of a refused update, written to the log only.
extern QString sNoSignature;
extern QString sNoSigners;
extern QString sBadSignature;
extern QString sUnknownSigner;
extern QString sSignerNotForSigning;
extern QString sInstallerNotStarted;  // %1: the system's reason
extern QString sInstallerCrashed;
extern QString sInstallerExitCode;    // %1: the exit code

// Russian texts for the language argument "ru" exactly (letter case included), English for
// anything else.
void LoadConstants(const QString& language);

// Whether the language argument as it stands on the command line (one pair of surrounding
// double quotes allowed) selects the Russian texts.
bool IsRussianLanguageArgument(const QString& argument);
