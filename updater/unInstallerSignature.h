#pragma once

#include <QByteArray>
#include <QString>

// The file name of the trusted-signers file, beside the installed executables.
inline constexpr char InstallerSignersFileName[] = "update-signers.pem";

// The code signature of a downloaded installer: a detached CMS (PKCS #7) signature, DER or PEM,
// over the file's bytes. It is accepted only when it verifies and every signer is one of the
// certificates in the trusted-signers file (PEM, one or more certificates), each valid at the
// time of the check. A missing or unreadable signers file, an empty signers file, a signature
// that does not parse, one that carries its content, or a file that cannot be read: refused.
//
// A signer's certificate must also allow code signing: the digital-signature key usage, and
// code signing among its extended key usages when it lists any.
enum class TSignatureCheck {
    Accepted,
    NoSignature,     // the server had none
    NoSigners,       // the trusted-signers file is missing or holds no certificate
    BadSignature,    // not a detached signature, or it does not verify over the file's bytes
    UnknownSigner,   // verified, but a signer is not listed
    NotForSigning,   // a listed signer whose certificate does not allow code signing
};
TSignatureCheck CheckInstallerSignature(const QString& installerPath, const QByteArray& signature,
                                        const QString& signersPemPath);
bool VerifyInstallerSignature(const QString& installerPath, const QByteArray& signature,
                              const QString& signersPemPath);

// The trusted-signers file of an installation folder (ending in "/").
QString InstallerSignersFile(const QString& installationFolder);
