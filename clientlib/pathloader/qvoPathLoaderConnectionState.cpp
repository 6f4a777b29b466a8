/*
 * Works out what the connection window shows and hands back, with plain values and no controls.
 * The mode, the error code and the right to set a proxy are the shared state: ReceiveError stores
 * a failure and View and FillTips read it, so the error has to be stored before the error mode is
 * entered. ClearResults wipes one attempt before the next. The free functions at the end place the
 * window and build the proxy menu from their arguments alone.
 */
#include "clientlib/pathloader/qvoPathLoaderConnectionState.h"

#include <QUrl>

namespace {

QString LinesToLF(QString text)
{
    // Pairs go first: if a lone CR were replaced before them, one CRLF would turn into two line
    // breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString Encode(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

QString SupportMailAddress() { return QStringLiteral(KESTRONA_SUPPORT_MAIL); }

void TPathLoaderConnectionState::ClearResults()
{
    MenuList.clear();
    PathList.clear();
    ErrorMessage.clear();
    // A leftover -1 would keep the proxy controls disabled after a later abort, because View
    // checks the code in that mode too.
    ErrorCode = 0;
}

void TPathLoaderConnectionState::ReceiveError(const QString& message, int code)
{
    ErrorMessage = message;
    ErrorCode = code;
    // Code 407 with "Denied" gives "(407) Denied", while 0 and -1 leave the message bare. The
    // message is filled in last, so a "%1" inside it is not taken for a placeholder.
    if (code > 0)
        ErrorMessage = QStringLiteral("(%1) %2").arg(code).arg(message);
}

TPathLoaderConnectionView TPathLoaderConnectionState::SetShowMode(int mode)
{
    ShowMode = mode;
    return View();
}

TPathLoaderConnectionView TPathLoaderConnectionState::View() const
{
    TPathLoaderConnectionView v;
    const int mode = ShowMode;
    v.ConnectionPicture = mode == smConnecting;
    v.AbortPicture = mode == smAborted;
    v.ErrorPicture = mode == smError;
    v.AbortButton = mode == smConnecting;
    v.TryAgainButton = mode == smAborted || mode == smError;
    // A refusal is the service's answer: no proxy setting can change it.
    v.ProxyEnabled = mode != smConnecting && AllowSetProxy && ErrorCode != -1;

    if (mode == smConnecting)
        v.Status = QStringLiteral("Идет соединение с ЗОРВ");
    else if (mode == smAborted)
        v.Status = QStringLiteral("Соединение прервано пользователем");
    else if (ErrorCode == -1)
        v.Status = QStringLiteral("Ошибка обработки запроса на подключение");
    else
        v.Status = QStringLiteral("Ошибка соединения");

    v.TipsVisible = mode == smError;
    // After a refusal (-1) the panel stays visible though disabled, so its height still counts
    // below.
    v.ProxyVisible = mode != smConnecting && AllowSetProxy;
    // Connecting takes 64 + 49 = 113 pixels, aborted with the proxy panel 240, an error with both
    // panels 468.
    v.ClientHeight = StatusHeight + ActionHeight + (v.TipsVisible ? TipsHeight : 0) + (v.ProxyVisible ? ProxyHeight : 0);
    return v;
}

TPathLoaderTips TPathLoaderConnectionState::FillTips() const
{
    QString advice;
    if (!AllowSetProxy) {
        advice = QStringLiteral("* Свяжитесь со службой технической поддержки.");
    } else {
        switch (ErrorCode) {
        case 400:
        case 403:
        case 404:
        case 500:
        case -1:
            advice = QStringLiteral("* Свяжитесь со службой технической поддержки. (%MAIL%)");
            break;
        case 407:
            advice = QStringLiteral("* Проверьте настройки прокси-сервера");
            break;
        case 503:
            advice = QStringLiteral("* Повторите попытку через несколько минут");
            break;
        default:
            advice = QStringLiteral(
                "* Проверьте Ваше соединение с Интернет\r\n"
                "* Если соединение с Интернет осуществляется через прокси-сервер, проверьте настройки "
                "прокси-сервера (обратитесь к Вашему техническому специалисту)\r\n"
                "* Проверьте из браузера доступность адреса %URL%\r\n"
                "* Если у Вас включен файрвол(брандмауэр) или установлен антивирус, проверьте, не блокируют ли "
                "они соединение данного приложения с адресом %URL% (обратитесь к Вашему техническому "
                "специалисту)");
            break;
        }
    }
    // value(0) yields an empty string when the address list is empty, where plain indexing would
    // be out of range.
    advice.replace(QLatin1String("%URL%"), PathLoaderURL.value(0));
    advice.replace(QLatin1String("%MAIL%"), QStringLiteral("mailto:") + SupportMailAddress());

    const QString error = QStringLiteral("Ошибка:");
    const QString recommendations = QStringLiteral("Рекомендации по устранению:");
    TPathLoaderTips tips;
    tips.Text = error + QLatin1Char('\n') + LinesToLF(ErrorMessage) + QLatin1Char('\n') + QLatin1Char('\n');
    tips.Bold << TTextRange{0, int(error.size())};
    // The start is the text's length before the heading is appended and after line ends are
    // reduced to LF. For the message "abc" it is 7 + 1 + 3 + 2 = 13.
    tips.Bold << TTextRange{int(tips.Text.size()), int(recommendations.size())};
    tips.Text += recommendations + QLatin1Char('\n') + LinesToLF(advice);
    return tips;
}

int TPathLoaderConnectionState::DelayIntervalMs(int delaySec) const
{
    // A delay of 3 gives 3000 ms; zero, a negative delay or a proxy the user may not set gives 100
    // ms.
    return AllowSetProxy && delaySec > 0 ? delaySec * 1000 : 100;
}

QString TPathLoaderConnectionState::ProxyForEdit(const QString& given) const
{
    return given.isEmpty() ? SystemProxy : given;
}

QString TPathLoaderConnectionState::ProxyFromEdit(const QString& edit) const
{
    // Undoes ProxyForEdit: an empty setting shown as the system proxy and left alone comes back
    // empty. The match is exact, so a difference in case makes it a server of its own.
    return edit == SystemProxy ? QString() : edit;
}

QString TPathLoaderConnectionState::MailLink(const QString& link, const QString& timeText, const QString& appName,
                                             const QString& title) const
{
    // The circumstances go to the exchange's support only, not to any address a server's text
    // may carry.
    if (link.trimmed().compare(QStringLiteral("mailto:") + SupportMailAddress(), Qt::CaseInsensitive) != 0)
        return link;
    const QString crlf = QStringLiteral("\r\n");
    QString body = QStringLiteral("Error message: ") + ErrorMessage + crlf;
    body += QStringLiteral("Time = ") + timeText + crlf;
    body += QStringLiteral("Application = ") + appName + crlf;
    body += QStringLiteral("Title = ") + title + crlf;
    body += QStringLiteral("ID = ") + SoftwareID;
    if (!MenuID.isEmpty())
        body += QStringLiteral(" : ") + MenuID;
    body += crlf;
    for (int i = 0; i < PathLoaderURL.size(); ++i)
        body += QStringLiteral("URL[%1] = ").arg(i) + PathLoaderURL[i] + crlf;
    // Encoding turns "&" into "%26" and CRLF into "%0D%0A", so the body stays one field however
    // many lines it has.
    return link + QStringLiteral("?subject=") + Encode(QStringLiteral("PathLoader Error")) + QStringLiteral("&Body=") +
           Encode(body);
}

int PathLoaderWindowTop(int oldTop, int oldHeight, int newHeight, const QRect& workArea)
{
    // Growing from 113 to 468 at top 300 gives 300 + (-355 / 2) = 300 - 177 = 123.
    int top = oldTop + (oldHeight - newHeight) / 2;  // C++ division rounds toward zero
    if (top < workArea.top())
        top = workArea.top();
    // QRect::bottom() is top + height - 1, so the exclusive edge is computed here.
    const int bottom = workArea.top() + workArea.height();
    // Checked last, so a window taller than the work area ends at its bottom and sticks out above:
    // height 468 in an area from 0 to 400 gives top -68.
    if (top + newHeight > bottom)
        top = bottom - newHeight;
    return top;
}

QList<TProxyMenuItem> ProxyImportMenu(int browserKind, const QString& systemProxy, const QString& defaultProxy)
{
    const QList<QPair<QString, int>> items = {{QStringLiteral("miFirefox"), 1},
                                              {QStringLiteral("miOpera"), 2},
                                              {QStringLiteral("miChrome"), 3},
                                              {QStringLiteral("miSafari"), 4},
                                              {QStringLiteral("miIE"), 0}};
    QList<TProxyMenuItem> menu;
    for (const auto& [name, tag] : items) {
        TProxyMenuItem item;
        item.Name = name;
        item.Tag = tag;
        // Kind 3 shows miChrome and miIE; a kind with no item, such as 5, shows miIE alone. Hidden
        // items stay in the list.
        item.Visible = tag == 0 || tag == browserKind;
        item.Caption = tag == 0 ? systemProxy : defaultProxy;
        // Only the caption gets this wording; ProxyOfMenuItem goes by the tag and still returns
        // the empty proxy.
        if (item.Caption.isEmpty())
            item.Caption = QStringLiteral("без прокси");
        menu << item;
    }
    return menu;
}

QString ProxyOfMenuItem(int tag, const QString& systemProxy, const QString& defaultProxy)
{
    return tag <= 0 ? systemProxy : defaultProxy;
}
