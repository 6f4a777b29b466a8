/*
 * Holds the updater's texts as global strings and picks their language. The strings start out
 * null, and one call to LoadConstants gives each of them its Russian or English value, so that
 * call has to come before the first read. A later call replaces the whole set, but text already
 * copied elsewhere keeps its old language. No lock guards the strings, so loading must not overlap
 * with a read on another thread. IsRussianLanguageArgument answers the same language question for
 * a raw command-line argument without touching the strings.
 */
#include "updater/unConstants.h"

QString sExit;
QString sSoftwareUpdate;
QString sCurrentVersion;
QString sAvailableVersion;
QString sUpdate;
QString sAbort;
QString sNoRights;
QString sDownloading;
QString sDownloadStarted;
QString sInstallInterrupted;
QString sDownloadCompleted;
QString sInstallStarted;
QString sInstalling;
QString sInstallCompleted;
QString sDownloadFailed;
QString sInstallFailed;
QString sDownloadFailedLog;
QString sNotInstalled;
QString sNoSignature;
QString sNoSigners;
QString sBadSignature;
QString sUnknownSigner;
QString sSignerNotForSigning;
QString sInstallerNotStarted;
QString sInstallerCrashed;
QString sInstallerExitCode;

// The comparison is exact and strips no quotes: ru selects Russian, while "ru" with its double
// quotes still on falls to English, although IsRussianLanguageArgument accepts both. A caller
// holding the raw argument has to remove the quotes first, or the two answers differ. Both
// branches assign the same set of strings; a text added to only one would stay null, or keep its
// earlier value, in the other language.
void LoadConstants(const QString& language)
{
    if (language == QLatin1String("ru")) {
        sExit = QStringLiteral("Выход");
        // The space at the end belongs to the text in both languages, so whatever is appended
        // needs no separator of its own.
        sSoftwareUpdate = QStringLiteral("Обновление ПМ ");
        sCurrentVersion = QStringLiteral("Текущая вверсия ПО:");
        sAvailableVersion = QStringLiteral("Актуальная версия ПО:");
        sUpdate = QStringLiteral("Обновить");
        sAbort = QStringLiteral("Прервать");
        sNoRights = QStringLiteral("Извините, у Вас недостаточно прав для установки обновления. Обратитесь к "
                                   "системному администратору");
        sDownloading = QStringLiteral("Идёт получение обновления...");
        sDownloadStarted = QStringLiteral("Начато получение обновления");
        sInstallInterrupted = QStringLiteral("Установка обновления прервана...");
        sDownloadCompleted = QStringLiteral("Получение обновления завершено");
        sInstallStarted = QStringLiteral("Начата установка обновления");
        sInstalling = QStringLiteral("Идёт установка обновления...");
        sInstallCompleted = QStringLiteral("Установка обновления завершена");
        sDownloadFailed = QStringLiteral("При получении обновления возникла ошибка");
        sInstallFailed = QStringLiteral("Ошибка установки обновления");
        sDownloadFailedLog = QStringLiteral("Ошибка при получении обновления");
        sNotInstalled = QStringLiteral("Обновление не установлено");
        sNoSignature = QStringLiteral("Обновление отклонено: нет подписи");
        sNoSigners = QStringLiteral("Обновление отклонено: нет файла доверенных подписей");
        sBadSignature = QStringLiteral("Обновление отклонено: подпись неверна");
        sUnknownSigner = QStringLiteral("Обновление отклонено: подпись неизвестного лица");
        sSignerNotForSigning = QStringLiteral("Обновление отклонено: сертификат не предназначен для подписи программ");
        // QString::arg replaces %1, so the marker has to survive in both languages; without it the
        // reason would be missing from the message.
        sInstallerNotStarted = QStringLiteral("Программа установки не запущена: %1");
        sInstallerCrashed = QStringLiteral("Программа установки завершилась аварийно");
        sInstallerExitCode = QStringLiteral("Программа установки завершилась с кодом %1");
    } else {
        // An empty argument, RU and ru_RU all end up here as well.
        sExit = QStringLiteral("Exit");
        sSoftwareUpdate = QStringLiteral("Software update ");
        sCurrentVersion = QStringLiteral("You current version:");
        sAvailableVersion = QStringLiteral("Available version:");
        sUpdate = QStringLiteral("Update");
        sAbort = QStringLiteral("Abort");
        sNoRights = QStringLiteral("You don't have sufficient privileges to install the update. Zizuzav your "
                                   "system administrator");
        sDownloading = QStringLiteral("Downloading update...");
        sDownloadStarted = QStringLiteral("Downloading update started");
        sInstallInterrupted = QStringLiteral("Update installation interrupted...");
        sDownloadCompleted = QStringLiteral("Update download completed");
        sInstallStarted = QStringLiteral("Update installation started");
        sInstalling = QStringLiteral("Update installation in progress...");
        sInstallCompleted = QStringLiteral("Update installation completed");
        sDownloadFailed = QStringLiteral("Update downloading error");
        sInstallFailed = QStringLiteral("Update installation error");
        sDownloadFailedLog = QStringLiteral("Downloading update error");
        sNotInstalled = QStringLiteral("Update not installed");
        sNoSignature = QStringLiteral("Update refused: no signature");
        sNoSigners = QStringLiteral("Update refused: no trusted signers file");
        sBadSignature = QStringLiteral("Update refused: bad signature");
        sUnknownSigner = QStringLiteral("Update refused: unknown signer");
        sSignerNotForSigning = QStringLiteral("Update refused: the signer's certificate is not for code signing");
        sInstallerNotStarted = QStringLiteral("The installer did not start: %1");
        sInstallerCrashed = QStringLiteral("The installer crashed");
        // With exit code 3 filled in, this reads "The installer ended with code 3".
        sInstallerExitCode = QStringLiteral("The installer ended with code %1");
    }
}

bool IsRussianLanguageArgument(const QString& argument)
{
    // A lone quote character both starts and ends with a quote; the length test keeps it from
    // counting as a pair.
    const bool quoted = argument.size() >= 2 && argument.startsWith(QLatin1Char('"')) && argument.endsWith(QLatin1Char('"'));
    // For "ru" in quotes the size is 4, so mid(1, 2) leaves ru and the result is true. Just one
    // pair is removed: doubled quotes leave a quoted ru, which does not match.
    return (quoted ? argument.mid(1, argument.size() - 2) : argument) == QLatin1String("ru");
}
