#pragma once

#include <QByteArray>
#include <QString>

// The code signature of a downloaded installer: a detached CMS (PKCS #7) signature, DER or PEM,
// over the file's bytes. It is accepted only when it verifies and every signer is one of the
// certificates in the trusted-signers file (PEM, one or more certificates), each valid at the
// time of the check. A missing or unreadable signers file, an empty signers file, a signature
// that does not parse, one that carries its content, or a file that cannot be read: refused.
bool VerifyInstallerSignature(const QString& installerPath, const QByteArray& signature,
                              const QString& signersPemPath);

// The trusted-signers file of an installation folder (ending in "/").
QString InstallerSignersFile(const QString& installationFolder);
