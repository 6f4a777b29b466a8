// The code signature check of the downloaded installer.
#include "tests/updater/UpdaterFixtures.h"
#include "updater/unInstallerSignature.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <openssl/err.h>

TEST(InstallerSignature, OnlyADetachedSignatureOfAListedSignerOverTheseBytes)
{
    QTemporaryDir dir;
    const QString installer = dir.path() + QStringLiteral("/Kestrona-setup");
    const QString signers = dir.path() + QStringLiteral("/update-signers.pem");
    const QByteArray bytes = QByteArray("\x7f" "ELF installer\r\n\0\x1a body", 24).repeated(1000);
    ASSERT_TRUE(WriteAll(installer, bytes));

    const TTestSigner exchange(QStringLiteral("Exchange updates"));
    const TTestSigner other(QStringLiteral("Exchange updates 2"));
    const TTestSigner stranger(QStringLiteral("Exchange updates"));  // same name, other key
    const TTestSigner expired(QStringLiteral("Old updates"), -1);
    ASSERT_TRUE(WriteAll(signers, other.CertificatePem() + exchange.CertificatePem() + expired.CertificatePem()));

    QByteArray tampered = bytes;
    tampered[100] = char(tampered[100] ^ 1);
    const struct {
        const char* Name;
        QByteArray Signature;
        QString SignersFile;
        bool Accepted;
    } cases[] = {
        {"DER by a listed signer", exchange.Sign(bytes), signers, true},
        {"PEM by another listed signer", other.Sign(bytes, true), signers, true},
        {"over other bytes", exchange.Sign(tampered), signers, false},
        {"unknown signer", stranger.Sign(bytes), signers, false},
        {"signer no longer valid", expired.Sign(bytes), signers, false},
        {"content inside, not detached", exchange.Sign(bytes, false, true), signers, false},
        {"no signature", QByteArray(), signers, false},
        {"not a signature", QByteArray("garbage").repeated(50), signers, false},
        {"missing signers file", exchange.Sign(bytes), dir.path() + QStringLiteral("/none.pem"), false},
        {"signers file without certificates", exchange.Sign(bytes), installer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(VerifyInstallerSignature(installer, c.Signature, c.SignersFile), c.Accepted);
        EXPECT_EQ(ERR_peek_error(), 0UL);
    }
    EXPECT_FALSE(VerifyInstallerSignature(dir.path() + QStringLiteral("/missing"), exchange.Sign(bytes), signers));
    EXPECT_EQ(InstallerSignersFile(QStringLiteral("/opt/Kestrona/")), "/opt/Kestrona/update-signers.pem");
}

TEST(InstallerSignature, ListedSignerMustBeFitForCodeSigning)
{
    QTemporaryDir dir;
    const QString installer = dir.path() + QStringLiteral("/Kestrona-setup");
    const QString signers = dir.path() + QStringLiteral("/update-signers.pem");
    const QByteArray bytes = QByteArray("installer body ").repeated(500);
    ASSERT_TRUE(WriteAll(installer, bytes));
    const struct {
        const char* Name;
        TSignerUsage Usage;
        TSignatureCheck Expected;
    } cases[] = {
        {"code signing", {}, TSignatureCheck::Accepted},
        {"digital signature, no extended usage", {"digitalSignature", ""}, TSignatureCheck::Accepted},
        {"code signing among others", {"digitalSignature,nonRepudiation", "serverAuth,codeSigning"},
         TSignatureCheck::Accepted},
        {"TLS server key", {"critical,keyEncipherment", "serverAuth"}, TSignatureCheck::NotForSigning},
        {"signing, but for TLS servers only", {"digitalSignature", "serverAuth"}, TSignatureCheck::NotForSigning},
        {"no key usage at all", {"", "codeSigning"}, TSignatureCheck::NotForSigning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTestSigner signer(QStringLiteral("Exchange updates"), 1, c.Usage);
        ASSERT_TRUE(WriteAll(signers, signer.CertificatePem()));
        EXPECT_EQ(CheckInstallerSignature(installer, signer.Sign(bytes), signers), c.Expected);
    }
}

TEST(InstallerSignature, RefusalsSayWhy)
{
    QTemporaryDir dir;
    const QString installer = dir.path() + QStringLiteral("/Kestrona-setup");
    const QString signers = dir.path() + QStringLiteral("/update-signers.pem");
    ASSERT_TRUE(WriteAll(installer, "installer"));
    const TTestSigner exchange(QStringLiteral("Exchange updates"));
    const TTestSigner stranger(QStringLiteral("Exchange updates"));
    ASSERT_TRUE(WriteAll(signers, exchange.CertificatePem()));
    EXPECT_EQ(CheckInstallerSignature(installer, QByteArray(), signers), TSignatureCheck::NoSignature);
    EXPECT_EQ(CheckInstallerSignature(installer, exchange.Sign("installer"), installer), TSignatureCheck::NoSigners);
    EXPECT_EQ(CheckInstallerSignature(installer, exchange.Sign("other"), signers), TSignatureCheck::BadSignature);
    EXPECT_EQ(CheckInstallerSignature(installer, stranger.Sign("installer"), signers), TSignatureCheck::UnknownSigner);
}
