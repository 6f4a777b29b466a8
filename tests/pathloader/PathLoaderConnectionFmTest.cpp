/*
 * Drives the connection window through its connecting, aborted and error states against a fake
 * service, and checks what it shows, what it sends and what it hands back. The fixture replaces
 * the proxy sources and the link opener, so proxies come from a field and opened links land in a
 * list. Tests open the window without blocking and let WaitUntil pass the time until the state
 * changes; one test goes through the modal call instead. Once the window is closed, TakeResult
 * tells whether there is an answer and copies it, or the error text, into the arguments.
 */
#include "clientlib/pathloader/qvoPathLoader.h"
#include "clientlib/pathloader/qvoPathLoaderCommon.h"
#include "clientlib/pathloader/qvoRichEditURL.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakePathLoaderService.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PathLoaderConnectionFm : public testing::Test {
protected:
    void SetUp() override
    {
        // The lambda returns Sources as it stands at the time of the call, so a test that needs
        // other proxies has to change the field before it opens the window.
        SetPathLoaderProxySources([this] { return Sources; });
        SetURLOpener([this](const QString& url) { Opened << url; });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture, so they are taken out before it is destroyed.
        SetPathLoaderProxySources({});
        SetURLOpener({});
        // Errors belong inside the window, so a message box in any of these tests is a failure.
        // The texts are joined into the failure message.
        EXPECT_TRUE(Boxes.Texts().isEmpty()) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
    }

    // Delay 0 gives the shortest wait before the first request, 100 ms. The proxy stays empty,
    // which makes the window show the system proxy in its edit.
    TPathLoaderConnectionArgs Args(const QString& list)
    {
        TPathLoaderConnectionArgs args;
        args.Caption = QStringLiteral("Kestrona 1.83");
        args.PathLoaderURL = list;
        args.Delay = 0;
        args.SoftwareID = QStringLiteral("{SOFT}");
        return args;
    }

    // Init comes before show, so the window is already in its starting mode when it appears.
    // show() does not block, and the caller must let events run before the first request can go
    // out.
    std::unique_ptr<TfmPathLoaderConnection> Open(const TPathLoaderConnectionArgs& args)
    {
        auto fm = std::make_unique<TfmPathLoaderConnection>();
        fm->Init(args);
        fm->show();
        return fm;
    }

    // Finds a control by object name and type, so renaming a control in the window breaks these
    // tests. The name is printed when the lookup fails.
    template <class T>
    static T* Child(QWidget* fm, const char* name)
    {
        T* w = fm->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QString Status(QWidget* fm) { return Child<QLabel>(fm, "lblStatus")->text(); }
    static QString Tips(QWidget* fm) { return Child<TRichEditURL>(fm, "redtTips")->toPlainText(); }
    // isVisible() is true only when the control and all its parents are shown, so a control on a
    // hidden panel counts as hidden.
    static bool Shown(QWidget* fm, const char* name) { return Child<QWidget>(fm, name)->isVisible(); }

    TPathLoaderProxySources Sources{1, QStringLiteral("sys:3128"), QStringLiteral("ff:8080")};
    QStringList Opened;
    TRecordingMessageBoxes Boxes;
    TFakeExchange Fake;
};

} // namespace

TEST_F(PathLoaderConnectionFm, HttpErrorShowsTheAdviceAndTheProxyPanelAndTryAgainConnects)
{
    // Only the first request fails. The second one, made by the try again button, gets the normal
    // answer, hence the two requests counted at the end.
    Fake.Fail(TFakeReply::HtmlStatus(503), 1);
    MountFakePathLoaderService(Fake);
    auto fm = Open(Args(Fake.BaseUrl()));
    // These checks follow Open directly, before the 100 ms timer has had a chance to fire, so the
    // window is still in its connecting mode.
    EXPECT_EQ(Status(fm.get()), QStringLiteral("Идет соединение с ЗОРВ"));
    EXPECT_EQ(fm->height(), 113);
    EXPECT_EQ(fm->TimerInterval(), 100);
    EXPECT_TRUE(Shown(fm.get(), "imgConnection"));
    EXPECT_TRUE(Shown(fm.get(), "btnAbort"));
    EXPECT_FALSE(Shown(fm.get(), "pnlProxy"));
    EXPECT_FALSE(Shown(fm.get(), "pnlTips"));
    SaveScreenshot(fm.get(), QStringLiteral("PathLoaderConnection_connecting"));

    // Close to the bottom of the work area: growing must keep the window inside.
    const QRect area = GetWorkArea();
    // Leaves 10 pixels below the window. The error mode grows it from 113 to 468, which is 355
    // more; growing evenly around the centre would push the bottom down by about 177 and out of
    // the work area.
    fm->move(fm->x(), area.top() + area.height() - fm->frameGeometry().height() - 10);

    ASSERT_TRUE(WaitUntil([&] { return fm->State().ShowMode == smError; }));
    EXPECT_EQ(Status(fm.get()), QStringLiteral("Ошибка соединения"));
    EXPECT_EQ(Tips(fm.get()), QStringLiteral("Ошибка:\n(503) Сервис недоступен\n\nРекомендации по устранению:\n"
                                             "* Повторите попытку через несколько минут"));
    EXPECT_EQ(fm->height(), 468);
    // Top plus height is the first row below the area, while QRect::bottom() would be one less.
    // Both sides are computed the same way.
    EXPECT_LE(fm->frameGeometry().top() + fm->frameGeometry().height(), area.top() + area.height());
    EXPECT_TRUE(Shown(fm.get(), "imgError"));
    EXPECT_FALSE(Shown(fm.get(), "imgConnection"));
    EXPECT_TRUE(Shown(fm.get(), "btnTryAgain"));
    EXPECT_FALSE(Shown(fm.get(), "btnAbort"));
    EXPECT_TRUE(Shown(fm.get(), "pnlProxy"));
    EXPECT_TRUE(Child<QLineEdit>(fm.get(), "edtProxyServer")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(fm.get(), "btnImportProxy")->isEnabled());
    // The arguments named no proxy server, so the edit is filled with the system proxy from
    // Sources.
    EXPECT_EQ(Child<QLineEdit>(fm.get(), "edtProxyServer")->text(), QStringLiteral("sys:3128"));
    SaveScreenshot(fm.get(), QStringLiteral("PathLoaderConnection_error"));

    // The system proxy in the edit goes to the worker as empty: the call is direct.
    Child<QPushButton>(fm.get(), "btnTryAgain")->click();
    // The click handler runs before click() returns, so the mode has already changed back here.
    EXPECT_EQ(fm->State().ShowMode, smConnecting);
    // A successful answer closes the window without any action by the user.
    ASSERT_TRUE(WaitUntil([&] { return !fm->isVisible(); }));
    TPathLoaderConnectionArgs result = Args(QString());
    ASSERT_TRUE(fm->TakeResult(result));
    EXPECT_EQ(result.Menu, QStringLiteral("Тест"));
    // The system proxy shown in the edit is not returned as the user's own setting. Otherwise a
    // later change of the system proxy would go unnoticed.
    EXPECT_EQ(result.Proxy, TProxySettings{});
    EXPECT_EQ(Fake.RequestCount(), 2);
}

// The modal call blocks until the window closes and writes the answer into the same arguments it
// was given.
TEST_F(PathLoaderConnectionFm, ModalRunReturnsTheAnswerAndTheProxyAsEdited)
{
    TFakeProxy proxy;
    // The fake proxy plays the system proxy, so its address is what the edit shows. Its list of
    // seen requests must stay empty, which proves that the worker connected directly.
    Sources.SystemProxy = proxy.Address();
    MountFakePathLoaderService(Fake);
    TPathLoaderConnectionArgs args = Args(Fake.BaseUrl());
    args.Proxy = {QString(), QStringLiteral("user"), QStringLiteral("secret")};
    // An old value that the answer has to replace.
    args.Menu = QStringLiteral("stale");
    // Never hang the run: close whatever is modal after a while.
    QTimer::singleShot(15000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    ASSERT_TRUE(ShowPathLoaderConnection(args));
    EXPECT_EQ(args.Menu, QStringLiteral("Тест"));
    // The answer's paths arrive as four addresses separated by tabs, here all the address of the
    // fake.
    EXPECT_EQ(args.Paths, Fake.BaseUrl() + QLatin1Char('\t') + Fake.BaseUrl() + QLatin1Char('\t') + Fake.BaseUrl() +
                              QLatin1Char('\t') + Fake.BaseUrl());
    // The user name and password come back as given even though no server is set.
    EXPECT_EQ(args.Proxy, (TProxySettings{QString(), QStringLiteral("user"), QStringLiteral("secret")}));
    EXPECT_EQ(args.ErrorText, QString());
    EXPECT_TRUE(proxy.Seen().isEmpty());
    ASSERT_EQ(Fake.RequestCount(), 1);
    EXPECT_EQ(Fake.LastRequest().Param(QStringLiteral("SoftwareID")), QStringLiteral("{SOFT}"));
}

TEST_F(PathLoaderConnectionFm, AbortShowsTheProxyPanelAndIgnoresTheLateAnswer)
{
    MountFakePathLoaderService(Fake);
    // The answer is held back for 700 ms so that the abort falls while the request is still
    // running.
    Fake.Delay(700);
    auto fm = Open(Args(Fake.BaseUrl()));
    ASSERT_TRUE(WaitUntil([&] { return fm->InProcess(); }));
    Child<QPushButton>(fm.get(), "btnAbort")->click();
    EXPECT_FALSE(fm->InProcess());
    EXPECT_EQ(fm->State().ShowMode, smAborted);
    EXPECT_EQ(Status(fm.get()), QStringLiteral("Соединение прервано пользователем"));
    // The connecting height of 113 plus 127 for the proxy panel; the advice stays hidden because
    // the user's own abort is not an error.
    EXPECT_EQ(fm->height(), 240);
    EXPECT_TRUE(Shown(fm.get(), "imgAbort"));
    EXPECT_TRUE(Shown(fm.get(), "pnlProxy"));
    EXPECT_FALSE(Shown(fm.get(), "pnlTips"));
    SaveScreenshot(fm.get(), QStringLiteral("PathLoaderConnection_aborted"));

    // The abandoned worker's answer changes nothing.
    WaitUntil([] { return false; }, 1200);
    EXPECT_TRUE(fm->isVisible());
    EXPECT_EQ(fm->State().ShowMode, smAborted);

    fm->reject();
    TPathLoaderConnectionArgs result = Args(QString());
    // A marker value: without an answer, TakeResult must return false and leave the caller's proxy
    // as it was.
    result.Proxy.Server = QStringLiteral("given:1");
    EXPECT_FALSE(fm->TakeResult(result));
    EXPECT_EQ(result.ErrorText, QString());
    EXPECT_EQ(result.Proxy.Server, QStringLiteral("given:1"));
}

TEST_F(PathLoaderConnectionFm, RefusalLocksTheProxyAndTheMailLinkCarriesTheError)
{
    TFakePathLoaderOptions options;
    options.Refuse = true;
    // The text contains characters that have a meaning in a mail link, so the checks below show
    // whether they were encoded.
    options.RefusalText = QStringLiteral("Доступ закрыт & cc=x@evil.test");
    MountFakePathLoaderService(Fake, options);
    // The list has two lines, the first a single space. The connection still reaches the second
    // address, and the mail later lists both, the blank one as URL[0].
    TPathLoaderConnectionArgs args = Args(QStringLiteral(" \r\n") + Fake.BaseUrl());
    args.MenuID = QStringLiteral("M1");
    auto fm = Open(args);
    ASSERT_TRUE(WaitUntil([&] { return fm->State().ShowMode == smError; }));
    // The service did answer, so the status speaks of the request and not of the connection, and
    // the error text has no number in brackets.
    EXPECT_EQ(Status(fm.get()), QStringLiteral("Ошибка обработки запроса на подключение"));
    EXPECT_EQ(Tips(fm.get()), QStringLiteral("Ошибка:\nДоступ закрыт & cc=x@evil.test\n\nРекомендации по устранению:\n"
                                             "* Свяжитесь со службой технической поддержки. "
                                             "(mailto:support@exchange.invalid)"));
    EXPECT_TRUE(Shown(fm.get(), "pnlProxy"));
    // The panel stays visible but locked, since another proxy would not change a refusal by the
    // service.
    for (const char* name : {"edtProxyServer", "edtProxyUser", "edtProxyPassword", "btnImportProxy", "lblProxyServer",
                             "lblProxyUser", "lblProxyPassword"})
        EXPECT_FALSE(Child<QWidget>(fm.get(), name)->isEnabled()) << name;

    SaveScreenshot(fm.get(), QStringLiteral("PathLoaderConnection_refused"));

    auto* tips = Child<TRichEditURL>(fm.get(), "redtTips");
    ASSERT_EQ(tips->Links(), (QStringList{QStringLiteral("mailto:support@exchange.invalid")}));
    // Emits the signal that a click on the link would send, so the test does not depend on where
    // the link is drawn.
    emit tips->OnURLClick(tips->Links()[0]);
    ASSERT_EQ(Opened.size(), 1);
    const QString mail = Opened[0];
    // The mail carries the current time, which cannot be known here, so the text before it and the
    // text after it are compared separately.
    EXPECT_TRUE(mail.startsWith(QStringLiteral(
        "mailto:support@exchange.invalid?subject=PathLoader%20Error&Body=Error%20message%3A%20"
        "%D0%94%D0%BE%D1%81%D1%82%D1%83%D0%BF%20%D0%B7%D0%B0%D0%BA%D1%80%D1%8B%D1%82%20%26%20cc%3Dx%40evil.test%0D%0A"
        "Time%20%3D%20")))
        << mail.toStdString();
    EXPECT_TRUE(mail.endsWith(QStringLiteral("%0D%0ATitle%20%3D%20Kestrona%201.83%0D%0AID%20%3D%20%7BSOFT%7D%20%3A%20M1%0D%0A"
                                             "URL%5B0%5D%20%3D%20%20%0D%0AURL%5B1%5D%20%3D%20") +
                              QString::fromLatin1(QUrl::toPercentEncoding(Fake.BaseUrl())) + QStringLiteral("%0D%0A")))
        << mail.toStdString();
    // The one ampersand left separates the subject from the body. The one in the refusal text has
    // become %26, so the text cannot add a field to the link.
    EXPECT_EQ(mail.count(QLatin1Char('&')), 1);
    EXPECT_FALSE(mail.contains(QLatin1Char(' ')));

    // Another link is opened as it stands.
    fm->redtTipsURLClick(QStringLiteral("http://a.test/x"));
    EXPECT_EQ(Opened.value(1), QStringLiteral("http://a.test/x"));

    fm->close();
    TPathLoaderConnectionArgs result;
    // No answer means false, but unlike after an abort the caller gets the error text, without the
    // heading and the advice.
    EXPECT_FALSE(fm->TakeResult(result));
    EXPECT_EQ(result.ErrorText, QStringLiteral("Доступ закрыт & cc=x@evil.test"));
}

TEST_F(PathLoaderConnectionFm, ProxyPasswordMasksWithStars)
{
    TfmPathLoaderConnection form;
    auto* edit = Child<QLineEdit>(&form, "edtProxyPassword");
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("pass"));
    // displayText() returns what the edit paints. Qt takes the mask character from the style, so
    // stars appear only if the window asks for them.
    EXPECT_EQ(edit->displayText(), QStringLiteral("****"));
}

TEST_F(PathLoaderConnectionFm, WithoutProxySettingNoPanelAndTheShortDelay)
{
    // A closed local port makes the connection fail at once, without a service.
    TPathLoaderConnectionArgs args = Args(QStringLiteral("http://127.0.0.1:%1").arg(FakeClosedPort()));
    args.AllowSetProxy = false;
    args.Delay = 3;
    auto fm = Open(args);
    // The requested 3 seconds are ignored when the proxy cannot be set, and the first request goes
    // out after 100 ms.
    EXPECT_EQ(fm->TimerInterval(), 100);
    ASSERT_TRUE(WaitUntil([&] { return fm->State().ShowMode == smError; }));
    EXPECT_EQ(Tips(fm.get()), QStringLiteral("Ошибка:\n(12029) Невозможно установить соединение с сервером\n\n"
                                             "Рекомендации по устранению:\n* Свяжитесь со службой технической поддержки."));
    EXPECT_TRUE(Child<TRichEditURL>(fm.get(), "redtTips")->Links().isEmpty());
    EXPECT_FALSE(Shown(fm.get(), "pnlProxy"));
    // The full error height of 468 less the 127 of the proxy panel.
    EXPECT_EQ(fm->height(), 341);
}

// Blank lines are not tried as addresses. The text carries no code in brackets and the status is
// the one for connections, so this error is kept apart from a refusal by the service.
TEST_F(PathLoaderConnectionFm, BlankListEndsInTheErrorState)
{
    auto fm = Open(Args(QStringLiteral("  \r\n\r\n")));
    ASSERT_TRUE(WaitUntil([&] { return fm->State().ShowMode == smError; }));
    EXPECT_FALSE(fm->InProcess());
    EXPECT_TRUE(Tips(fm.get()).startsWith(QStringLiteral("Ошибка:\nНе задан ни один адрес подключения\n\n")));
    EXPECT_EQ(Status(fm.get()), QStringLiteral("Ошибка соединения"));
}

TEST_F(PathLoaderConnectionFm, StartsInTheErrorStateWhenAsked)
{
    MountFakePathLoaderService(Fake);
    TPathLoaderConnectionArgs args = Args(Fake.BaseUrl());
    args.StartWithError = TServiceFailure{QStringLiteral("Получен неполный список адресов подключения"), -1};
    args.Proxy.Server = QStringLiteral("own:1");
    auto fm = Open(args);
    EXPECT_EQ(fm->State().ShowMode, smError);
    // No first request is scheduled when the window starts with an error.
    EXPECT_EQ(fm->TimerInterval(), -1);
    EXPECT_EQ(Status(fm.get()), QStringLiteral("Ошибка обработки запроса на подключение"));
    EXPECT_EQ(Child<QLineEdit>(fm.get(), "edtProxyServer")->text(), QStringLiteral("own:1"));
    // Three times the usual 100 ms delay, so a timer started by mistake would have sent its
    // request by now.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(Fake.RequestCount(), 0);
}

TEST_F(PathLoaderConnectionFm, ImportMenuOffersTheSystemAndTheBrowserProxy)
{
    // The first value selects the browser whose item is offered, here the Opera one. The empty
    // system proxy tests the caption for no proxy.
    Sources = {2, QString(), QStringLiteral("opera:3128")};
    auto fm = Open(Args(QStringLiteral("http://a.test")));
    // Aborting before the first timer fires brings up the proxy panel without a request to the
    // address.
    fm->btnAbortClick();
    auto* menu = Child<QMenu>(fm.get(), "pmnuProxy");
    QStringList shown;
    // The menu also holds the items of the other browsers, hidden, so only visible ones are
    // collected.
    for (QAction* a : menu->actions())
        if (a->isVisible())
            shown << a->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("miOpera=opera:3128"), QStringLiteral("miIE=без прокси")}));

    auto* edit = Child<QLineEdit>(fm.get(), "edtProxyServer");
    menu->findChild<QAction*>(QStringLiteral("miOpera"))->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("opera:3128"));
    // The item's caption says there is no proxy, but choosing it must clear the edit and not copy
    // the caption into it.
    menu->findChild<QAction*>(QStringLiteral("miIE"))->trigger();
    EXPECT_EQ(edit->text(), QString());
}
