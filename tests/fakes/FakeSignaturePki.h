#pragma once

// The demo's certificate authority and the signers of the three signature logins, made with
// OpenSSL while the fakes run (no key is kept in the sources): a root, and per signer a key and a
// certificate issued by it. The fake login service trusts the root; the fake crypto service and the
// fake card reader sign with a signer's key; a key container is the signer's PKCS #12 file.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct TFakeSigner {
    QString CommonName;
    QByteArray CertificateDer;
    QByteArray KeyDer;  // PKCS #8, unencrypted
};

class TFakeSignaturePki {
public:
    // A fresh root named "Демо УЦ биржи".
    TFakeSignaturePki();
    // The authority kept in a folder by Save ("ca.cer", "ca.key"); made and saved there when
    // missing.
    static TFakeSignaturePki InFolder(const QString& folder);
    void Save(const QString& folder) const;

    const QByteArray& RootDer() const { return FRootDer; }
    // A signer certificate for the common name, valid from a month ago for a year.
    TFakeSigner Issue(const QString& commonName, const QString& organisation = QStringLiteral("Демо-участник"));
    // The signer's key, certificate and the root as a PKCS #12 file under the PIN (none when empty),
    // its certificates readable without it.
    QByteArray Pkcs12(const TFakeSigner& signer, const QByteArray& pin) const;

private:
    QByteArray FRootDer;
    QByteArray FRootKeyDer;
    long FNextSerial = 100;
};

// A detached CMS signature of the content (DER) with the signer's certificate in it.
QByteArray FakeSignDetached(const TFakeSigner& signer, const QByteArray& content);

// Checks a detached CMS signature (DER) over the content against the trusted roots; gives the
// signer certificate's common name, or false with a text.
bool FakeVerifyDetached(const QList<QByteArray>& trustedRootsDer, const QByteArray& signature,
                        const QByteArray& content, QString& signerCommonName, QString& error);
