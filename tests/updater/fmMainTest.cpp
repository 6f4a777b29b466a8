// The updater's window driven through its buttons against a server of the test's own, with a
// recorder standing in for the installer and for the terminal.
#include "platform/SpecialFolders.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/updater/UpdaterFixtures.h"
#include "updater/unMain.h"
#include "updater/unThreadDownload.h"

#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Takes a picture of the window whenever a box comes up, then answers like the recorder.
class TScreenshotBoxes : public TRecordingMessageBoxes {
public:
    // Not owned. With no window or an empty Name, boxes are recorded without a picture.
    QWidget* Window = nullptr;
    QString Name;
    TMsgResult Show(const TMessageBoxRequest& request) override
    {
        // Taken before the base class records the box, hence the + 1: the first box is saved under
        // the name with "-box1".
        if (Window && !Name.isEmpty())
            SaveScreenshot(Window, Name + QStringLiteral("-box%1").arg(Boxes().size() + 1));
        return TRecordingMessageBoxes::Show(request);
    }
};

// "a\nb\n" splits into "a", "b" and an empty rest, which is dropped. Empty text, as from a file
// that cannot be read, gives no lines at all.
QStringList Lines(const QByteArray& text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A recorder's lines: its arguments, then "password=", "folder=" and "folder-mode=".
struct TRecord {
    QStringList Lines;
    // The "=" is part of the comparison, so "folder" does not find the "folder-mode=" line. A
    // missing key gives a null string.
    QString Value(const QString& key) const
    {
        for (const QString& l : Lines) {
            if (l.startsWith(key + QLatin1Char('=')))
                return l.mid(key.size() + 1);
        }
        return QString();
    }
    // The arguments have no key in front; they end where the "password=" line begins.
    QStringList Arguments() const
    {
        QStringList args;
        for (const QString& l : Lines) {
            if (l.startsWith(QLatin1String("password=")))
                break;
            args << l;
        }
        return args;
    }
};

// Sets up a complete update that would succeed: a signed installer on the server, its certificate
// in the installation folder and a terminal to start again. A test then changes the one thing it
// is about, shows the window and presses its buttons. What the started programs did is read back
// from the files they leave in RecordDir.
class fmMain : public testing::Test {
protected:
    QTemporaryDir Dir;
    // Apart from Dir, so that the recorders' files do not mix with the contents of the
    // installation folder.
    QTemporaryDir RecordDir;
    QString InstallDir;  // ends with "/"
    TInstallerServer Server;
    TScreenshotBoxes Boxes;
    TTestSigner Signer{QStringLiteral("Exchange updates")};
    QByteArray Installer;

    void SetUp() override
    {
        InstallDir = Dir.path() + QLatin1Char('/');
        // The recorder, padded so that the download takes several blocks.
        Installer = ReadAll(QStringLiteral(UPDATER_RECORD_RUN)) + QByteArray(200000, '\0');
        // ReadAll gives an empty array when the recorder cannot be read, which would leave exactly
        // 200000 bytes of padding.
        ASSERT_GT(Installer.size(), 200000);
        Server.SetInstaller(Installer);
        // Signed after the padding was added, since the signature has to cover the bytes that are
        // served.
        Server.SetSignature(Signer.Sign(Installer));
        // This file decides who is trusted: tests change or remove it to have the same installer
        // refused.
        ASSERT_TRUE(WriteAll(InstallDir + QStringLiteral("update-signers.pem"), Signer.CertificatePem()));
        // The terminal to start again, and an old updater left in the installation folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_RECORD_RUN), InstallDir + QStringLiteral("Kestrona")));
        // Tells the two outcomes apart: gone after a completed update, still there after a failed
        // one.
        ASSERT_TRUE(WriteAll(InstallDir + QStringLiteral("Nuvolift"), "old updater"));
        // A leftover of an earlier run would fail the check that nothing is put there.
        QFile::remove(DocumentsInstaller());
        // Child processes inherit this process's environment, so values from outside or from an
        // earlier test are cleared before the recorder's folder is set.
        qunsetenv(ProxyPasswordVariable);
        qunsetenv("RECORD_RUN_EXIT");
        qputenv("RECORD_RUN_DIR", QFile::encodeName(RecordDir.path()));
    }

    void TearDown() override
    {
        qunsetenv(ProxyPasswordVariable);
        qunsetenv("RECORD_RUN_EXIT");
        qunsetenv("RECORD_RUN_DIR");
        // Runs before the members are destroyed, so a worker left from an aborted download does
        // not outlive the server it is talking to.
        TThreadDownload::StopAndWaitAll();
    }

    // Where the installer went before it had a private folder of its own.
    static QString DocumentsInstaller() { return GetDocumentsFolder() + QStringLiteral("/Kestrona-setup"); }
    QString InstallerRecord() const { return RecordDir.path() + QStringLiteral("/Kestrona-setup.args"); }
    QString TerminalRecord() const { return RecordDir.path() + QStringLiteral("/Kestrona.args"); }
    // A record that does not exist reads as no lines, so its arguments are an empty list; a test
    // for "not started" has to check that the file is missing.
    static TRecord Record(const QString& path) { return {Lines(ReadAll(path))}; }
    QString LogPath() const { return InstallDir + QStringLiteral("update.log"); }

    // An empty dir stands for the fixture's own folder. The blank host, user and password and the
    // port 0 mean a download without a proxy.
    QStringList Args(const QString& language, const QString& dir = QString()) const
    {
        return {QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0"), QStringLiteral("1.84.0.0"),
                QStringLiteral(" "), QStringLiteral("0"), QStringLiteral(" "), QStringLiteral(" "),
                dir.isEmpty() ? InstallDir : dir, Server.Url(QStringLiteral("/dl/Kestrona-setup")), language};
    }

    std::unique_ptr<TfmMain> Show(const QString& language, const QString& dir = QString(),
                                  const QString& proxyPassword = QString())
    {
        auto form = std::make_unique<TfmMain>(Args(language, dir), proxyPassword);
        form->show();
        // Pictures follow the window shown last. The caller owns the form and ends its life.
        Boxes.Window = form.get();
        return form;
    }

    template <class T>
    static T* Control(TfmMain& form, const char* name)
    {
        T* control = form.findChild<T*>(QLatin1String(name));
        // An expectation and not an assertion, because an assertion cannot leave a function that
        // returns a value. A wrong name is reported here before the null pointer is used.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // The log's texts, each line checked for the date, the time and the three blanks.
    QStringList LogTexts() const
    {
        // "05.03.2024 9:07:05   text" matches and captures "text"; the hour may have one digit or
        // two.
        static const QRegularExpression line(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d   (.*)$"));
        QStringList texts;
        for (const QString& l : Lines(ReadAll(LogPath()))) {
            const QRegularExpressionMatch m = line.match(l);
            EXPECT_TRUE(m.hasMatch()) << l.toStdString();
            // A line that does not match adds a null string, so the number of texts still equals
            // the number of lines.
            texts << m.captured(1);
        }
        return texts;
    }

    // The whole update: the installer ran silently into the folder, the terminal started again.
    void ExpectInstalledAndRestarted(TfmMain& form)
    {
        // The window closing itself marks the end of a completed update. A failed assertion leaves
        // this helper but not the test that called it.
        ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 20000));
        ASSERT_EQ(Boxes.Boxes().size(), 1);
        EXPECT_EQ(Boxes.Boxes()[0].Text, "Update installation completed");
        EXPECT_EQ(Boxes.Boxes()[0].Caption, "Software update Kestrona");
        EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Information);
        const TRecord installer = Record(InstallerRecord());
        EXPECT_EQ(installer.Arguments(), QStringList({"/verysilent", "/dir=" + InstallDir}));
        // Some tests set the variable again before the update, so this shows that it is taken out
        // of the child's environment and is not just unset by chance.
        EXPECT_EQ(installer.Value("password"), "absent");
        // Run from a folder of its own that nobody else can enter, gone afterwards.
        EXPECT_EQ(installer.Value("folder-mode"), "700");
        // The folder's name goes on after the prefix, so the beginning is all that can be
        // compared.
        EXPECT_TRUE(installer.Value("folder").startsWith(GetApplicationDataFolder() + QStringLiteral("/Nuvolift-")))
            << installer.Value("folder").toStdString();
        EXPECT_FALSE(QFileInfo::exists(installer.Value("folder")));
        EXPECT_EQ(form.InstallerPath(), QString());
        EXPECT_FALSE(QFileInfo::exists(DocumentsInstaller()));
        EXPECT_FALSE(QFileInfo::exists(InstallDir + QStringLiteral("Nuvolift")));
        // A completed update removes its log; the log texts are therefore checked in the tests
        // where it fails or is still running.
        EXPECT_FALSE(QFileInfo::exists(LogPath()));
        // The terminal runs on its own once the window has closed, so its record may appear a
        // little later.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(TerminalRecord()); }, 10000));
        const TRecord terminal = Record(TerminalRecord());
        EXPECT_EQ(terminal.Arguments(), QStringList());
        EXPECT_EQ(terminal.Value("password"), "absent");
    }
};

} // namespace

// The two windows live in blocks of their own, so the English one is destroyed before the Russian
// one is made and the global texts change.
TEST_F(fmMain, EachLanguageShownAndDrivenToItsResult)
{
    {
        Boxes.Name = QStringLiteral("updater-fmMain-en");
        auto form = Show(QStringLiteral("en"));
        EXPECT_EQ(form->windowTitle(), "Software update Kestrona");
        EXPECT_EQ(Control<QLabel>(*form, "lblCurVersion")->text(), "You current version:");
        EXPECT_EQ(Control<QLabel>(*form, "lblCurVersionValue")->text(), "1.83.0.0");
        EXPECT_EQ(Control<QLabel>(*form, "lblActVersion")->text(), "Available version:");
        EXPECT_EQ(Control<QLabel>(*form, "lblActVersionValue")->text(), "1.84.0.0");
        EXPECT_EQ(Control<QPushButton>(*form, "btUpdate")->text(), "Update");
        EXPECT_EQ(Control<QPushButton>(*form, "btExit")->text(), "Exit");
        EXPECT_FALSE(Control<QProgressBar>(*form, "prbDownload")->isVisible());
        EXPECT_EQ(form->size(), QSize(422, 188));
        EXPECT_NE(SaveScreenshot(form.get(), QStringLiteral("updater-fmMain-en")), QString());
        Control<QPushButton>(*form, "btUpdate")->click();
        ExpectInstalledAndRestarted(*form);
    }
    {
        // In Russian an unknown signer refuses the installer.
        Boxes.Clear();
        Boxes.Name = QStringLiteral("updater-fmMain-ru");
        const TTestSigner stranger(QStringLiteral("Stranger"));
        // The signature itself is valid for these bytes; the signers file still lists the
        // fixture's signer, so the stranger is what gets refused.
        Server.SetSignature(stranger.Sign(Installer));
        auto form = Show(QStringLiteral("ru"));
        EXPECT_EQ(form->windowTitle(), "Обновление ПМ Kestrona");
        EXPECT_EQ(Control<QLabel>(*form, "lblCurVersion")->text(), "Текущая вверсия ПО:");
        EXPECT_EQ(Control<QLabel>(*form, "lblActVersion")->text(), "Актуальная версия ПО:");
        EXPECT_EQ(Control<QPushButton>(*form, "btUpdate")->text(), "Обновить");
        EXPECT_EQ(Control<QPushButton>(*form, "btExit")->text(), "Выход");
        EXPECT_NE(SaveScreenshot(form.get(), QStringLiteral("updater-fmMain-ru")), QString());
        Control<QPushButton>(*form, "btUpdate")->click();
        ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
        EXPECT_EQ(Boxes.Boxes()[0].Text, "Обновление не установлено");
        EXPECT_EQ(Boxes.Boxes()[0].Caption, "Обновление ПМ Kestrona");
        // The signature is judged after the start of the installation is logged, so a refusal
        // counts as a failed installation and not as a failed download.
        EXPECT_EQ(LogTexts(), QStringList({"Начато получение обновления", "Получение обновления завершено",
                                           "Начата установка обновления",
                                           "Обновление отклонено: подпись неизвестного лица",
                                           "Ошибка установки обновления"}));
        EXPECT_NE(SaveScreenshot(form.get(), QStringLiteral("updater-fmMain-ru-failed")), QString());
    }
}

TEST_F(fmMain, RefusedOrUnstartableInstallerIsNeverRunAndLeavesOnlyExit)
{
    // Bears the same common name as the trusted signer, to show that the name alone does not make
    // a signer known.
    const TTestSigner stranger(QStringLiteral("Exchange updates"));
    QByteArray tampered = Installer;
    // Turns the last zero of the padding into "x": the size stays the same and just the signature
    // can tell.
    tampered[tampered.size() - 1] = 'x';
    // 1800 bytes of text with a good signature: it passes the signature check and fails when it is
    // to be started.
    const QByteArray notAProgram = QByteArray("no program at all\n").repeated(100);
    // Listed in the signers file in its case, so the signer is known and the stated usage is the
    // one reason left to refuse it.
    const TTestSigner tlsServer(QStringLiteral("Exchange updates"), 1, {"critical,keyEncipherment", "serverAuth"});
    const struct {
        const char* Name;
        QByteArray Body;
        QByteArray Signature;
        QByteArray SignersFile;  // empty: none
        QString Reason;          // the log line before the Part's error, as it begins
    } cases[] = {
        {"unsigned", Installer, QByteArray(), Signer.CertificatePem(), "Update refused: no signature"},
        {"tampered", tampered, Signer.Sign(Installer), Signer.CertificatePem(), "Update refused: bad signature"},
        {"unknown signer", Installer, stranger.Sign(Installer), Signer.CertificatePem(),
         "Update refused: unknown signer"},
        {"missing signers file", Installer, Signer.Sign(Installer), QByteArray(),
         "Update refused: no trusted signers file"},
        {"listed signer not for code signing", Installer, tlsServer.Sign(Installer), tlsServer.CertificatePem(),
         "Update refused: the signer's certificate is not for code signing"},
        {"signed but not a program", notAProgram, Signer.Sign(notAProgram), Signer.CertificatePem(),
         "The installer did not start: "},
    };
    // The log is not removed between the cases, yet five lines are expected for each one: an
    // update has to begin its log afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Clear();
        Server.SetInstaller(c.Body);
        Server.SetSignature(c.Signature);
        const QString signers = InstallDir + QStringLiteral("update-signers.pem");
        // The case without a signers file relies on the case before it having written one, as
        // removing a missing file would return false.
        ASSERT_TRUE(!c.SignersFile.isEmpty() ? WriteAll(signers, c.SignersFile) : QFile::remove(signers));

        auto form = Show(QStringLiteral("en"));
        Control<QPushButton>(*form, "btUpdate")->click();
        ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
        ASSERT_EQ(Boxes.Boxes().size(), 1);
        EXPECT_EQ(Boxes.Boxes()[0].Text, "Update not installed");
        EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->StatusText(), "");
        EXPECT_EQ(Control<QPushButton>(*form, "btExit")->text(), "Exit");
        // Differs from a failed download, after which the update can be tried again in the same
        // window.
        EXPECT_FALSE(Control<QPushButton>(*form, "btUpdate")->isEnabled());
        // Not one of the cases may leave a record, so nothing is removed between them.
        EXPECT_FALSE(QFileInfo::exists(InstallerRecord()));
        EXPECT_EQ(form->InstallerPath(), QString());
        EXPECT_FALSE(QFileInfo::exists(TerminalRecord()));
        const QStringList log = LogTexts();
        // An assertion, because the lines after it read entries 3 and 4 by index.
        ASSERT_EQ(log.size(), 5);
        EXPECT_EQ(log.mid(0, 3), QStringList({"Downloading update started", "Update download completed",
                                              "Update installation started"}));
        // Compared by its beginning, as the reason for a failed start goes on with a text that is
        // not fixed here.
        EXPECT_TRUE(log[3].startsWith(c.Reason)) << log[3].toStdString();
        EXPECT_EQ(log[4], "Update installation error");
        // Exit is all that is left.
        Control<QPushButton>(*form, "btExit")->click();
        EXPECT_FALSE(form->isVisible());
    }
}

// A folder that does not exist stands for one that cannot be written to.
TEST_F(fmMain, NoWriteRightsShowsTheMessageAndEndsWithoutDownloading)
{
    const QString missing = Dir.path() + QStringLiteral("/not-there/");
    auto form = Show(QStringLiteral("en"), missing);
    Control<QPushButton>(*form, "btUpdate")->click();
    // No waiting here: the check, the box and the closing of the window have to happen within the
    // click.
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes()[0].Text,
              "You don't have sufficient privileges to install the update. Zizuzav your system administrator");
    EXPECT_EQ(Boxes.Boxes()[0].Caption, "Software update Kestrona");
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Information);
    EXPECT_FALSE(form->isVisible());
    // The rights are checked before any request is sent, and the check must not create the missing
    // folder either.
    EXPECT_TRUE(Server.Paths().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(fmMain, DownloadFailureReturnsToIdleAndUpdateCanBePressedAgain)
{
    Server.SetInstaller(QByteArray());  // 404
    // As main does first: the password is taken and gone from the environment.
    qputenv(ProxyPasswordVariable, "se cret");
    const QString password = TakeProxyPassword();
    EXPECT_FALSE(qEnvironmentVariableIsSet(ProxyPasswordVariable));
    qputenv(ProxyPasswordVariable, "se cret");  // ... and were it still there, no child gets it
    // The password goes to the window as a parameter of its own, since the argument list carries
    // just a blank in its place.
    auto form = Show(QStringLiteral("en"), QString(), password);
    EXPECT_EQ(form->Parameters().ProxyPass, "se cret");
    Control<QPushButton>(*form, "btUpdate")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
    EXPECT_EQ(Boxes.Boxes()[0].Text, "Update downloading error");
    EXPECT_EQ(Boxes.Boxes()[0].Caption, "Software update Kestrona");
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Error);
    EXPECT_EQ(form->StatusText(), "");
    EXPECT_EQ(Control<QPushButton>(*form, "btExit")->text(), "Exit");
    // Nothing has been installed yet, so the button comes back and the same window can try once
    // more, as the second half of this test does.
    EXPECT_TRUE(Control<QPushButton>(*form, "btUpdate")->isEnabled());
    EXPECT_FALSE(Control<QProgressBar>(*form, "prbDownload")->isVisible());
    // The last line gives the cause, which the box leaves out.
    EXPECT_EQ(LogTexts(), QStringList({"Downloading update started", "Downloading update error", "HTTP 404"}));

    // ExpectInstalledAndRestarted wants exactly one box, so the error box has to go first.
    Boxes.Clear();
    Server.SetInstaller(Installer);
    Control<QPushButton>(*form, "btUpdate")->click();
    // The password never reaches the installer or the terminal.
    ExpectInstalledAndRestarted(*form);
}

TEST_F(fmMain, AbortDuringTheDownloadThenUpdateAgain)
{
    // Holds the download before its end, as the body has more than 200000 bytes; without this it
    // could be finished before Abort is pressed.
    Server.StallOnceAfter(100000);
    auto form = Show(QStringLiteral("en"));
    auto* bar = Control<QProgressBar>(*form, "prbDownload");
    auto* btExit = Control<QPushButton>(*form, "btExit");
    auto* btUpdate = Control<QPushButton>(*form, "btUpdate");
    btUpdate->click();
    EXPECT_EQ(form->StatusText(), "Downloading update...");
    EXPECT_EQ(btExit->text(), "Abort");
    EXPECT_FALSE(btUpdate->isEnabled());
    // The server sends exactly 100000 bytes before it waits, so the bar reaching that value means
    // the download stands still at the stall.
    ASSERT_TRUE(WaitUntil([&] { return bar->value() >= 100000; }, 10000));
    // The full size is known from the start because the server announces the length.
    EXPECT_EQ(bar->maximum(), Installer.size());
    EXPECT_NE(SaveScreenshot(form.get(), QStringLiteral("updater-fmMain-downloading")), QString());

    btExit->click();
    // These checks follow the click directly: the window has to be idle again without waiting for
    // the worker to end.
    EXPECT_EQ(form->StatusText(), "Update installation interrupted...");
    EXPECT_EQ(btExit->text(), "Exit");
    EXPECT_TRUE(btUpdate->isEnabled());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(form->isVisible());
    // An abort by the user adds no line of its own to the log.
    EXPECT_EQ(LogTexts(), QStringList({"Downloading update started"}));

    // At once again, while the first worker may still be stopping: the new one waits for it,
    // and nothing of the first reaches the window. The second stalls too, so that the window can
    // be looked at once the first has gone.
    const QList<TThreadDownload*> first = qApp->findChildren<TThreadDownload*>();
    ASSERT_EQ(first.size(), 1);
    const QPointer<TThreadDownload> firstWorker = first[0];
    // The first request used up the earlier stall, so it has to be set again before the click.
    Server.StallOnceAfter(100000);
    btUpdate->click();
    // Both conditions count: the old worker is gone and the new one has reached its own stall.
    // From then on the old one can no longer change what is checked below.
    ASSERT_TRUE(WaitUntil([&] { return firstWorker.isNull() && bar->value() >= 100000; }, 10000));
    EXPECT_EQ(form->StatusText(), "Downloading update...");
    EXPECT_EQ(btExit->text(), "Abort");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    // One line and not two, since the second update starts the log afresh.
    EXPECT_EQ(LogTexts(), QStringList({"Downloading update started"}));
    Server.Release();
    ExpectInstalledAndRestarted(*form);
    // Two requests for the installer but one for the signature: the aborted download did not go on
    // to fetch it.
    EXPECT_EQ(Server.Paths(), QStringList({"/dl/Kestrona-setup", "/dl/Kestrona-setup", "/dl/Kestrona-setup.p7s"}));
}

TEST_F(fmMain, InstallerThatFailsOrIsKilledIsAFailedUpdate)
{
    // Exit is handed to the recorder through the environment: "3" makes it end with that code,
    // "kill" makes it die without one. The log has to tell the two apart.
    const struct {
        const char* Exit;
        const char* Reason;
    } cases[] = {
        {"3", "The installer ended with code 3"},
        {"kill", "The installer crashed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Exit);
        Boxes.Clear();
        // The record of the case before would otherwise pass for this one's and hide an installer
        // that was not run.
        QFile::remove(InstallerRecord());
        qputenv("RECORD_RUN_EXIT", c.Exit);
        auto form = Show(QStringLiteral("en"));
        Control<QPushButton>(*form, "btUpdate")->click();
        ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
        ASSERT_EQ(Boxes.Boxes().size(), 1);
        EXPECT_EQ(Boxes.Boxes()[0].Text, "Update not installed");
        EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(form->isVisible());
        // It did run, from its private folder, which is gone; the terminal is not started.
        const TRecord installer = Record(InstallerRecord());
        EXPECT_EQ(installer.Arguments(), QStringList({"/verysilent", "/dir=" + InstallDir}));
        // The private folder is removed after a failure too, not just after a completed update.
        EXPECT_FALSE(QFileInfo::exists(installer.Value("folder")));
        EXPECT_FALSE(QFileInfo::exists(TerminalRecord()));
        // The old updater is removed after success alone, so a failed installation leaves it in
        // place.
        EXPECT_TRUE(QFileInfo::exists(InstallDir + QStringLiteral("Nuvolift")));
        EXPECT_EQ(LogTexts(), QStringList({"Downloading update started", "Update download completed",
                                           "Update installation started", c.Reason,
                                           "Update installation error"}));
    }
}

TEST_F(fmMain, EnterPressesTheFocusedButton)
{
    auto form = Show(QStringLiteral("en"));
    auto* btUpdate = Control<QPushButton>(*form, "btUpdate");
    auto* btExit = Control<QPushButton>(*form, "btExit");
    form->activateWindow();
    // Focused at start, Enter starts the update.
    ASSERT_EQ(form->focusWidget(), btUpdate);
    // Set before the key is pressed, so that the download is still running when the exit button
    // has to act as Abort.
    Server.StallOnceAfter(100000);
    QTest::keyClick(btUpdate, Qt::Key_Return);
    EXPECT_FALSE(btUpdate->isEnabled());
    EXPECT_EQ(btExit->text(), "Abort");
    // On the exit button, Enter aborts; a second Enter (keypad) closes the window.
    btExit->setFocus();
    // The first key press ends the download and leaves the window open; the button now says "Exit"
    // and the next press closes it.
    QTest::keyClick(btExit, Qt::Key_Return);
    EXPECT_EQ(btExit->text(), "Exit");
    EXPECT_TRUE(form->isVisible());
    // The keypad's Enter has a key code other than Return, so it is tried separately.
    QTest::keyClick(btExit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(form->isVisible());
    // Lets an answer that may still be waiting at the stall come to its end before the fixture is
    // taken down.
    Server.Release();
}
