// The real start-up chain against the fake exchange: connection, version check, password login,
// notices, session choice, the main window and its poll, then the session closes.
#include "clientlib/login/qvoClientLoginFm.h"
#include "clientlib/messageboard/qvoMessageBoardFm.h"
#include "clientlib/soap/ServiceWorker.h"
#include "platform/VersionInfo.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/startup/UClientDataModule.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/e2e/E2EHelpers.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeReferenceData.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeNoticeService.h"
#include "tests/fakes/FakePathLoaderService.h"
#include "tests/fakes/FakeUpdateService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {


// Times the login answer: the chain's next step starts when RunLogin returns.
class TTimedComponents : public IStartupComponents {
public:
    // Wraps the real components and passes every step on unchanged; only RunLogin adds something,
    // the start of the clock.
    explicit TTimedComponents(std::unique_ptr<IStartupComponents> real) : FReal(std::move(real)) {}
    QElapsedTimer SinceLogin;

    std::optional<TPathLoaderStepResult> RunPathLoader(const TPathLoaderStepInput& in) override
    {
        return FReal->RunPathLoader(in);
    }
    int RunUpdateCheck(const TServiceStepInput& in, const QString& exe) override { return FReal->RunUpdateCheck(in, exe); }
    std::optional<TLoginStepResult> RunLogin(const TLoginStepInput& in) override
    {
        auto r = FReal->RunLogin(in);
        // Started after the real login has returned, so the time spent in the login window is not
        // counted. The clock also starts when the login gave no result.
        SinceLogin.start();
        return r;
    }
    void RunNoticeBoard(const TServiceStepInput& in) override { FReal->RunNoticeBoard(in); }

private:
    std::unique_ptr<IStartupComponents> FReal;
};

// Plays the user at the modal windows: logs in as the demo member, reads the notices, takes the
// first session.
class TUser : public QObject {
public:
    TUser()
    {
        // The ticks arrive through the event loop of the open modal window, while the test itself
        // is still waiting in DataModuleCreate.
        connect(&FTimer, &QTimer::timeout, this, [this] { Act(); });
        FTimer.start(50);
    }
    QStringList Seen;

private:
    void Act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* login = qobject_cast<TfmClientLogin*>(modal)) {
            // Nothing is done while a login runs or before the window has enabled the password
            // choice; the next tick looks again.
            if (login->IsLoginInProcess() || !login->RadioButtonLoginByPassword->isEnabled())
                return;
            if (!login->RadioButtonLoginByPassword->isChecked()) {
                login->RadioButtonLoginByPassword->click();
                return;
            }
            // The empty user name marks the fields as not filled yet. After filling them the step
            // ends, and the button is looked at on the next tick.
            if (login->EditLoginByPasswordUserName->text().isEmpty()) {
                login->EditLoginByPasswordUserName->setText(QStringLiteral("member"));
                login->EditLoginByPasswordUserPassword->setText(QStringLiteral("member123"));
                return;
            }
            // Seen gets one entry per click, so a second login click would break the comparison
            // with the expected list.
            if (login->ButtonLogin->isEnabled()) {
                Seen << QStringLiteral("login");
                login->ButtonLogin->click();
            }
        } else {
            PassNoticesAndSessions(modal, Seen);
        }
    }
    QTimer FTimer;
};

// Resident memory of this process in kilobytes, taken from Linux's process status, or -1 when the
// file or the line cannot be read. From "VmRSS:   51200 kB" the six characters of the label are
// cut, the blanks trimmed, and the first word gives 51200.
long ResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Has two halves on one running terminal: first the start up to a visible main window showing the
// session state, then a change of the exchange's data that must end the terminal with one message.
TEST(StartupE2ETest, MemberStartsFollowsTheSessionAndEndsWhenItCloses)
{
    SetVersionBlockSource([] { return std::optional<TVersionBlock>(KestronaBlock()); });
    InstallTerminalParts();
    TFakeExchange fake;
    auto data = std::make_shared<TFakeExchangeData>();
    MountE2EServices(fake, data);

    QTemporaryDir dir;
    const TStartupPaths paths = WriteE2ETerminalFiles(dir, fake);
    ASSERT_FALSE(paths.ExeIniFileName.isEmpty());

    TRecordingMessageBoxes boxes;
    TUser user;
    auto timed = std::make_unique<TTimedComponents>(CreateStartupComponents());
    // The plain pointer is taken before the object is moved into the module, because the clock is
    // read later. It must not be used once the module is gone.
    TTimedComponents* timing = timed.get();
    TClientDataModule module(std::move(timed), paths);

    ASSERT_TRUE(module.DataModuleCreate()) << boxes.Texts().join(QStringLiteral(" | ")).toStdString();
    // The time covers all that follows the login answer, including the notices and session
    // windows, and so also the user's waits of up to 50 ms for a tick.
    const qint64 loginToShownMs = timing->SinceLogin.elapsed();
    TFMain* main = module.MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Kestrona 1.83 - Тест - Сессия №15 - Север"));
    EXPECT_EQ(user.Seen, (QStringList{"login", "notices", "sessions"}));
    EXPECT_EQ(Role, 5);

    // The poll reads the session state after its first second.
    auto* state = main->findChild<QLabel*>(QStringLiteral("lbSessionState"));
    ASSERT_NE(state, nullptr);
    // Waits by processing events, without which the poll's timer and answers would not be handled;
    // it ends early once the text appears.
    EXPECT_TRUE(WaitUntil([&] { return state->text() == QStringLiteral("ПЕРИОД ТОРГОВ"); }, 5000)) << state->text().toStdString();
    const long rssKb = ResidentKilobytes();
    // The figures are only printed, not checked, as they depend on the machine and its load.
    std::printf("login answer to shown main window: %lld ms; resident memory after start-up: %ld kB\n",
                static_cast<long long>(loginToShownMs), rssKb);
    SaveScreenshot(main, QStringLiteral("e2e-member-main"));

    // The session closes; the next reading ends the terminal.
    data->Update([](TFakeDataSet& d) {
        // Only session 15, the one named in the window title above, changes its stage; the others
        // stay as they were.
        for (TFakeSession& s : d.Sessions)
            if (s.IdSession == 15)
                s.Stage = 20;
    });
    // Drops the boxes recorded during the start, so that the comparison below sees just those
    // shown from here on.
    boxes.Clear();
    // Closing may hide the window or delete it. The QPointer turns null on deletion, so the wait
    // below can test both cases without touching a destroyed object.
    QPointer<TFMain> alive(main);
    main->PollSoon();
    EXPECT_TRUE(WaitUntil([&] { return alive.isNull() || !alive->isVisible(); }, 5000));
    // Comparing the whole list also proves that the message came once and with no other box beside
    // it.
    EXPECT_EQ(boxes.Texts(), (QStringList{"Торговая сессия закрыта. Программа будет завершена!"}));
    EXPECT_GE(data->Snapshot().ResetCount, 1);
    // The workers end before the fake exchange and its data are destroyed; after that the settings
    // made through free functions are reset for later tests.
    AbortAndJoinAllWorkers();
    SetTradeIntf(nullptr);
    SetVersionBlockSource({});
}

} // namespace
