#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// The rules of the connection window, kept apart from its controls: what each mode shows, the
// status and advice texts, the window's height and place, the mail link and the proxy rules.

enum TPathLoaderShowMode : int { smConnecting = 0, smAborted = 1, smError = 2 };

// A stretch of the advice text in bold: its first character and its length.
struct TTextRange {
    int Start = 0;
    int Length = 0;
    bool operator==(const TTextRange&) const = default;
};

// The advice: plain text, lines separated by LF, with its bold parts.
struct TPathLoaderTips {
    QString Text;
    QList<TTextRange> Bold;
};

// What the window shows in a mode.
struct TPathLoaderConnectionView {
    bool ConnectionPicture = false, AbortPicture = false, ErrorPicture = false;
    bool AbortButton = false, TryAgainButton = false;
    bool ProxyEnabled = false;  // the proxy edits, labels and the import button
    bool TipsVisible = false, ProxyVisible = false;
    int ClientHeight = 0;
    QString Status;
};

// One item of the proxy import menu: shown or not, and its caption.
struct TProxyMenuItem {
    QString Name;  // "miFirefox"
    int Tag = 0;
    bool Visible = false;
    QString Caption;
};

class TPathLoaderConnectionState {
public:
    // Design sizes of the window's parts, in pixels.
    static constexpr int ClientWidth = 420;
    static constexpr int StatusHeight = 64;
    static constexpr int TipsHeight = 228;
    static constexpr int ActionHeight = 49;
    static constexpr int ProxyHeight = 127;

    bool AllowSetProxy = true;
    QString SoftwareID, MenuID;
    QStringList PathLoaderURL;  // the address list, blank lines included
    QString SystemProxy;

    int ShowMode = smConnecting;
    QString MenuList, PathList, ErrorMessage;
    int ErrorCode = 0;

    // Before each worker: no answer, no error.
    void ClearResults();
    // A worker's failure: the message, with "(<code>) " in front when the code is above 0.
    void ReceiveError(const QString& message, int code);

    // Enters the mode and answers what the window shows in it.
    TPathLoaderConnectionView SetShowMode(int mode);
    TPathLoaderConnectionView View() const;

    // The advice for the current error ("Ошибка:" ... "Рекомендации по устранению:" ...).
    TPathLoaderTips FillTips() const;

    // The first request waits the delay only when the user may set the proxy.
    int DelayIntervalMs(int delaySec) const;
    // The proxy edit starts with the given server, else the system proxy.
    QString ProxyForEdit(const QString& given) const;
    // What the edit means: empty when it holds the system proxy.
    QString ProxyFromEdit(const QString& edit) const;

    // The mail link for the support address: the link, then the subject and a body made of the
    // error and the circumstances, both percent-encoded so that no text of the error can add
    // fields or recipients. Any other link (another address, or one with fields of its own)
    // comes back as it is.
    QString MailLink(const QString& link, const QString& timeText, const QString& appName,
                     const QString& title) const;
};

// The support address behind %MAIL%, a build setting.
QString SupportMailAddress();

// The window's new top when its height changes: it stays centred on its old centre, but inside
// the work area (the bottom wins over the top). The bottom of the work area is exclusive.
int PathLoaderWindowTop(int oldTop, int oldHeight, int newHeight, const QRect& workArea);

// The proxy import menu: the system proxy item always, the browser's own item when it is the
// default browser; an empty caption reads "без прокси". In the menu's order.
QList<TProxyMenuItem> ProxyImportMenu(int browserKind, const QString& systemProxy, const QString& defaultProxy);
// What an item puts into the proxy edit.
QString ProxyOfMenuItem(int tag, const QString& systemProxy, const QString& defaultProxy);
