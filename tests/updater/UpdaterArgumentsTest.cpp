// The command line, the texts of both languages and the log line.
#include "platform/Exceptions.h"
#include "updater/unConstants.h"
#include "updater/unMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Builds the ten values in the order the updater expects them; host, port, user and folder land at
// indexes 3, 4, 5 and 7. Index 6 holds a lone blank, which gives the tests a value that must not
// turn up as the password.
QStringList Arguments(const QString& host, const QString& port, const QString& user, const QString& dir)
{
    return {QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0"), QStringLiteral("1.84.0.0"), host, port, user,
            QStringLiteral(" "), dir, QStringLiteral("http://updates.exchange.invalid/Kestrona-setup"),
            QStringLiteral("ru")};
}

} // namespace

TEST(UpdaterArguments, ReadsWhatTheTerminalWrites)
{
    // Args and Password are the two inputs of ReadUpdaterParameters; the other fields are what
    // must come out for them.
    struct TCase {
        QStringList Args;
        QString Password;
        QString Host;
        qint32 Port;
        QString User;
        QString Dir;
    };
    // In the first row the user is a lone blank and must be read as an empty string, while the
    // port text "3128" must become the number 3128.
    const TCase cases[] = {
        {Arguments("proxy.local", "3128", " ", "/opt/Kestrona/"), "", "proxy.local", 3128, "", "/opt/Kestrona/"},
        {Arguments(" ", "0", " ", "/opt/Kestrona/"), "", "", 0, "", "/opt/Kestrona/"},
        // A blank port is 0 too; the password comes from the environment, never argument 7.
        {Arguments("10.0.0.1", " ", "ivanov", "/opt/Kestrona/"), "se cret", "10.0.0.1", 0, "ivanov",
         "/opt/Kestrona/"},
        // Quotes around a value are dropped; a folder without its trailing "/" gets one.
        {Arguments("\"proxy.local\"", "\"8080\"", "\" \"", "\"/opt/Kestrona\""), "", "proxy.local", 8080, "",
         "/opt/Kestrona/"},
    };
    for (const TCase& c : cases) {
        // The joined arguments name the failing row, as the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.Args.join(QLatin1Char('|')).toStdString());
        const TUpdaterParameters p = ReadUpdaterParameters(c.Args, c.Password);
        EXPECT_EQ(p.ModuleName, "Kestrona");
        EXPECT_EQ(p.CurVersion, "1.83.0.0");
        EXPECT_EQ(p.ActVersion, "1.84.0.0");
        EXPECT_EQ(p.ProxyServer, c.Host);
        EXPECT_EQ(p.ProxyPort, c.Port);
        EXPECT_EQ(p.ProxyUser, c.User);
        // "se cret" must come through with its inner blank kept. The other rows pass no password
        // and expect none, although argument 6 is a blank there.
        EXPECT_EQ(p.ProxyPass, c.Password);
        EXPECT_EQ(p.InitialDir, c.Dir);
        EXPECT_EQ(p.DownloadURL, "http://updates.exchange.invalid/Kestrona-setup");
        EXPECT_EQ(p.Language, "ru");
    }
}

TEST(UpdaterArguments, PortThatIsNoNumberFailsAndCountMustBeTen)
{
    // A try block instead of EXPECT_THROW, because the text of the error is checked too: it has to
    // quote the bad port as it was given.
    try {
        ReadUpdaterParameters(Arguments("proxy.local", "31x8", " ", "/opt/K/"), QString());
        FAIL() << "no failure";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'31x8' is not a valid integer value");
    }
    // The port is a valid "0" here and the dropped value is the language at the end, so the count
    // of nine is what has to raise the error.
    QStringList nine = Arguments(" ", "0", " ", "/opt/K/");
    nine.removeLast();
    EXPECT_THROW(ReadUpdaterParameters(nine, QString()), EConvertError);
}

#ifdef NUVOLIFT_EXECUTABLE
// Nine or eleven arguments (a blank inside a bare value makes eleven): the program ends at once,
// with no window and no message. With the offscreen platform off it would fail to show anything.
TEST(UpdaterArguments, WrongArgumentCountEndsAtOnce)
{
    QStringList ten = Arguments(" ", "0", " ", "/nonexistent/K/");
    QStringList nine = ten.mid(0, 9);
    QStringList eleven = ten;
    // The extra value goes in after the user and pushes the later ones back by one, as a split
    // value would; the program has to stop at the count, before it uses any of them.
    eleven.insert(6, QStringLiteral("two"));
    for (const QStringList& args : {nine, eleven, QStringList()}) {
        SCOPED_TRACE(args.size());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt cannot start a GUI application on a platform plugin that does not exist: it prints an
        // error and aborts. A normal exit with empty output therefore shows that the count is
        // checked before the application object is made.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nonexistent-platform"));
        p.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        p.start(QStringLiteral(NUVOLIFT_EXECUTABLE), args);
        // Also false when the program could not be started. The limit of 10 seconds is there for a
        // hang; the stricter 5 seconds below is the real demand.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
        EXPECT_EQ(p.readAllStandardError(), QByteArray());
    }
}
#endif

TEST(UpdaterTexts, RussianOnlyForRuExactly)
{
    // Value points at the global string instead of holding a copy, since LoadConstants changes
    // these strings and the table is made once, before the first call.
    struct TText {
        const QString* Value;
        const char* English;
        const char* Russian;
    };
    const TText texts[] = {
        {&sExit, "Exit", "Выход"},
        {&sSoftwareUpdate, "Software update ", "Обновление ПМ "},
        {&sCurrentVersion, "You current version:", "Текущая вверсия ПО:"},
        {&sAvailableVersion, "Available version:", "Актуальная версия ПО:"},
        {&sUpdate, "Update", "Обновить"},
        {&sAbort, "Abort", "Прервать"},
        {&sNoRights,
         "You don't have sufficient privileges to install the update. Zizuzav your system administrator",
         "Извините, у Вас недостаточно прав для установки обновления. Обратитесь к системному администратору"},
        {&sDownloading, "Downloading update...", "Идёт получение обновления..."},
        {&sDownloadStarted, "Downloading update started", "Начато получение обновления"},
        {&sInstallInterrupted, "Update installation interrupted...", "Установка обновления прервана..."},
        {&sDownloadCompleted, "Update download completed", "Получение обновления завершено"},
        {&sInstallStarted, "Update installation started", "Начата установка обновления"},
        {&sInstalling, "Update installation in progress...", "Идёт установка обновления..."},
        {&sInstallCompleted, "Update installation completed", "Установка обновления завершена"},
        {&sDownloadFailed, "Update downloading error", "При получении обновления возникла ошибка"},
        {&sInstallFailed, "Update installation error", "Ошибка установки обновления"},
        {&sDownloadFailedLog, "Downloading update error", "Ошибка при получении обновления"},
        {&sNotInstalled, "Update not installed", "Обновление не установлено"},
    };
    // The order matters because the strings are global: "RU" follows "ru", so a load that left the
    // texts alone for an unknown language would still show Russian and fail. The last entry leaves
    // English loaded.
    for (const char* language : {"ru", "RU", "en", "", "ru "}) {
        SCOPED_TRACE(language);
        LoadConstants(QString::fromUtf8(language));
        // QByteArray compares the characters, not the pointers, and is exact about case and
        // length: "RU" and "ru " both give false.
        const bool russian = QByteArray(language) == "ru";
        for (const TText& t : texts)
            EXPECT_EQ(*t.Value, QString::fromUtf8(russian ? t.Russian : t.English));
    }
}

TEST(UpdaterLog, LineIsRussianDateTimeThreeBlanksAndText)
{
    // Day, month, minutes and seconds are padded to two digits but the hour is not: 9:07:05 on 5
    // March gives "05.03.2024 9:07:05", and midnight gives "0:00:00".
    const struct {
        QDateTime When;
        const char* Line;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5)), "05.03.2024 9:07:05   Начата установка обновления"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "31.12.2024 23:59:59   Начата установка обновления"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)), "01.01.2025 0:00:00   Начата установка обновления"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateLogLine(c.When, QStringLiteral("Начата установка обновления")), QString::fromUtf8(c.Line));
}
