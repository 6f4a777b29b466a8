/*
 * Checks the logic behind the connection window without creating a window. The state object is
 * given the settings, the addresses and the last error. From these it derives plain values: which
 * controls show in a mode, the advice text with its bold ranges, the first delay, the proxy to
 * show or to store, and the support mail link. ReceiveError has to come before the calls that
 * depend on the error, since the status, the advice and the mail all read what it stored. Two free
 * functions, for the window position and the proxy import menu, are tested with plain arguments.
 */
#include "clientlib/pathloader/qvoPathLoaderConnectionState.h"

#include <gtest/gtest.h>

namespace {

// Builds a state as it is after a failed request. The error is stored before the mode is set
// because the status text depends on the code. Two addresses are given so that a test can tell
// that the advice quotes the first.
TPathLoaderConnectionState ErrorState(int code, const QString& message, bool allowSetProxy = true)
{
    TPathLoaderConnectionState s;
    s.AllowSetProxy = allowSetProxy;
    s.PathLoaderURL = {QStringLiteral("http://first.test/scripts/PathLoaderSrv.dll"),
                       QStringLiteral("http://second.test/scripts/PathLoaderSrv.dll")};
    s.ReceiveError(message, code);
    s.SetShowMode(smError);
    return s;
}

const QString Head = QStringLiteral("Ошибка:\n");
const QString Recommendations = QStringLiteral("\n\nРекомендации по устранению:\n");

} // namespace

// Each row gives a mode, the proxy permission and an error code, then the expected view in the
// order of the fields.
TEST(PathLoaderConnectionState, ModesShowTheirControlsTextsAndHeights)
{
    struct TCase {
        int Mode;
        bool Allow;
        int Code;
        bool Connection, Abort, Error, AbortButton, TryAgain, ProxyEnabled, Tips, Proxy;
        int Height;
        const char* Status;
    };
    // The heights add up from 113 for the bare window, 127 for the proxy panel and 228 for the
    // advice: 113 + 127 = 240, 113 + 228 = 341, and all three make 468. With code -1 the proxy
    // panel is visible but disabled.
    const TCase cases[] = {
        {smConnecting, true, 0, true, false, false, true, false, false, false, false, 113, "Идет соединение с ЗОРВ"},
        {smAborted, true, 0, false, true, false, false, true, true, false, true, 240, "Соединение прервано пользователем"},
        {smAborted, false, 0, false, true, false, false, true, false, false, false, 113, "Соединение прервано пользователем"},
        {smError, true, 503, false, false, true, false, true, true, true, true, 468, "Ошибка соединения"},
        {smError, true, -1, false, false, true, false, true, false, true, true, 468, "Ошибка обработки запроса на подключение"},
        {smError, false, 12029, false, false, true, false, true, false, true, false, 341, "Ошибка соединения"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " allow " << c.Allow << " code " << c.Code);
        TPathLoaderConnectionState s;
        s.AllowSetProxy = c.Allow;
        // Set directly, without ReceiveError, because the view depends on the code and not on the
        // message.
        s.ErrorCode = c.Code;
        const TPathLoaderConnectionView v = s.SetShowMode(c.Mode);
        EXPECT_EQ(s.ShowMode, c.Mode);
        EXPECT_EQ(v.ConnectionPicture, c.Connection);
        EXPECT_EQ(v.AbortPicture, c.Abort);
        EXPECT_EQ(v.ErrorPicture, c.Error);
        EXPECT_EQ(v.AbortButton, c.AbortButton);
        EXPECT_EQ(v.TryAgainButton, c.TryAgain);
        EXPECT_EQ(v.ProxyEnabled, c.ProxyEnabled);
        EXPECT_EQ(v.TipsVisible, c.Tips);
        EXPECT_EQ(v.ProxyVisible, c.Proxy);
        EXPECT_EQ(v.ClientHeight, c.Height);
        EXPECT_EQ(v.Status, QString::fromUtf8(c.Status));
    }
}

// Only a code above zero is put in front of the message. Zero and -1 have no number worth showing,
// so their text stays as it came.
TEST(PathLoaderConnectionState, ErrorTextCarriesAPositiveCode)
{
    TPathLoaderConnectionState s;
    s.ReceiveError(QStringLiteral("Сервис недоступен"), 503);
    EXPECT_EQ(s.ErrorMessage, QStringLiteral("(503) Сервис недоступен"));
    s.ReceiveError(QStringLiteral("Приложение не зарегистрировано"), -1);
    EXPECT_EQ(s.ErrorMessage, QStringLiteral("Приложение не зарегистрировано"));
    s.ReceiveError(QStringLiteral("Broken answer"), 0);
    EXPECT_EQ(s.ErrorMessage, QStringLiteral("Broken answer"));
    EXPECT_EQ(s.ErrorCode, 0);

    // Clearing must remove a previous answer as well as the error, so that a new attempt starts
    // with neither.
    s.MenuList = QStringLiteral("x");
    s.ClearResults();
    EXPECT_EQ(s.ErrorMessage, QString());
    EXPECT_EQ(s.MenuList, QString());
    EXPECT_EQ(s.ErrorCode, 0);
}

// These codes each lead to one line of advice. Codes 407 and 503 have their own; the others listed
// here point to support, with a mail link.
TEST(PathLoaderConnectionState, AdviceByErrorCode)
{
    const QString support = QStringLiteral("* Свяжитесь со службой технической поддержки. (mailto:support@exchange.invalid)");
    struct TCase {
        int Code;
        QString Advice;
    };
    const TCase cases[] = {
        {400, support},
        {403, support},
        {404, support},
        {500, support},
        {-1, support},
        {407, QStringLiteral("* Проверьте настройки прокси-сервера")},
        {503, QStringLiteral("* Повторите попытку через несколько минут")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        const auto s = ErrorState(c.Code, QStringLiteral("Текст"));
        const TPathLoaderTips tips = s.FillTips();
        // Matching from the heading to the end of the text proves that the advice is this one line
        // and nothing more.
        EXPECT_TRUE(tips.Text.endsWith(Recommendations + c.Advice)) << tips.Text.toStdString();
    }
}

// A code without advice of its own gets the general list, which names the first address twice and
// never the second.
TEST(PathLoaderConnectionState, OtherCodesGiveTheFourLinesWithTheFirstAddress)
{
    const auto s = ErrorState(502, QStringLiteral("Плохой шлюз"));
    const TPathLoaderTips tips = s.FillTips();
    EXPECT_EQ(tips.Text,
              QStringLiteral("Ошибка:\n(502) Плохой шлюз\n\nРекомендации по устранению:\n"
                             "* Проверьте Ваше соединение с Интернет\n"
                             "* Если соединение с Интернет осуществляется через прокси-сервер, проверьте настройки "
                             "прокси-сервера (обратитесь к Вашему техническому специалисту)\n"
                             "* Проверьте из браузера доступность адреса http://first.test/scripts/PathLoaderSrv.dll\n"
                             "* Если у Вас включен файрвол(брандмауэр) или установлен антивирус, проверьте, не "
                             "блокируют ли они соединение данного приложения с адресом "
                             "http://first.test/scripts/PathLoaderSrv.dll (обратитесь к Вашему техническому "
                             "специалисту)"));
    // The two headings are bold: "Ошибка:" and "Рекомендации по устранению:".
    ASSERT_EQ(tips.Bold.size(), 2);
    // Ranges are a start and a length in characters. The first heading has 7. The second starts at
    // 27: 7 for the heading, 1 line feed, 17 for "(502) Плохой шлюз" and 2 line feeds.
    EXPECT_EQ(tips.Bold[0], (TTextRange{0, 7}));
    EXPECT_EQ(tips.Bold[1], (TTextRange{27, 27}));
    EXPECT_EQ(tips.Text.mid(27, 27), QStringLiteral("Рекомендации по устранению:"));
}

// Without the proxy setting the code no longer matters: 407 and 503 lose their own advice, and the
// support line comes without the mail address.
TEST(PathLoaderConnectionState, WithoutProxySettingEveryErrorGetsTheSupportLineWithoutLink)
{
    for (int code : {-1, 0, 407, 502, 503, 12029}) {
        SCOPED_TRACE(code);
        const auto s = ErrorState(code, QStringLiteral("Текст"), false);
        // Section -1 is the text after the last line feed, which is the last line of advice.
        EXPECT_EQ(s.FillTips().Text.section(QLatin1Char('\n'), -1),
                  QStringLiteral("* Свяжитесь со службой технической поддержки."));
    }
}

// The CR LF in the message becomes one character, and the bold range has to be counted after that.
// Here the second heading starts at 8 + 12 + 2 = 22; counting the CR as well would shift the bold
// text by one.
TEST(PathLoaderConnectionState, MultiLineErrorKeepsTheBoldHeadingInPlace)
{
    const auto s = ErrorState(0, QStringLiteral("first\r\nsecond"));
    const TPathLoaderTips tips = s.FillTips();
    EXPECT_TRUE(tips.Text.startsWith(Head + QStringLiteral("first\nsecond") + Recommendations));
    EXPECT_EQ(tips.Text.mid(tips.Bold[1].Start, tips.Bold[1].Length), QStringLiteral("Рекомендации по устранению:"));
}

// The delay is given in seconds and returned in milliseconds. Zero, a negative value or a
// forbidden proxy setting gives 100, never an immediate or negative interval.
TEST(PathLoaderConnectionState, FirstRequestDelay)
{
    TPathLoaderConnectionState s;
    s.AllowSetProxy = true;
    EXPECT_EQ(s.DelayIntervalMs(3), 3000);
    EXPECT_EQ(s.DelayIntervalMs(0), 100);
    EXPECT_EQ(s.DelayIntervalMs(-2), 100);
    s.AllowSetProxy = false;
    EXPECT_EQ(s.DelayIntervalMs(3), 100);
}

// An empty stored proxy is shown as the system proxy, and the system proxy read back from the edit
// is stored as empty. The two conversions must stay a pair, or simply opening and closing the
// window would turn the system proxy into the user's own.
TEST(PathLoaderConnectionState, ProxyEqualToTheSystemProxyMeansEmpty)
{
    TPathLoaderConnectionState s;
    s.SystemProxy = QStringLiteral("sys:3128");
    EXPECT_EQ(s.ProxyForEdit(QString()), QStringLiteral("sys:3128"));
    EXPECT_EQ(s.ProxyForEdit(QStringLiteral("own:8080")), QStringLiteral("own:8080"));
    EXPECT_EQ(s.ProxyFromEdit(QStringLiteral("sys:3128")), QString());
    EXPECT_EQ(s.ProxyFromEdit(QStringLiteral("own:8080")), QStringLiteral("own:8080"));
    EXPECT_EQ(s.ProxyFromEdit(QString()), QString());
}

// The new top is the old top plus half the difference in height: 300 + (150 - 500) / 2 = 125. It
// is then limited to the top of the area, and after that to the bottom. The order shows in the
// last case: -315 becomes 0, and as 800 does not fit in 740 the result is -60.
TEST(PathLoaderConnectionState, WindowTopKeepsTheCentreWithinTheWorkArea)
{
    const QRect area(0, 0, 1024, 740);  // bottom (exclusive) at 740
    struct TCase {
        int OldTop, OldHeight, NewHeight, Top;
    };
    const TCase cases[] = {
        {300, 150, 500, 125},   // grows around its centre
        {300, 500, 150, 475},   // shrinks around its centre
        {300, 150, 151, 300},   // half a pixel rounds toward zero
        {50, 150, 500, 0},      // not above the work area
        {600, 150, 500, 240},   // near the bottom it moves up to stay inside
        {10, 150, 800, -60},    // taller than the area: the bottom wins
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.OldTop);
        EXPECT_EQ(PathLoaderWindowTop(c.OldTop, c.OldHeight, c.NewHeight, area), c.Top);
    }
    // An area that does not start at 0, as with a bar along the top of the screen: the window
    // moves down to 30 even though its height is unchanged.
    EXPECT_EQ(PathLoaderWindowTop(0, 150, 150, QRect(0, 30, 800, 570)), 30);
}

TEST(PathLoaderConnectionState, MailLinkEncodesSubjectAndEveryValue)
{
    TPathLoaderConnectionState s;
    s.SoftwareID = QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}");
    s.MenuID = QStringLiteral("M 1");
    // The empty address in the middle keeps its place in the mail as URL[1], so the numbers match
    // the positions in the list.
    s.PathLoaderURL = {QStringLiteral("http://a.test/x"), QString(), QStringLiteral("http://b.test/y")};
    // An error text that would add recipients or end the body if it went in unencoded.
    s.ReceiveError(QStringLiteral("Bad & worse?cc=evil@x.test&body=Текст"), 502);
    // The time, application name and title are passed in, which makes the whole link predictable
    // and lets it be compared exactly.
    const QString link = s.MailLink(QStringLiteral("mailto:support@exchange.invalid"),
                                    QStringLiteral("05.03.2024 10:07:09"), QStringLiteral("Kestrona"),
                                    QStringLiteral("Kestrona 1.83"));
    // Each value is percent-encoded, with spaces as %20 and line ends as %0D%0A. The only plain
    // ampersand is the one before Body.
    EXPECT_EQ(link,
              QStringLiteral("mailto:support@exchange.invalid?subject=PathLoader%20Error&Body="
                             "Error%20message%3A%20%28502%29%20Bad%20%26%20worse%3Fcc%3Devil%40x.test%26body%3D"
                             "%D0%A2%D0%B5%D0%BA%D1%81%D1%82%0D%0A"
                             "Time%20%3D%2005.03.2024%2010%3A07%3A09%0D%0A"
                             "Application%20%3D%20Kestrona%0D%0A"
                             "Title%20%3D%20Kestrona%201.83%0D%0A"
                             "ID%20%3D%20%7B78DB7550-D5E2-411A-A2E1-3C374C6EB541%7D%20%3A%20M%201%0D%0A"
                             "URL%5B0%5D%20%3D%20http%3A%2F%2Fa.test%2Fx%0D%0A"
                             "URL%5B1%5D%20%3D%20%0D%0A"
                             "URL%5B2%5D%20%3D%20http%3A%2F%2Fb.test%2Fy%0D%0A"));
    EXPECT_FALSE(link.contains(QLatin1Char(' ')));

    // Without a menu identifier the separating colon disappears too, and the ID line ends right
    // after the software identifier. The capital letters in the address show that it is recognised
    // regardless of case.
    s.MenuID.clear();
    EXPECT_TRUE(s.MailLink(QStringLiteral("mailto:Support@Exchange.invalid"), {}, {}, {})
                    .contains(QStringLiteral("ID%20%3D%20%7B78DB7550-D5E2-411A-A2E1-3C374C6EB541%7D%0D%0AURL")));
}

// The link may come from text sent by the service, so the details are added only for the exact
// support address. A foreign address, the support address with a query already attached and a
// longer domain that merely begins with it are all returned unchanged.
TEST(PathLoaderConnectionState, OnlyTheSupportAddressGetsTheCircumstances)
{
    TPathLoaderConnectionState s;
    s.SoftwareID = QStringLiteral("{SOFT}");
    s.PathLoaderURL = {QStringLiteral("http://a.test/x")};
    s.ReceiveError(QStringLiteral("Bad"), 502);
    for (const QString& other : {QStringLiteral("mailto:someone@else.test"),
                                 QStringLiteral("mailto:support@exchange.invalid?cc=someone@else.test"),
                                 QStringLiteral("mailto:support@exchange.invalid.else.test")}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(s.MailLink(other, QStringLiteral("05.03.2024 10:07:09"), QStringLiteral("Kestrona"), {}), other);
    }
}

// The list has the same five items whichever proxies are known; the Visible flag decides what the
// user sees.
TEST(PathLoaderConnectionState, ProxyImportMenu)
{
    const auto menu = ProxyImportMenu(1, QStringLiteral("sys:1"), QString());
    ASSERT_EQ(menu.size(), 5);
    QStringList shown;
    for (const TProxyMenuItem& item : menu)
        if (item.Visible)
            shown << item.Name + QLatin1Char('=') + item.Caption;
    // The system item always, the default browser's own item, "без прокси" for an empty caption.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("miFirefox=без прокси"), QStringLiteral("miIE=sys:1")}));

    shown.clear();
    // Number 5 has no browser item to show, so only the system item remains and the browser proxy
    // passed in is not offered.
    for (const TProxyMenuItem& item : ProxyImportMenu(5, QString(), QStringLiteral("ff:2")))
        if (item.Visible)
            shown << item.Name + QLatin1Char('=') + item.Caption;
    EXPECT_EQ(shown, (QStringList{QStringLiteral("miIE=без прокси")}));

    // Item 0 stands for the system proxy and item 2 for a browser. The function returns the proxy
    // value itself, not the caption, which would differ for an empty proxy.
    EXPECT_EQ(ProxyOfMenuItem(0, QStringLiteral("sys:1"), QStringLiteral("ff:2")), QStringLiteral("sys:1"));
    EXPECT_EQ(ProxyOfMenuItem(2, QStringLiteral("sys:1"), QStringLiteral("ff:2")), QStringLiteral("ff:2"));
}
