#pragma once

#include <QObject>
#include <QString>

// The login component: the terminal's one door into the login. The start-up fills the published
// properties and calls Execute; on success the session's properties are set.
class TClientLogin : public QObject {
    Q_OBJECT
public:
    explicit TClientLogin(QObject* owner = nullptr);

    QString Caption;     // caption of the login window and title of its boxes
    QString SoftwareID;  // the application identifier, sent as IDApplication
    QString LoginURL;    // base address of the login service
    QString Proxy;       // host:port; empty: the system's proxy settings
    QString ProxyUserName;
    QString ProxyPassword;

    const QString& SessionKey() const { return FSessionKey; }
    qint32 TraderID() const { return FTraderID; }
    qint32 FirmID() const { return FFirmID; }
    qint32 Role() const { return FRole; }

    // Runs the login window. True when the login service opened a session; false when the user
    // cancelled or a parameter was missing.
    bool Execute();

private:
    QString FSessionKey;
    qint32 FTraderID = 0;
    qint32 FFirmID = 0;
    qint32 FRole = 0;
};
