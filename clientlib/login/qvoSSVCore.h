#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The signing component, as far as the login window lists certificates with it. The key
// containers, the crypto service and signing come with the signing component itself.

enum TSignContainerList { coListWithCert, coListWithoutCert, coListAll, coListOnlyContainerCert };

// One key container or one certificate of the local crypto service.
struct TContainerInfo {
    QString ContainerName;  // shown to the user
    QString FQCN;           // the name it is opened by; a crypto-service certificate's id
    bool IsPasswordSet = false;
    QString ProviderName;
    quint32 ProviderType = 0;  // 99999: a certificate of the local crypto service
};

// The provider type of the local crypto service's certificates.
inline constexpr quint32 CryptoServiceProviderType = 99999;

// One entry of a container list: its text and its description.
struct TContainerListEntry {
    QString Text;
    TContainerInfo Info;
};
using TContainerList = QList<TContainerListEntry>;

class TSimpleSignVerify : public QObject {
    Q_OBJECT
public:
    explicit TSimpleSignVerify(QObject* owner = nullptr);

    // Replaces the list's entries with the key containers and crypto-service certificates found.
    // For now neither a provider nor the crypto service is asked: the list comes back empty, as on
    // a computer that has neither.
    virtual void GetContainerList(TContainerList& list, TSignContainerList mode);
};
