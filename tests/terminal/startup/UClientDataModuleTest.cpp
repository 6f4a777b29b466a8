/*
 * Runs the terminal's start-up chain, DataModuleCreate, from the path loader to the shown main
 * window, with its surroundings replaced by doubles. The component double logs its steps and hands
 * back prepared results, the trade double answers the session and reference calls, and message
 * boxes are recorded instead of shown. Each test changes one answer, runs the chain, then checks
 * where it stopped, what it called and what the user was told. Session, role and trade interface
 * are process-wide globals, so SetUp must put them in place before the module runs. Tests that
 * loop over cases call TearDown and SetUp themselves to get a new module.
 */
#include "platform/VersionInfo.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/startup/UClientDataModule.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/TradeServiceDouble.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The four components, recording what they were given and answering as told.
struct TComponentsDouble : IStartupComponents {
    // Shared by all four steps, so its order is the order in which the chain ran them.
    QStringList Log;
    // Resetting this optional makes the step fail, which ends the chain without a box. The
    // addresses stand in the order trade, update, login, notices, and the last string becomes part
    // of the captions.
    std::optional<TPathLoaderStepResult> PathLoader = TPathLoaderStepResult{
        {QStringLiteral("proxy.local:3128"), QStringLiteral("ivan"), QStringLiteral("secret")},
        {QStringLiteral("http://trade"), QStringLiteral("http://update"), QStringLiteral("http://login"),
         QStringLiteral("http://notices")},
        QStringLiteral("http://trade"),
        QStringLiteral("Тест")};
    // Zero lets the chain go on to the login; the update case uses 2 to stop it there.
    int Update = 0;
    // After the key come the trader's ID 77, the firm 3 and the role 5, and the tests look for
    // these same values in the globals and the main window.
    std::optional<TLoginStepResult> Login = TLoginStepResult{QStringLiteral("KEY-1"), 77, 3, 5};
    bool NoticeBoardThrows = false;

    // Copies of what each step received, kept so that a test can look at them after the chain has
    // returned.
    TPathLoaderStepInput PathLoaderInput;
    TServiceStepInput UpdateInput, NoticeInput;
    TLoginStepInput LoginInput;

    std::optional<TPathLoaderStepResult> RunPathLoader(const TPathLoaderStepInput& input) override
    {
        Log << QStringLiteral("path loader");
        PathLoaderInput = input;
        return PathLoader;
    }
    int RunUpdateCheck(const TServiceStepInput& input, const QString&) override
    {
        Log << QStringLiteral("update");
        UpdateInput = input;
        return Update;
    }
    std::optional<TLoginStepResult> RunLogin(const TLoginStepInput& input) override
    {
        Log << QStringLiteral("login");
        LoginInput = input;
        return Login;
    }
    // Logs and stores the input before throwing, so a failing notice board still counts as having
    // been run.
    void RunNoticeBoard(const TServiceStepInput& input) override
    {
        Log << QStringLiteral("notices");
        NoticeInput = input;
        if (NoticeBoardThrows)
            throw Exception(QStringLiteral("Доска объявлений недоступна"));
    }
};

// The translation number holds the language in its low half and the code page in its high half, so
// 0x04E30419 matches string keys spelled 041904E3. FileVersionMS packs major and minor the same
// way: 1 and 83 give the 1.83 seen in the captions.
TVersionBlock KestronaBlock()
{
    TVersionBlock b;
    b.Translations = {0x04E30419u};
    b.Strings.insert(QStringLiteral("StringFileInfo\\041904E3\\InternalName"), QStringLiteral("Kestrona"));
    b.Strings.insert(QStringLiteral("StringFileInfo\\041904E3\\FileVersion"), QStringLiteral("1.83.0.0"));
    b.FileVersionMS = (1u << 16) | 83u;
    return b;
}

// Fields are separated by the character 0x7f and each record ends with ~b5u@. The letter after
// \x7f must not be a hex digit, or the compiler would read it as part of the escape.
const QString OneSession = QStringLiteral("ID_SESSION=12\x7fID_TYPE_MARKET=1\x7fID_SESSION_TYPE=0\x7fNAME_SESSION=Север~b5u@");
const QString TwoSessions = QStringLiteral("ID_SESSION=12\x7fNAME_SESSION=Север~b5u@ID_SESSION=13\x7fNAME_SESSION=Юг~b5u@");

class ChainTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TTradeServiceDouble> trade = std::make_shared<TTradeServiceDouble>();
    // Not owned: the double belongs to the module, so this pointer is valid only until the module
    // is reset, and SetUp renews it.
    TComponentsDouble* components = nullptr;
    std::unique_ptr<TClientDataModule> module;
    TRecordingMessageBoxes boxes;

    // Also called by hand inside loops, so whatever one run of the chain leaves in the globals
    // must be set back here.
    void SetUp() override
    {
        SetVersionBlockSource([] { return std::optional<TVersionBlock>(KestronaBlock()); });
        SetTradeIntf(trade);
        // These globals outlive a test. A completed run leaves Role at the value from the login,
        // for example.
        CurrentSectionId = 1;
        CurrentSessionId = -1;
        CurrentSessionName.clear();
        Role = 0;
        auto c = std::make_unique<TComponentsDouble>();
        // Taken before the move below, after which c is null.
        components = c.get();
        TStartupPaths paths;
        // The settings file would lie in the empty temporary folder, so the chain starts without
        // one. The executable's name also names the per-user settings folder, which the proxy
        // write test relies on.
        paths.ExecutablePath = dir.filePath(QStringLiteral("KestronaChain"));
        paths.ExeIniFileName = paths.ExecutablePath + QStringLiteral(".ini");
        module = std::make_unique<TClientDataModule>(std::move(c), paths);
        // One session is the plain case: it is bound without asking the user, so a test that
        // scripts nothing more runs to the end.
        trade->Script(QStringLiteral("GetSessions"), OneSession);
    }
    // The module goes first, while the trade interface and the version source it was using are
    // still in place.
    void TearDown() override
    {
        module.reset();
        SetTradeIntf(nullptr);
        SetVersionBlockSource({});
    }
    QStringList TradingCalls() const { return trade->Operations(); }
};

// A component that gives up stops the chain at its own step: no later component runs, the trade
// service is not called and no box appears.
TEST_F(ChainTest, ComponentFailuresStopTheChainAtTheirStep)
{
    struct Case {
        const char* name;
        std::function<void(TComponentsDouble&)> arrange;
        QStringList log;
    };
    const Case cases[] = {
        {"path loader", [](TComponentsDouble& c) { c.PathLoader.reset(); }, {"path loader"}},
        {"update", [](TComponentsDouble& c) { c.Update = 2; }, {"path loader", "update"}},
        {"login", [](TComponentsDouble& c) { c.Login.reset(); }, {"path loader", "update", "login"}},
    };
    for (const Case& c : cases) {
        // The framework has already run SetUp once, so each pass begins by undoing the previous
        // one.
        TearDown();
        SetUp();
        // Must follow SetUp, which replaces the components object.
        c.arrange(*components);
        EXPECT_FALSE(module->DataModuleCreate()) << c.name;
        EXPECT_EQ(components->Log, c.log) << c.name;
        EXPECT_TRUE(TradingCalls().isEmpty()) << c.name;
        EXPECT_TRUE(boxes.Boxes().isEmpty()) << c.name;
        // The recorder is a member of the fixture that SetUp does not renew, so boxes would
        // otherwise carry over into the next case.
        boxes.Clear();
    }
}

// Follows each value from the step that yields it to the step or global that takes it: the path
// loader's proxy and addresses go to the later components, and the login's result goes to the
// globals and the main window.
TEST_F(ChainTest, WhatPassesBetweenTheSteps)
{
    ASSERT_TRUE(module->DataModuleCreate());
    EXPECT_EQ(components->PathLoaderInput.SoftwareID, QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"));
    EXPECT_EQ(components->PathLoaderInput.Caption, QStringLiteral("Kestrona 1.83"));
    EXPECT_EQ(components->UpdateInput.URL, QStringLiteral("http://update"));
    EXPECT_EQ(components->UpdateInput.Proxy.UserName, QStringLiteral("ivan"));
    EXPECT_EQ(components->LoginInput.URL, QStringLiteral("http://login"));
    // The login caption is the path loader's caption plus the name that the path loader returned.
    EXPECT_EQ(components->LoginInput.Caption, QStringLiteral("Kestrona 1.83 - Тест"));
    EXPECT_EQ(components->NoticeInput.URL, QStringLiteral("http://notices"));
    EXPECT_EQ(SessionKey, QStringLiteral("KEY-1"));
    EXPECT_EQ(FirmID, 3);
    EXPECT_EQ(Role, 5);
    EXPECT_GT(LoginTime, 40000.0);
    EXPECT_EQ(module->MainWindow()->TraderID(), 77);
}

// Only roles 5 and 6 get the notice board. The double is told to throw for every role, so for
// these two the test also shows that the exception does not end start-up.
TEST_F(ChainTest, NoticeBoardOnlyForMembersAndItsFailureLetsStartUpGoOn)
{
    for (int role : {2, 3, 4, 5, 6, 10}) {
        TearDown();
        SetUp();
        components->Login->Role = role;
        components->NoticeBoardThrows = true;
        const bool running = module->DataModuleCreate();
        EXPECT_TRUE(running) << role;
        EXPECT_EQ(components->Log.contains(QStringLiteral("notices")), role == 5 || role == 6) << role;
        boxes.Clear();
    }
}

TEST_F(ChainTest, FailedProxyWriteIsShownAndStartUpGoesOn)
{
    // The per-user folder cannot be made: a file stands where it should be.
    const QString folder = UserSettingsFolder(QStringLiteral("KestronaChain"));
    // The parent must exist and any folder left at this path must go, or the blocking file could
    // not be created.
    QDir().mkpath(QFileInfo(folder).path());
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_TRUE(module->DataModuleCreate());
    ASSERT_FALSE(boxes.Boxes().isEmpty());
    // Only the fixed beginning is compared, because the reason that follows it comes from the
    // failed write.
    EXPECT_TRUE(boxes.Boxes().first().Text.startsWith(
        QStringLiteral("При сохранении пользовательских настроек подключения возникла ошибка.\r\n\r\n")));
    EXPECT_EQ(boxes.Boxes().first().Kind, TMsgKind::Error);
    // The path is made from the name alone and is not in the temporary folder, so nothing else
    // would remove the file.
    QFile::remove(folder);
}

// An empty list and a refused request end with the same text, and the service's own reason is not
// shown, while an exception is shown with its message. One session is taken without a window; with
// two the user has to choose.
TEST_F(ChainTest, SessionChoiceResults)
{
    struct Case {
        const char* name;
        std::function<void(TTradeServiceDouble&)> script;
        int choice;  // what the modal choice answers
        bool running;
        QStringList boxTexts;
    };
    const QString noSessions = QStringLiteral("Не найдены торговые сессии. Программа будет завершена!");
    const Case cases[] = {
        {"none", [](TTradeServiceDouble& t) { t.Script(QStringLiteral("GetSessions"), QString()); }, 0, false,
         {noSessions}},
        {"refused",
         [](TTradeServiceDouble& t) {
             TTradeServiceDouble::TReply r;
             r.Result = false;
             r.ErrMsg = QStringLiteral("нет");
             t.Script(QStringLiteral("GetSessions"), r);
         },
         0, false, {noSessions}},
        {"exception",
         [](TTradeServiceDouble& t) {
             t.Fail(QStringLiteral("GetSessions"), std::make_exception_ptr(Exception(QStringLiteral("Обрыв связи"))));
         },
         0, false, {"Обрыв связи"}},
        {"one", [&](TTradeServiceDouble& t) { t.Script(QStringLiteral("GetSessions"), OneSession); }, 0, true, {}},
        {"two, chosen", [&](TTradeServiceDouble& t) { t.Script(QStringLiteral("GetSessions"), TwoSessions); },
         QDialog::Accepted, true, {}},
        {"two, cancelled", [&](TTradeServiceDouble& t) { t.Script(QStringLiteral("GetSessions"), TwoSessions); },
         QDialog::Rejected, false, {"Торговая сессия не выбрана. Программа будет завершена!"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        *trade = TTradeServiceDouble();
        // The assignment above replaces the contents of the double that SetTradeIntf already
        // holds, which drops SetUp's script and the recorded calls, so scripting has to come after
        // it.
        c.script(*trade);
        int shown = 0;
        // Stands in for the modal window, which would block the test. An accepted choice first
        // runs the handler of the window's input button, so the window is left as a press would
        // leave it.
        module->ShowSessionChoice = [&](TFSessions& window) {
            ++shown;
            if (c.choice == QDialog::Accepted)
                window.btnInputClick();
            return c.choice;
        };
        EXPECT_EQ(module->DataModuleCreate(), c.running) << c.name;
        EXPECT_EQ(boxes.Texts(), c.boxTexts) << c.name;
        // The expectation hangs on the case's name: those starting with "two" must open the window
        // once, the others not at all. Keep this in mind when renaming a case.
        EXPECT_EQ(shown, QString::fromLatin1(c.name).startsWith(QLatin1String("two")) ? 1 : 0) << c.name;
        // The trader is bound to a session exactly when start-up goes on.
        EXPECT_EQ(TradingCalls().contains(QStringLiteral("SetSessionForTrader")), c.running) << c.name;
        boxes.Clear();
    }
}

// GetSessions keeps its answer from SetUp, so the chain gets as far as the binding. The exact call
// list shows that no reference list is requested after the refusal, and the service's reason is
// placed inside the box text.
TEST_F(ChainTest, BindingFailureStopsBeforeTheReferenceLists)
{
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    refused.ErrMsg = QStringLiteral("Трейдер не допущен");
    trade->Script(QStringLiteral("SetSessionForTrader"), refused);
    EXPECT_FALSE(module->DataModuleCreate());
    EXPECT_EQ(TradingCalls(), (QStringList{"GetSessions", "SetSessionForTrader"}));
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes().first().Text,
              QStringLiteral("Не удалось подключиться к сессии.\r\nПричина: Трейдер не допущен\r\nПрограмма будет завершена!"));
}

TEST_F(ChainTest, ReferenceListsInRoleOrder)
{
    const QStringList common{"GetSessions", "SetSessionForTrader", "GetLabels", "GetCurrenciesList", "GetFinanceSources"};
    struct Case {
        int role;
        QStringList more;
    };
    // Order and repetition both count, hence GetDomain twice. For role 5 the five common calls and
    // these eight are compared, 13 in all; calls after them are not looked at.
    const Case cases[] = {
        {5,
         {"GetServiceSettings", "GetConditionValues", "GetDomain", "GetDomain", "GetClientsList", "GetBranchesList",
          "IsGovernmentBudgetBuyer", "GetActiveSubscriptions"}},
        {6,
         {"GetServiceSettings", "GetConditionValues", "GetDomain", "GetDomain", "GetClientsList", "GetBranchesList",
          "IsGovernmentBudgetBuyer", "GetActiveSubscriptions"}},
        {3, {}},
        {10, {}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        components->Login->Role = c.role;
        ASSERT_TRUE(module->DataModuleCreate()) << c.role;
        EXPECT_EQ(TradingCalls().mid(0, common.size() + c.more.size()), common + c.more) << c.role;
        boxes.Clear();
    }
}

// The session's number and name come from OneSession and "Тест" from the path loader. The window
// title carries the version, the application title does not.
TEST_F(ChainTest, Titles)
{
    ASSERT_TRUE(module->DataModuleCreate());
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Kestrona - Тест - Сессия №12 - Север"));
    EXPECT_EQ(module->MainWindow()->windowTitle(), QStringLiteral("Kestrona 1.83 - Тест - Сессия №12 - Север"));
    EXPECT_TRUE(module->MainWindow()->isVisible());
}

TEST_F(ChainTest, MissingVersionBlockEndsInTheErrorBox)
{
    // Replaced after SetUp has built the module and still effective, because the block is read
    // when the chain runs. The empty log shows that this happens before the path loader.
    SetVersionBlockSource([] { return std::optional<TVersionBlock>(); });
    EXPECT_FALSE(module->DataModuleCreate());
    EXPECT_TRUE(components->Log.isEmpty());
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes().first().Kind, TMsgKind::Error);
}

} // namespace
