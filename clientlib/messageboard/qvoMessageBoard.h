#pragma once

#include <QObject>
#include <QString>

// The notice board: once after the login, fetches the exchange's current notices for members
// and shows them. Failures are shown by the waiting window or kept in ErrorMessage; the caller
// goes on whatever happens.
class TMessageBoard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString About READ About WRITE SetAbout)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString SoftwareID READ SoftwareID WRITE SetSoftwareID)
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(QString Proxy READ Proxy WRITE SetProxy)
    Q_PROPERTY(QString ProxyUserName READ ProxyUserName WRITE SetProxyUserName)
    Q_PROPERTY(QString ProxyPassword READ ProxyPassword WRITE SetProxyPassword)
public:
    explicit TMessageBoard(QObject* owner = nullptr);

    // Texts are kept in the system's 8-bit code page: what it lacks becomes "?".
    QString About() const { return FAbout; }
    void SetAbout(const QString& value);  // the text is fixed: a write puts it back
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    QString SoftwareID() const { return FSoftwareID; }
    void SetSoftwareID(const QString& value);
    QString URL() const { return FURL; }  // the notice service's base address
    void SetURL(const QString& value);
    QString Proxy() const { return FProxy; }
    void SetProxy(const QString& value);
    QString ProxyUserName() const { return FProxyUserName; }
    void SetProxyUserName(const QString& value);
    QString ProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const QString& value);
    QString ErrorMessage() const { return FErrorMessage; }

    // Fetches and shows the notices; without an address or an identifier only sets
    // ErrorMessage. Always answers false, which the caller ignores.
    bool Execute();

private:
    QString FAbout;
    QString FCaption;
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FErrorMessage;
};
