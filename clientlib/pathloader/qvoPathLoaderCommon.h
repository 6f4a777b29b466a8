#pragma once

// Where the connection windows find the proxy the computer already has: the system proxy (the
// environment, as curl reads it) and the proxy of the default browser when that is Firefox or
// Opera. Everything here only reads settings; anything missing gives an empty result.

#include <QProcessEnvironment>
#include <QRect>
#include <QString>

// Browser kinds, matched against the tags of the proxy import menu.
enum : int {
    bkInternetExplorer = 0,
    bkFirefox = 1,
    bkOpera = 2,
    bkChrome = 3,
    bkSafari = 4,
    bkUnknown = 5,
};

// The home folder and the environment the lookups read (HOME, PATH, http_proxy, the XDG folders).
// FromProcess() takes them from the running program; tests build one over a temporary home.
struct TBrowserLookupContext {
    QString HomeFolder;
    QProcessEnvironment Environment;
    // Asked for the default browser when no mimeapps.list names one; empty: not asked.
    QString XdgMimeProgram = QStringLiteral("xdg-mime");
    int XdgMimeTimeoutMs = 3000;

    static TBrowserLookupContext FromProcess();
};

// The default browser: the desktop entry that opens "text/html" (e.g. "firefox.desktop") and the
// program its Exec= line starts, with links resolved; either is empty when it was not found.
struct TDefaultBrowser {
    QString DesktopId;
    QString ProgramPath;
};

// The desktop work area of the primary screen (the screen less panels); empty without a screen.
QRect GetWorkArea();
// The running program: its full path, or its file name without folder and extension.
QString GetAppModuleName(bool fullPath);
// The user's application-data folder, without a trailing "/".
QString GetAppDataFolder();

TDefaultBrowser GetDefaultBrowser(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());
QString GetDefaultBrowserPath(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());
int GetDefaultBrowserKind(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());

// Firefox's proxy for kind 1, Opera's for kind 2, else the system proxy.
QString GetBrowserProxy(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());
// The system proxy: http_proxy without scheme, "user:password@" and path, e.g. "proxy:3128".
QString GetIEProxy(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());
QString GetOperaProxy(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());
QString GetFirefoxProxy(const TBrowserLookupContext& context = TBrowserLookupContext::FromProcess());
