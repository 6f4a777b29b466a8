// The update check against the fake update service, and the hand-over to a stand-in updater that
// records how it was started.
#include "clientlib/update/Nuvolift.h"
#include "clientlib/update/NuvoliftDataModule.h"
#include "clientlib/soap/ServiceWorker.h"
#include "clientlib/soap/SoapErrors.h"
#include "platform/VersionInfo.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeExchange.h"
#include "tests/fakes/FakeUpdateService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kSoftwareID = QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}");

std::optional<TVersionBlock> Block(std::optional<QString> internalName, std::optional<QString> fileVersion)
{
    TVersionBlock block;
    block.Translations = {0x04E30419u};
    const QString table = QStringLiteral("StringFileInfo\\041904E3\\");
    if (internalName)
        block.Strings.insert(table + QStringLiteral("InternalName"), *internalName);
    if (fileVersion)
        block.Strings.insert(table + QStringLiteral("FileVersion"), *fileVersion);
    block.FileVersionMS = (1u << 16) | 83u;
    return block;
}

void UseVersionBlock(std::optional<TVersionBlock> block)
{
    SetVersionBlockSource([block] { return block; });
}

struct TRecordedStart {
    QStringList Args;
    std::optional<QString> Password;  // NUVOLIFT_PROXY_PASSWORD, when set
};

// Every per-user path lies under a temporary HOME; the installation is a temporary folder with
// the terminal "Kestrona" and the stand-in updater "_Nuvolift" beside it.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid() && FInstall.isValid());
        FOldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(FHome.path()));
        qputenv("RECORD_ARGS_FILE", QFile::encodeName(RecordFile()));
        UseVersionBlock(Block(QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0")));
        MountFakeUpdateService(FFake);

        ASSERT_TRUE(AppData().startsWith(FHome.path())) << AppData().toStdString();
        WriteFile(Exe(), "terminal");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRONA_RECORD_ARGS), Install() + QStringLiteral("/_Nuvolift")));

        FComp.SetSoftwareID(kSoftwareID);
        FComp.SetServerPath(FFake.BaseUrl());
        FComp.SetLanguage(TLanguage::ru);
        FComp.SetExecutablePath(Exe());
    }

    void TearDown() override
    {
        SetVersionBlockSource({});
        // Its client would keep a connection to this test's fake open.
        delete DMUpdate;
        qunsetenv("RECORD_ARGS_FILE");
        qputenv("HOME", FOldHome);
    }

    static void WriteFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QString Install() const { return FInstall.path(); }
    QString Exe() const { return Install() + QStringLiteral("/Kestrona"); }
    QString AppData() const { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
    QString UserUpdater(const QString& folder = QStringLiteral("Kestrona")) const
    {
        return AppData() + QStringLiteral("/QUVO/") + folder + QStringLiteral("/Nuvolift");
    }
    QString RecordFile() const { return FHome.path() + QStringLiteral("/started.json"); }

    std::optional<TRecordedStart> WaitForStart()
    {
        if (!WaitUntil([this] { return QFileInfo::exists(RecordFile()); }, 10000))
            return std::nullopt;
        QFile f(RecordFile());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        TRecordedStart start;
        for (const auto& a : o.value(QStringLiteral("args")).toArray())
            start.Args << a.toString();
        if (o.contains(QStringLiteral("NUVOLIFT_PROXY_PASSWORD")))
            start.Password = o.value(QStringLiteral("NUVOLIFT_PROXY_PASSWORD")).toString();
        return start;
    }

    // Accepts the update offered for version 1.84.0.0.
    void OfferUpdate(TFakeUpdateServiceOptions options = FakeUpdateOutdated(QStringLiteral("1.84.0.0")))
    {
        MountFakeUpdateService(FFake, options);
        FBoxes.Answer(TMsgResult::Yes);
    }

    QTemporaryDir FHome, FInstall;
    QByteArray FOldHome;
    TFakeExchange FFake;
    TRecordingMessageBoxes FBoxes;
    TUpdateComp FComp;
};

TEST_F(UpdateCheckTest, CurrentVersionAsksOnceAndGoesOn)
{
    EXPECT_EQ(FComp.Execute(), 0);
    EXPECT_TRUE(FBoxes.Boxes().isEmpty());

    const auto requests = FFake.Requests();
    ASSERT_EQ(requests.size(), 1);
    const TRecordedRequest& r = requests[0];
    EXPECT_EQ(r.Path, QStringLiteral("/soap/IUpdateSrv"));
    EXPECT_EQ(r.SoapAction, QStringLiteral("\"urn:UpdateSrvIntf-IUpdateSrv#CheckVersionNew\""));
    EXPECT_EQ(r.Operation, QStringLiteral("CheckVersionNew"));
    EXPECT_EQ(r.OperationNamespace, QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv"));
    EXPECT_EQ(r.ParamNames(),
              (QStringList{QStringLiteral("strSoftwareID"), QStringLiteral("strVersion"), QStringLiteral("strErrMsg"),
                           QStringLiteral("iErrCode")}));
    EXPECT_EQ(r.Param(QStringLiteral("strSoftwareID")), QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"));
    EXPECT_EQ(r.Param(QStringLiteral("strVersion")), QStringLiteral("1.83.0.0"));
    EXPECT_EQ(r.ParamType(QStringLiteral("strVersion")), QStringLiteral("xsd:string"));
    EXPECT_EQ(r.Param(QStringLiteral("iErrCode")), QStringLiteral("0"));
    EXPECT_EQ(r.ParamType(QStringLiteral("iErrCode")), QStringLiteral("xsd:int"));
    EXPECT_EQ(FComp.InitialDir(), Install() + QStringLiteral("/"));
}

TEST_F(UpdateCheckTest, CodesOtherThanOneAndTwoGoOn)
{
    for (const qint32 code : {3, -1, 7}) {
        TFakeUpdateServiceOptions options;
        options.CheckCode = code;
        options.CheckText = QStringLiteral("что-то");
        MountFakeUpdateService(FFake, options);
        TUpdateComp comp;
        comp.SetSoftwareID(kSoftwareID);
        comp.SetServerPath(FFake.BaseUrl());
        EXPECT_EQ(comp.Execute(), 0) << code;
    }
    EXPECT_TRUE(FBoxes.Boxes().isEmpty());
    EXPECT_TRUE(FFake.Requests(QStringLiteral("GetDownloadLinkNew")).isEmpty());
}

// Code 1 and every failure of the check end the start-up with the text in an error box.
TEST_F(UpdateCheckTest, ErrorsOfTheCheckStopWithTheirText)
{
    struct TCase {
        const char* Name;
        std::function<void(TFakeExchange&)> Arrange;
        QString ServerPath;  // empty: the fake
        QString Text;
    };
    const TCase cases[] = {
        {"code 1", [](TFakeExchange& f) { MountFakeUpdateService(f, FakeUpdateError(QStringLiteral("Версия не найдена <b>"))); },
         {}, QStringLiteral("Версия не найдена <b>")},
        {"502", [](TFakeExchange& f) { f.Fail(TFakeReply::HtmlStatus(502)); }, {}, QStringLiteral("Некорректный шлюз")},
        {"400", [](TFakeExchange& f) { f.Fail(TFakeReply::HtmlStatus(400)); }, {}, QStringLiteral("Некорректный запрос")},
        {"503", [](TFakeExchange& f) { f.Fail(TFakeReply::HtmlStatus(503)); }, {}, QStringLiteral("Сервис недоступен")},
        {"fault", [](TFakeExchange& f) { f.Fail(TFakeReply::Fault(QStringLiteral("Access violation"))); }, {},
         QStringLiteral("Access violation")},
        {"closed port", [](TFakeExchange&) {}, QStringLiteral("http://127.0.0.1:%1").arg(FakeClosedPort()),
         QStringLiteral("Невозможно установить соединение с сервером")},
        {"reset", [](TFakeExchange& f) { f.Fail(TFakeReply::ResetConnection()); }, {},
         QStringLiteral("The connection with the server was reset")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FFake.ClearKnobs();
        MountFakeUpdateService(FFake);
        c.Arrange(FFake);
        FBoxes.Clear();
        TUpdateComp comp;
        comp.SetSoftwareID(kSoftwareID);
        comp.SetServerPath(c.ServerPath.isEmpty() ? FFake.BaseUrl() : c.ServerPath);
        EXPECT_EQ(comp.Execute(), 2);
        ASSERT_EQ(FBoxes.Boxes().size(), 1);
        EXPECT_EQ(FBoxes.Boxes()[0].Text, c.Text);
        EXPECT_EQ(FBoxes.Boxes()[0].Caption, QStringLiteral("Kestrona"));
        EXPECT_EQ(FBoxes.Boxes()[0].Kind, TMsgKind::Error);
    }
}

TEST_F(UpdateCheckTest, RequiredValuesAreCheckedInOrder)
{
    struct TCase {
        const char* Name;
        std::optional<TVersionBlock> Block;
        QString SoftwareID, ExecutablePath, ServerPath;
        QString Text, Caption;
    };
    const QString id = kSoftwareID, url = QStringLiteral("http://127.0.0.1:1");
    const QString exe = QStringLiteral("/opt/Kestrona/Kestrona");
    const auto full = Block(QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0"));
    TVersionBlock noTranslation = *full;
    noTranslation.Translations.clear();
    const TCase cases[] = {
        {"no block, nothing set", std::nullopt, {}, QStringLiteral("Kestrona"), {},
         QStringLiteral("Не задан параметр \"InternalName\""), {}},
        {"no translation", noTranslation, id, exe, url, QStringLiteral("Не задан параметр \"InternalName\""), {}},
        // Without FileVersion the internal name is not even read.
        {"no FileVersion", Block(QStringLiteral("Kestrona"), std::nullopt), id, exe, url,
         QStringLiteral("Не задан параметр \"InternalName\""), {}},
        {"no InternalName", Block(std::nullopt, QStringLiteral("1.83.0.0")), id, exe, url,
         QStringLiteral("Не задан параметр \"InternalName\""), {}},
        {"empty FileVersion", Block(QStringLiteral("Kestrona"), QString()), {}, exe, {},
         QStringLiteral("Не задан параметр \"CurVersion\""), QStringLiteral("Kestrona")},
        {"no SoftwareID", full, {}, QStringLiteral("Kestrona"), {}, QStringLiteral("Не задан параметр \"SoftwareID\""),
         QStringLiteral("Kestrona")},
        {"bare file name", full, id, QStringLiteral("Kestrona"), {}, QStringLiteral("Не задан параметр \"InitialDir\""),
         QStringLiteral("Kestrona")},
        {"no ServerPath", full, id, exe, {}, QStringLiteral("Не задан параметр \"ServerPath\""),
         QStringLiteral("Kestrona")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseVersionBlock(c.Block);
        FBoxes.Clear();
        TUpdateComp comp;
        comp.SetSoftwareID(c.SoftwareID);
        comp.SetExecutablePath(c.ExecutablePath);
        comp.SetServerPath(c.ServerPath);
        EXPECT_EQ(comp.Execute(), 2);
        ASSERT_EQ(FBoxes.Boxes().size(), 1);
        EXPECT_EQ(FBoxes.Boxes()[0].Text, c.Text);
        EXPECT_EQ(FBoxes.Boxes()[0].Caption, c.Caption);
        EXPECT_EQ(FBoxes.Boxes()[0].Kind, TMsgKind::Plain);
    }
    EXPECT_EQ(FFake.RequestCount(), 0);
}

TEST_F(UpdateCheckTest, DeclinedUpdateStops)
{
    MountFakeUpdateService(FFake, FakeUpdateOutdated(QStringLiteral("1.84.0.0")));
    FBoxes.Answer(TMsgResult::No);
    EXPECT_EQ(FComp.Execute(), 2);
    ASSERT_EQ(FBoxes.Boxes().size(), 1);
    const TMessageBoxRequest& box = FBoxes.Boxes()[0];
    EXPECT_EQ(box.Text, QStringLiteral("Версия программы устарела. Обновить программу?"));
    EXPECT_EQ(box.Caption, QStringLiteral("Kestrona"));
    EXPECT_EQ(box.Kind, TMsgKind::Question);
    EXPECT_EQ(box.Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(FComp.ActVersion(), QStringLiteral("1.84.0.0"));
    EXPECT_TRUE(FFake.Requests(QStringLiteral("GetDownloadLinkNew")).isEmpty());
}

TEST_F(UpdateCheckTest, OutdatedWithoutAvailableVersionStops)
{
    MountFakeUpdateService(FFake, FakeUpdateOutdated(QString()));
    EXPECT_EQ(FComp.Execute(), 2);
    ASSERT_EQ(FBoxes.Boxes().size(), 1);
    EXPECT_EQ(FBoxes.Boxes()[0].Text, QStringLiteral("не получен номер доступной версии"));
    EXPECT_EQ(FBoxes.Boxes()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(FFake.Requests(QStringLiteral("GetDownloadLinkNew")).isEmpty());
}

TEST_F(UpdateCheckTest, AcceptedUpdateHandsOverWithTenArguments)
{
    FComp.PrepareFiles(Exe());
    OfferUpdate();
    EXPECT_EQ(FComp.Execute(), 1);
    EXPECT_EQ(FBoxes.Texts(), QStringList{QStringLiteral("Версия программы устарела. Обновить программу?")});

    const auto link = FFake.Requests(QStringLiteral("GetDownloadLinkNew"));
    ASSERT_EQ(link.size(), 1);
    EXPECT_EQ(link[0].Path, QStringLiteral("/soap/IUpdateSrv"));
    EXPECT_EQ(link[0].SoapAction, QStringLiteral("\"urn:UpdateSrvIntf-IUpdateSrv#GetDownloadLinkNew\""));
    EXPECT_EQ(link[0].OperationNamespace, QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv"));
    EXPECT_EQ(link[0].ParamNames(),
              (QStringList{QStringLiteral("strSoftwareID"), QStringLiteral("strErrMsg"), QStringLiteral("iErrCode")}));
    EXPECT_EQ(link[0].Param(QStringLiteral("strSoftwareID")), QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"));

    const auto start = WaitForStart();
    ASSERT_TRUE(start);
    // No proxy: host, user and password travel as one blank each, the port as 0.
    EXPECT_EQ(start->Args, (QStringList{QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0"),
                                        QStringLiteral("1.84.0.0"), QStringLiteral(" "), QStringLiteral("0"),
                                        QStringLiteral(" "), QStringLiteral(" "), Install() + QStringLiteral("/"),
                                        QStringLiteral("http://127.0.0.1/download/KestronaSetup.exe"),
                                        QStringLiteral("ru")}));
    EXPECT_FALSE(start->Password);
    for (const QString& a : start->Args)
        EXPECT_FALSE(a.contains(QLatin1Char('"'))) << a.toStdString();
}

TEST_F(UpdateCheckTest, ProxyGoesToTheCallsAndTheUpdaterButThePasswordOnlyToItsEnvironment)
{
    TFakeProxy proxy;
    proxy.RequireBasicAuth(QStringLiteral("alice"), QStringLiteral("s3cret pass"));
    FComp.SetProxyServer(proxy.Address());
    FComp.SetProxyUser(QStringLiteral("alice"));
    FComp.SetProxyPass(QStringLiteral("s3cret pass"));
    FComp.SetLanguage(TLanguage::en);
    FComp.PrepareFiles(Exe());
    OfferUpdate();
    // An inherited value must not reach the updater in place of ours.
    qputenv("NUVOLIFT_PROXY_PASSWORD", "stale");
    const int result = FComp.Execute();
    qunsetenv("NUVOLIFT_PROXY_PASSWORD");
    EXPECT_EQ(result, 1);

    // The check and the download-address request, each let through with the user's credentials.
    QList<QByteArray> authorized;
    for (const auto& s : proxy.Seen())
        if (s.Authorized)
            authorized << s.Target;
    const QByteArray target = FFake.ServiceUrl(FakeService::Update).toUtf8();
    EXPECT_EQ(authorized, (QList<QByteArray>{target, target}));

    const auto start = WaitForStart();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->Args, (QStringList{QStringLiteral("Kestrona"), QStringLiteral("1.83.0.0"),
                                        QStringLiteral("1.84.0.0"), QStringLiteral("127.0.0.1"),
                                        QString::number(proxy.Port()), QStringLiteral("alice"), QStringLiteral(" "),
                                        Install() + QStringLiteral("/"),
                                        QStringLiteral("http://127.0.0.1/download/KestronaSetup.exe"),
                                        QStringLiteral("en")}));
    EXPECT_EQ(start->Password, QStringLiteral("s3cret pass"));
    for (const QString& a : start->Args)
        EXPECT_FALSE(a.contains(QStringLiteral("s3cret"))) << a.toStdString();
}

TEST(SplitProxyServer, HostBeforeTheFirstColonPortAfterIt)
{
    struct TCase {
        QString Proxy, Host;
        qint32 Port;
    };
    const TCase cases[] = {
        {QStringLiteral("proxy.local:3128"), QStringLiteral("proxy.local"), 3128},
        {QStringLiteral("proxy.local"), QStringLiteral("proxy.local"), 80},  // an HTTP proxy's port
        {QString(), QString(), 0},
        {QStringLiteral("proxy.local:"), QStringLiteral("proxy.local"), 80},
        {QStringLiteral("proxy.local:http"), QStringLiteral("proxy.local"), 80},
        {QStringLiteral("proxy.local:80:81"), QStringLiteral("proxy.local"), 80},
        {QStringLiteral("http://proxy.local:3128/"), QStringLiteral("proxy.local"), 3128},
        {QStringLiteral(":8080"), QString(), 0},  // no host: no proxy
    };
    for (const TCase& c : cases) {
        QString host = QStringLiteral("x");
        qint32 port = -1;
        SplitProxyServer(c.Proxy, host, port);
        EXPECT_EQ(host, c.Host) << c.Proxy.toStdString();
        EXPECT_EQ(port, c.Port) << c.Proxy.toStdString();
    }
}

// After the user accepted, an unusable download address leaves Execute for the start-up chain's
// guard, and nothing is started.
TEST_F(UpdateCheckTest, UnusableDownloadAddressThrows)
{
    struct TCase {
        const char* Name;
        TFakeUpdateServiceOptions Options;
        QString Message;
    };
    auto outdated = [](auto change) {
        TFakeUpdateServiceOptions o = FakeUpdateOutdated(QStringLiteral("1.84.0.0"));
        change(o);
        return o;
    };
    const TCase cases[] = {
        {"refused", outdated([](auto& o) { o.LinkCode = 1; o.LinkText = QStringLiteral("Дистрибутив не найден"); }),
         QStringLiteral("Дистрибутив не найден")},
        {"empty", outdated([](auto& o) { o.DownloadAddress.clear(); }), QStringLiteral("Получен неверный адрес загрузки")},
        {"ftp", outdated([](auto& o) { o.DownloadAddress = QStringLiteral("ftp://127.0.0.1/setup.exe"); }),
         QStringLiteral("Получен неверный адрес загрузки")},
        {"file", outdated([](auto& o) { o.DownloadAddress = QStringLiteral("file:///bin/sh"); }),
         QStringLiteral("Получен неверный адрес загрузки")},
        {"no host", outdated([](auto& o) { o.DownloadAddress = QStringLiteral("http:setup.exe"); }),
         QStringLiteral("Получен неверный адрес загрузки")},
        {"quote", outdated([](auto& o) { o.DownloadAddress = QStringLiteral("http://127.0.0.1/a\" b"); }),
         QStringLiteral("Получен неверный адрес загрузки")},
    };
    FComp.PrepareFiles(Exe());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OfferUpdate(c.Options);
        TUpdateComp comp;
        comp.SetSoftwareID(kSoftwareID);
        comp.SetServerPath(FFake.BaseUrl());
        try {
            comp.Execute();
            ADD_FAILURE() << "no exception";
        } catch (const EUpdateError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }

    // A failure of the request itself passes as it is.
    TFakeUpdateServiceOptions failing = FakeUpdateOutdated(QStringLiteral("1.84.0.0"));
    failing.LinkFailure = TFakeReply::HtmlStatus(502);
    OfferUpdate(failing);
    TUpdateComp comp;
    comp.SetSoftwareID(kSoftwareID);
    comp.SetServerPath(FFake.BaseUrl());
    try {
        comp.Execute();
        ADD_FAILURE() << "no exception";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(e.StatusCode(), 502);
    }

    EXPECT_FALSE(QFileInfo::exists(RecordFile()));
}

TEST_F(UpdateCheckTest, PrepareFilesCopiesTheUpdaterExecutableAndReplacesAnOldCopy)
{
    ASSERT_TRUE(QDir().mkpath(AppData() + QStringLiteral("/QUVO/Kestrona")));
    WriteFile(UserUpdater(), "old copy");
    EXPECT_EQ(FComp.PrepareFiles(Exe()), 0);

    QFile copy(UserUpdater());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile original(QStringLiteral(KESTRONA_RECORD_ARGS));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == original.readAll());
    EXPECT_TRUE(QFileInfo(UserUpdater()).isExecutable());
    EXPECT_EQ(QDir(AppData() + QStringLiteral("/QUVO/Kestrona")).entryList(QDir::Files),
              QStringList{QStringLiteral("Nuvolift")});

    // Nothing to copy: the old copy stays.
    QFile::remove(Install() + QStringLiteral("/_Nuvolift"));
    EXPECT_EQ(FComp.PrepareFiles(Exe()), 0);
    EXPECT_TRUE(QFileInfo(UserUpdater()).isFile());
}

TEST_F(UpdateCheckTest, LocalInstallationCopiesNothingButStillLooksInTheUserFolder)
{
    WriteFile(Exe() + QStringLiteral(".loc"), "");
    EXPECT_TRUE(FComp.IsQUVOTrader(Exe()));
    EXPECT_EQ(FComp.PrepareFiles(Exe()), 0);
    EXPECT_FALSE(QFileInfo::exists(AppData() + QStringLiteral("/QUVO")));

    OfferUpdate();
    EXPECT_EQ(FComp.Execute(), 2);
    EXPECT_EQ(FBoxes.Texts(), (QStringList{QStringLiteral("Версия программы устарела. Обновить программу?"),
                                           QStringLiteral("Невозможно найти файл: ") + UserUpdater()}));
    EXPECT_EQ(FBoxes.Boxes().last().Kind, TMsgKind::Error);
    EXPECT_EQ(FBoxes.Boxes().last().Caption, QStringLiteral("Kestrona"));
}

TEST_F(UpdateCheckTest, CopyGoesUnderTheFileNameStartUnderTheInternalName)
{
    const QString renamed = Install() + QStringLiteral("/KestronaBeta");
    ASSERT_TRUE(QFile::rename(Exe(), renamed));
    FComp.SetExecutablePath(renamed);
    FComp.PrepareFiles(renamed);
    EXPECT_TRUE(QFileInfo(UserUpdater(QStringLiteral("KestronaBeta"))).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(UserUpdater()));

    OfferUpdate();
    EXPECT_EQ(FComp.Execute(), 2);
    EXPECT_EQ(FBoxes.Texts().last(), QStringLiteral("Невозможно найти файл: ") + UserUpdater());

    // With a copy under the internal name that one is started.
    ASSERT_TRUE(QDir().mkpath(AppData() + QStringLiteral("/QUVO/Kestrona")));
    ASSERT_TRUE(QFile::copy(UserUpdater(QStringLiteral("KestronaBeta")), UserUpdater()));
    OfferUpdate();
    TUpdateComp comp;
    comp.SetSoftwareID(kSoftwareID);
    comp.SetServerPath(FFake.BaseUrl());
    comp.SetExecutablePath(renamed);
    EXPECT_EQ(comp.Execute(), 1);
    const auto start = WaitForStart();
    ASSERT_TRUE(start);
    ASSERT_EQ(start->Args.size(), 10);
    EXPECT_EQ(start->Args[0], QStringLiteral("Kestrona"));
    EXPECT_EQ(start->Args[7], Install() + QStringLiteral("/"));
}

TEST_F(UpdateCheckTest, UpdaterThatCannotStartStops)
{
    ASSERT_TRUE(QDir().mkpath(AppData() + QStringLiteral("/QUVO/Kestrona")));
    WriteFile(UserUpdater(), "neither a program nor a script\n");
    QFile::setPermissions(UserUpdater(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OfferUpdate();
    EXPECT_EQ(FComp.Execute(), 2);
    EXPECT_EQ(FBoxes.Texts().last(), QStringLiteral("Невозможно запустить файл: ") + UserUpdater());
    EXPECT_EQ(FBoxes.Boxes().last().Kind, TMsgKind::Error);
    EXPECT_EQ(FBoxes.Boxes().last().Caption, QStringLiteral("Kestrona"));
}

TEST_F(UpdateCheckTest, IniPathBesideALocalInstallationElseInTheUserFolder)
{
    EXPECT_FALSE(FComp.IsQUVOTrader(Exe()));
    EXPECT_EQ(FComp.GetIniPath(Exe()), AppData() + QStringLiteral("/QUVO/Kestrona/Kestrona.ini"));
    WriteFile(Exe() + QStringLiteral(".loc"), "");
    EXPECT_EQ(FComp.GetIniPath(Exe()), Exe() + QStringLiteral(".ini"));
    EXPECT_EQ(FComp.GetUserAppDir(), AppData());
    EXPECT_EQ(FComp.GetUserDocDir(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// The waiting window closed by the user: the check is abandoned and the start-up goes on.
TEST_F(UpdateCheckTest, ClosingTheWaitingWindowGoesOn)
{
    MountFakeUpdateService(FFake, FakeUpdateError(QStringLiteral("не дождались")));
    FFake.Delay(3000, -1, QStringLiteral("CheckVersionNew"));
    QTimer::singleShot(300, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormSplashNuvolift") && w->isVisible())
                w->close();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(FComp.Execute(), 0);
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_TRUE(FBoxes.Boxes().isEmpty());
    // The worker is not waited for, but it ends by itself.
    EXPECT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; }, 5000));
    EXPECT_TRUE(FBoxes.Boxes().isEmpty());
}

} // namespace
