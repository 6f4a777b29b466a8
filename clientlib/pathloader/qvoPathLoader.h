#pragma once

#include "clientlib/pathloader/qvoPathLoaderConnectionFm.h"
#include "clientlib/pathloader/qvoPathLoaderMenuFm.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The path loader: asks the path-loader service where the exchange's services are, with the
// connection window while it waits and the choice window when several connections are offered.

enum TPathLoaderURLType { plDefault, plLocal, plCustom };
enum TPathLoaderLanguage { plRussian, plEnglish };

// The built-in address lists, build settings of the exchange's deployment: the default list
// (host name first, then its numeric address), lines joined by CR LF, and the local test address.
QString PathLoaderDefaultURLs();
QString PathLoaderLocalURL();

// Shown when the answer lacks the addresses of the chosen connection.
extern const char* const IncompletePathsText;  // "Получен неполный список адресов подключения"

// The chosen connection of an answer.
struct TPathLoaderChoice {
    QString MenuCaption;
    QStringList Paths;  // trading, update, login and notice service, the last one perhaps empty
};

// The connection at index of the service's Menu and Paths texts (lines separated by LF, the
// addresses of a Paths line by TAB). Empty when Paths has fewer lines than Menu, or the line has
// fewer than three addresses or an address that is not http or https.
std::optional<TPathLoaderChoice> PathLoaderChoiceAt(const QString& menu, const QString& paths, int index);

class TPathLoader : public QObject {
    Q_OBJECT
public:
    explicit TPathLoader(QObject* owner = nullptr);

    QString About() const { return FAbout; }
    void SetAbout(const QString&) {}  // fixed: a write keeps the same text

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v) { FCaption = v; }
    int ConnectionDelay() const { return FConnectionDelay; }
    void SetConnectionDelay(int seconds) { FConnectionDelay = seconds; }
    bool AllowSetProxy() const { return FAllowSetProxy; }
    void SetAllowSetProxy(bool v) { FAllowSetProxy = v; }
    QString SoftwareID() const { return FSoftwareID; }
    void SetSoftwareID(const QString& v) { FSoftwareID = v; }
    QString MenuID() const { return FMenuID; }
    void SetMenuID(const QString& v) { FMenuID = v; }
    TPathLoaderURLType PathLoaderURLType() const { return FPathLoaderURLType; }
    void SetPathLoaderURLType(TPathLoaderURLType v) { FPathLoaderURLType = v; }
    // The custom address list; assigning copies the lines.
    QStringList PathLoaderURL() const { return FPathLoaderURL; }
    void SetPathLoaderURL(const QStringList& lines) { FPathLoaderURL = lines; }
    QString Proxy() const { return FProxy; }
    void SetProxy(const QString& v) { FProxy = v; }
    QString ProxyUserName() const { return FProxyUserName; }
    void SetProxyUserName(const QString& v) { FProxyUserName = v; }
    QString ProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const QString& v) { FProxyPassword = v; }
    // Kept for the settings that set it; nothing depends on it.
    TPathLoaderLanguage Language() const { return FLanguage; }
    void SetLanguage(TPathLoaderLanguage v) { FLanguage = v; }

    // The results of Execute.
    QString MenuCaption() const { return FMenuCaption; }
    QString BasePath() const { return FBasePath; }
    QStringList Paths() const { return FPaths; }
    QString ErrorMessage() const { return FErrorMessage; }

    // The address list text Execute uses.
    QString PathLoaderURLText() const;

    // True: Paths, BasePath and MenuCaption hold the chosen connection, and the proxy properties
    // what the user left in the connection window. False: nothing was chosen (the proxy
    // properties unchanged); ErrorMessage holds the error when the connection window was closed
    // showing one.
    bool Execute();

    // The windows Execute shows; tests replace them.
    std::function<bool(TPathLoaderConnectionArgs&)> ConnectionDialog = ShowPathLoaderConnection;
    std::function<int(const QString& caption, const QStringList& captions)> MenuDialog = ShowPathLoaderMenu;

private:
    const QString FAbout = QStringLiteral("PathLoader Client Component v2.03");
    QString FCaption;
    int FConnectionDelay = 3;
    bool FAllowSetProxy = true;
    QString FSoftwareID, FMenuID;
    TPathLoaderURLType FPathLoaderURLType = plDefault;
    QStringList FPathLoaderURL;
    QString FProxy, FProxyUserName, FProxyPassword;
    TPathLoaderLanguage FLanguage = plRussian;
    QString FMenuCaption, FBasePath, FErrorMessage;
    QStringList FPaths;
};
