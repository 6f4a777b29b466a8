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
#include <gtest/gtest.h>

#include <memory>

namespace {

// Takes a picture of the window whenever a box comes up, then answers like the recorder.
class TScreenshotBoxes : public TRecordingMessageBoxes {
public:
    QWidget* Window = nullptr;
    QString Name;
    TMsgResult Show(const TMessageBoxRequest& request) override
    {
        if (Window && !Name.isEmpty())
            SaveScreenshot(Window, Name + QStringLiteral("-box%1").arg(Boxes().size() + 1));
        return TRecordingMessageBoxes::Show(request);
    }
};

QStringList Lines(const QByteArray& text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class fmMain : public testing::Test {
protected:
    QTemporaryDir Dir;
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
        ASSERT_GT(Installer.size(), 200000);
        Server.SetInstaller(Installer);
        Server.SetSignature(Signer.Sign(Installer));
        ASSERT_TRUE(WriteAll(InstallDir + QStringLiteral("update-signers.pem"), Signer.CertificatePem()));
        // The terminal to start again, and an old updater left in the installation folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_RECORD_RUN), InstallDir + QStringLiteral("Kestrona")));
        ASSERT_TRUE(WriteAll(InstallDir + QStringLiteral("Nuvolift"), "old updater"));
        QFile::remove(InstallerPath());
        QFile::remove(InstallerRecord());
        qunsetenv(ProxyPasswordVariable);
    }

    void TearDown() override
    {
        qunsetenv(ProxyPasswordVariable);
        TThreadDownload::StopAndWaitAll();
    }

    static QString InstallerPath() { return GetDocumentsFolder() + QStringLiteral("/Kestrona-setup"); }
    static QString InstallerRecord() { return InstallerPath() + QStringLiteral(".args"); }
    QString TerminalRecord() const { return InstallDir + QStringLiteral("Kestrona.args"); }
    QString LogPath() const { return InstallDir + QStringLiteral("update.log"); }

    QStringList Args(const QString& language, const QString& dir = QString()) const
    {
        return {QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0"), QStringLiteral("1.84.0.0"),
                QStringLiteral(" "), QStringLiteral("0"), QStringLiteral(" "), QStringLiteral(" "),
                dir.isEmpty() ? InstallDir : dir, Server.Url(QStringLiteral("/dl/Kestrona-setup")), language};
    }

    std::unique_ptr<TfmMain> Show(const QString& language, const QString& dir = QString())
    {
        auto form = std::make_unique<TfmMain>(Args(language, dir));
        form->show();
        Boxes.Window = form.get();
        return form;
    }

    template <class T>
    static T* Control(TfmMain& form, const char* name)
    {
        T* control = form.findChild<T*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // The log's texts, each line checked for the date, the time and the three blanks.
    QStringList LogTexts() const
    {
        static const QRegularExpression line(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d   (.*)$"));
        QStringList texts;
        for (const QString& l : Lines(ReadAll(LogPath()))) {
            const QRegularExpressionMatch m = line.match(l);
            EXPECT_TRUE(m.hasMatch()) << l.toStdString();
            texts << m.captured(1);
        }
        return texts;
    }

    // The whole update: the installer ran silently into the folder, the terminal started again.
    void ExpectInstalledAndRestarted(TfmMain& form)
    {
        ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 20000));
        ASSERT_EQ(Boxes.Boxes().size(), 1);
        EXPECT_EQ(Boxes.Boxes()[0].Text, "Update installation completed");
        EXPECT_EQ(Boxes.Boxes()[0].Caption, "Software update Kestrona");
        EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Information);
        EXPECT_EQ(Lines(ReadAll(InstallerRecord())),
                  QStringList({"/verysilent", "/dir=" + InstallDir, "password=absent"}));
        EXPECT_FALSE(QFileInfo::exists(InstallerPath()));
        EXPECT_FALSE(QFileInfo::exists(InstallDir + QStringLiteral("Nuvolift")));
        EXPECT_FALSE(QFileInfo::exists(LogPath()));
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(TerminalRecord()); }, 10000));
        EXPECT_EQ(Lines(ReadAll(TerminalRecord())), QStringList({"password=absent"}));
    }
};

} // namespace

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
        EXPECT_EQ(LogTexts(), QStringList({"Начато получение обновления", "Получение обновления завершено",
                                           "Начата установка обновления", "Ошибка установки обновления"}));
        EXPECT_NE(SaveScreenshot(form.get(), QStringLiteral("updater-fmMain-ru-failed")), QString());
    }
}

TEST_F(fmMain, RefusedOrUnstartableInstallerIsNeverRunAndLeavesOnlyExit)
{
    const TTestSigner stranger(QStringLiteral("Exchange updates"));
    QByteArray tampered = Installer;
    tampered[tampered.size() - 1] = 'x';
    const QByteArray notAProgram = QByteArray("no program at all\n").repeated(100);
    const struct {
        const char* Name;
        QByteArray Body;
        QByteArray Signature;
        bool SignersFile;
    } cases[] = {
        {"unsigned", Installer, QByteArray(), true},
        {"tampered", tampered, Signer.Sign(Installer), true},
        {"unknown signer", Installer, stranger.Sign(Installer), true},
        {"missing signers file", Installer, Signer.Sign(Installer), false},
        {"signed but not a program", notAProgram, Signer.Sign(notAProgram), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Clear();
        Server.SetInstaller(c.Body);
        Server.SetSignature(c.Signature);
        const QString signers = InstallDir + QStringLiteral("update-signers.pem");
        ASSERT_TRUE(c.SignersFile ? WriteAll(signers, Signer.CertificatePem()) : QFile::remove(signers));

        auto form = Show(QStringLiteral("en"));
        Control<QPushButton>(*form, "btUpdate")->click();
        ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
        ASSERT_EQ(Boxes.Boxes().size(), 1);
        EXPECT_EQ(Boxes.Boxes()[0].Text, "Update not installed");
        EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->StatusText(), "");
        EXPECT_EQ(Control<QPushButton>(*form, "btExit")->text(), "Exit");
        EXPECT_FALSE(Control<QPushButton>(*form, "btUpdate")->isEnabled());
        EXPECT_FALSE(QFileInfo::exists(InstallerRecord()));
        EXPECT_FALSE(QFileInfo::exists(InstallerPath()));
        EXPECT_FALSE(QFileInfo::exists(TerminalRecord()));
        EXPECT_EQ(LogTexts(), QStringList({"Downloading update started", "Update download completed",
                                           "Update installation started", "Update installation error"}));
        // Exit is all that is left.
        Control<QPushButton>(*form, "btExit")->click();
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(fmMain, NoWriteRightsShowsTheMessageAndEndsWithoutDownloading)
{
    const QString missing = Dir.path() + QStringLiteral("/not-there/");
    auto form = Show(QStringLiteral("en"), missing);
    Control<QPushButton>(*form, "btUpdate")->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes()[0].Text,
              "You don't have sufficient privileges to install the update. Zizuzav your system administrator");
    EXPECT_EQ(Boxes.Boxes()[0].Caption, "Software update Kestrona");
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Information);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Server.Paths().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(fmMain, DownloadFailureReturnsToIdleAndUpdateCanBePressedAgain)
{
    Server.SetInstaller(QByteArray());  // 404
    qputenv(ProxyPasswordVariable, "se cret");
    auto form = Show(QStringLiteral("en"));
    EXPECT_EQ(form->Parameters().ProxyPass, "se cret");
    Control<QPushButton>(*form, "btUpdate")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
    EXPECT_EQ(Boxes.Boxes()[0].Text, "Update downloading error");
    EXPECT_EQ(Boxes.Boxes()[0].Caption, "Software update Kestrona");
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Error);
    EXPECT_EQ(form->StatusText(), "");
    EXPECT_EQ(Control<QPushButton>(*form, "btExit")->text(), "Exit");
    EXPECT_TRUE(Control<QPushButton>(*form, "btUpdate")->isEnabled());
    EXPECT_FALSE(Control<QProgressBar>(*form, "prbDownload")->isVisible());
    EXPECT_EQ(LogTexts(), QStringList({"Downloading update started", "Downloading update error"}));

    Boxes.Clear();
    Server.SetInstaller(Installer);
    Control<QPushButton>(*form, "btUpdate")->click();
    // The password never reaches the installer or the terminal.
    ExpectInstalledAndRestarted(*form);
}

TEST_F(fmMain, AbortDuringTheDownloadThenUpdateAgain)
{
    Server.StallOnceAfter(100000);
    auto form = Show(QStringLiteral("en"));
    auto* bar = Control<QProgressBar>(*form, "prbDownload");
    auto* btExit = Control<QPushButton>(*form, "btExit");
    auto* btUpdate = Control<QPushButton>(*form, "btUpdate");
    btUpdate->click();
    EXPECT_EQ(form->StatusText(), "Downloading update...");
    EXPECT_EQ(btExit->text(), "Abort");
    EXPECT_FALSE(btUpdate->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return bar->value() >= 100000; }, 10000));
    EXPECT_EQ(bar->maximum(), Installer.size());
    EXPECT_NE(SaveScreenshot(form.get(), QStringLiteral("updater-fmMain-downloading")), QString());

    btExit->click();
    EXPECT_EQ(form->StatusText(), "Update installation interrupted...");
    EXPECT_EQ(btExit->text(), "Exit");
    EXPECT_TRUE(btUpdate->isEnabled());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(LogTexts(), QStringList({"Downloading update started"}));

    // At once again, while the first worker may still be stopping: the new one waits for it,
    // and nothing of the first reaches the window. The second stalls too, so that the window can
    // be looked at once the first has gone.
    const QList<TThreadDownload*> first = qApp->findChildren<TThreadDownload*>();
    ASSERT_EQ(first.size(), 1);
    const QPointer<TThreadDownload> firstWorker = first[0];
    Server.StallOnceAfter(100000);
    btUpdate->click();
    ASSERT_TRUE(WaitUntil([&] { return firstWorker.isNull() && bar->value() >= 100000; }, 10000));
    EXPECT_EQ(form->StatusText(), "Downloading update...");
    EXPECT_EQ(btExit->text(), "Abort");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    EXPECT_EQ(LogTexts(), QStringList({"Downloading update started"}));
    Server.Release();
    ExpectInstalledAndRestarted(*form);
    EXPECT_EQ(Server.Paths(), QStringList({"/dl/Kestrona-setup", "/dl/Kestrona-setup", "/dl/Kestrona-setup.p7s"}));
}
