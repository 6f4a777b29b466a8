#include "clientlib/signing/qvoSSVCore.h"

#include "clientlib/signing/Wcrypt2Errors.h"
#include "tests/fakes/FakeCardReader.h"
#include "tests/fakes/FakeCryptoService.h"
#include "tests/signing/TestPki.h"

#include "clientlib/signing/wqeTimeManager.h"

#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <openssl/cms.h>

#include <functional>

namespace {

using Reply = FakeCryptoService::Reply;

const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

QByteArray Response(const char* type, const QByteArray& body)
{
    return kDecl + "<OperationResponse Type=\"" + type + "\">" + body + "</OperationResponse>";
}

QByteArray ServiceCertificate(const char* id, const char* commonName)
{
    return QByteArray("<Certificate><CertificateValidity><NotBefore>2024-03-05</NotBefore>"
                      "<NotAfter>2026-03-04</NotAfter></CertificateValidity>"
                      "<Subject><CN Oid=\"2.5.4.3\">")
        + commonName + "</CN></Subject><Issuer><CN Oid=\"2.5.4.3\">Root CA</CN></Issuer>"
        + "<Extensions><x Oid=\"2.5.29.14\">" + id + "</x></Extensions></Certificate>";
}

QStringList Texts(const TContainerList& list)
{
    QStringList texts;
    for (const TContainerListEntry& e : list)
        texts << e.Text;
    return texts;
}

template <typename F>
quint32 CryptoCodeOf(F&& call)
{
    try {
        call();
    } catch (const ECryptoError& e) {
        return e.ErrorCode;
    }
    return 0;
}

template <typename F>
QString MessageOf(F&& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("no exception");
}

// Containers of every kind under one authority, and a component that sees no crypto service.
class SigningTest : public testing::Test {
protected:
    void SetUp() override
    {
        Ivanov = Pki.User(QStringLiteral("Иванов Иван"), 101);
        Petrov = Pki.User(QStringLiteral("Петров Пётр"), 102);
        Sidorov = Pki.User(QStringLiteral("Сидоров Сидор"), 103);
        Kozlov = Pki.User(QStringLiteral("Козлов Кирилл"), 104);
        Pki.AddContainer(QStringLiteral("ivanov"), Ivanov);
        Pki.AddContainer(QStringLiteral("petrov"), Petrov, "1234");
        // Without a certificate of its own, but with one in the personal store.
        Pki.AddContainer(QStringLiteral("sidorov"), Sidorov, QByteArray(), false);
        Pki.AddPersonal(QStringLiteral("sidorov"), Sidorov.Cert.get(), QStringLiteral("SIDOROV"));
        // Without any certificate; a store certificate names it with another provider type.
        Pki.AddContainer(QStringLiteral("kozlov"), Kozlov, QByteArray(), false);
        Pki.AddPersonal(QStringLiteral("kozlov"), Kozlov.Cert.get(), QStringLiteral("kozlov"), 80);
        WriteFile(Pki.ContainerFolder(SoftwareProviderType, QStringLiteral("broken")) + QStringLiteral("/key.p12"),
                  "not a key file");
        Component = std::make_unique<TSimpleSignVerify>(nullptr, Pki.Layer());
        Component->setObjectName(QStringLiteral("SimpleSignVerify1"));
        Component->SetCryptoPort(ClosedLocalPort());
    }

    TContainerInfo Container(const QString& name)
    {
        TContainerInfo info;
        Component->GetContainerInfo(name, info, SoftwareProviderType);
        return info;
    }

    TTestPki Pki;
    TIssued Ivanov, Petrov, Sidorov, Kozlov;
    std::unique_ptr<TSimpleSignVerify> Component;
};

TEST_F(SigningTest, ListsContainersInEveryMode)
{
    struct Case {
        TSignContainerList Mode;
        QStringList Expected;
    };
    const Case cases[] = {
        {coListWithCert, {"ivanov", "petrov", "sidorov"}},
        {coListWithoutCert, {"kozlov", "sidorov"}},
        {coListAll, {"ivanov", "kozlov", "petrov", "sidorov"}},
        {coListOnlyContainerCert, {"ivanov", "petrov"}},
    };
    TContainerList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        Component->GetContainerList(list, c.Mode);  // the same list again: the old entries go
        EXPECT_EQ(Texts(list), c.Expected);
    }

    Component->GetContainerList(list, coListAll);
    const TContainerInfo& ivanov = list.at(0).Info;
    EXPECT_EQ(ivanov.ContainerName, QStringLiteral("ivanov"));
    EXPECT_EQ(ivanov.FQCN, QStringLiteral("ivanov"));
    EXPECT_EQ(ivanov.ProviderName, QStringLiteral("QUVO Software Cryptographic Provider"));
    EXPECT_EQ(ivanov.ProviderType, 75u);
    EXPECT_TRUE(ivanov.IsPasswordSet);
    EXPECT_EQ(ivanov.KeySpec, 2u);
    EXPECT_TRUE(ivanov.IsCertInCont());
    EXPECT_FALSE(ivanov.IsCertInStor());
    EXPECT_EQ(ivanov.CertContData(), Der(Ivanov.Cert.get()));
    EXPECT_TRUE(ivanov.CertContName.contains(QStringLiteral("Иванов Иван"))) << ivanov.CertContName.toStdString();
    EXPECT_EQ(ivanov.CertData().CertEncodedSize, quint32(Der(Ivanov.Cert.get()).size()));

    // The PIN protects the key only: the certificate lists without it.
    EXPECT_TRUE(list.at(2).Info.IsCertInCont());

    // The store certificate was matched by name without regard to case.
    const TContainerInfo& sidorov = list.at(3).Info;
    EXPECT_FALSE(sidorov.IsCertInCont());
    EXPECT_EQ(sidorov.CertStorData(), Der(Sidorov.Cert.get()));
    EXPECT_TRUE(sidorov.CertData().IsAvailable);
    EXPECT_EQ(sidorov.CertData().CertName, sidorov.CertStorName);

    // Another provider type: the store certificate is not attached.
    EXPECT_FALSE(list.at(1).Info.CertData().IsAvailable);
}

TEST_F(SigningTest, CryptoServiceCertificatesComeLastInEveryMode)
{
    FakeCryptoService service;
    Component->SetCryptoPort(service.Port());
    for (TSignContainerList mode : {coListWithCert, coListWithoutCert}) {
        service.Enqueue(Reply::Of('a', Response("privateKeysEnumeration", "<Certificates ValidAmount=\"1\">"
                                                                              + ServiceCertificate("0A1B", "Ivanov")
                                                                              + "</Certificates>")));
        TContainerList list;
        Component->GetContainerList(list, mode);
        ASSERT_FALSE(list.isEmpty());
        const TContainerListEntry& last = list.last();
        EXPECT_TRUE(last.Text.startsWith(QStringLiteral("Ivanov"))) << last.Text.toStdString();
        EXPECT_EQ(last.Info.ContainerName, last.Text);
        EXPECT_EQ(last.Info.FQCN, QStringLiteral("0A1B"));
        EXPECT_EQ(last.Info.ProviderType, 99999u);
        EXPECT_EQ(last.Info.ProviderName, QStringLiteral("Zizuzav"));
        EXPECT_TRUE(last.Info.IsPasswordSet);
    }

    bool live = false;
    QString message;
    Component->SetCryptoPort(ClosedLocalPort());
    Component->CheckIsCryptoServiceLive(live, message);
    EXPECT_FALSE(live);
    EXPECT_FALSE(message.isEmpty());
}

TEST_F(SigningTest, ContainerNamesThatLeaveTheFolderAreRefused)
{
    for (const char* name : {"../ivanov", "..", ".", "a/b", "/etc/passwd", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CryptoCodeOf([&] { Container(QString::fromLatin1(name)); }), 0x80090016u);
    }
    EXPECT_EQ(CryptoCodeOf([&] { Container(QStringLiteral("nobody")); }), 0x80090016u);
    EXPECT_EQ(MessageOf([&] { Container(QStringLiteral("nobody")); }), QStringLiteral("Ключевой набор не существует"));
}

TEST_F(SigningTest, ProvidersComeFromTheConfiguration)
{
    Pki.WriteProviders("[Providers]\nAvest CSP Bel=423\nAvest CSP=422\nOld RSA=1\nQUVO Software Cryptographic Provider=75\n");
    Pki.AddContainer(QStringLiteral("avest"), Ivanov, QByteArray(), true, 422);
    EXPECT_EQ(Component->GetCryptoProvidersType(), ArrayofProvidersType({423, 422, 75}));
    EXPECT_TRUE(Component->IsAvestChecked());
    EXPECT_TRUE(Component->IsAvestExists());
    EXPECT_TRUE(Component->IsAvestBelProExists());
    // No library is configured: the component goes on without it.
    EXPECT_FALSE(Component->IsAvestLoaded());
    TContainerList list;
    Component->GetContainerList(list, coListAll);
    EXPECT_FALSE(Texts(list).contains(QStringLiteral("avest")));  // type 422 is left out beside 423

    // A type no provider has: its containers cannot be opened.
    EXPECT_EQ(CryptoCodeOf([&] {
                  TContainerInfo info;
                  Component->GetContainerInfo(QStringLiteral("ivanov"), info, 81);
              }),
              0x80090017u);
}

TEST_F(SigningTest, PersonalCertificateNames)
{
    QStringList names{QStringLiteral("stale")};
    Component->GetCertificateList(names);
    EXPECT_EQ(names, QStringList({QStringLiteral("BY, Тестовая биржа, Козлов Кирилл"),
                             QStringLiteral("BY, Тестовая биржа, Сидоров Сидор")}));
}

TEST_F(SigningTest, AboutStaysFixed)
{
    Component->SetAbout(QStringLiteral("other"));
    EXPECT_EQ(Component->About(), QStringLiteral("QUVO RedodoDUVerer v0.8"));
    QString text = QStringLiteral("x");
    EXPECT_TRUE(TSimpleSignVerify::EncodeMIME(QByteArray(), text));
    EXPECT_EQ(text, QString());
    QByteArray bytes;
    EXPECT_FALSE(TSimpleSignVerify::DecodeMIME(QStringLiteral("не base64"), bytes));
    EXPECT_TRUE(TSimpleSignVerify::DecodeMIME(QStringLiteral("aGVsbG8="), bytes));
    EXPECT_EQ(bytes, "hello");
    QString prefixed = QStringLiteral("MIIsig");
    TSimpleSignVerify::AddProviderTypePrefix(prefixed, 99999);
    EXPECT_EQ(prefixed, QStringLiteral("99999!!!MIIsig"));
}

// --- Signing ---

QString RunOpenSsl(const QStringList& arguments, int& exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000)) {
        exitCode = -1;
        return QStringLiteral("openssl did not run");
    }
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

QByteArray Pem(const X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

TEST_F(SigningTest, SignatureIsStandardCmsWithTheServerTime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "the openssl command line is not installed (scripts/install-deps.sh)";
    const QByteArray text = QStringLiteral("Заявка на продажу: 100 т").toUtf8();
    // Yesterday at 10:20:30 by the server's clock, within the certificate's validity.
    const QDate day = QDateTime::currentDateTimeUtc().addDays(-1).date();
    const TDateTime serverTime = EncodeDate(day.year(), day.month(), day.day()) + EncodeTime(10, 20, 30, 0);
    const QDateTime signedAt(day, QTime(10, 20, 30), Qt::UTC);
    const QString printedTime = QStringLiteral("UTCTIME:%1 %2 10:20:30 %3 GMT")
                                    .arg(QLocale::c().monthName(day.month(), QLocale::ShortFormat))
                                    .arg(day.day(), 2, 10, QLatin1Char(' '))
                                    .arg(day.year());
    QByteArray signature;
    TCertInfo info;
    Component->SignByCont(Container(QStringLiteral("ivanov")), QString(), text, signature, &info, serverTime);
    EXPECT_EQ(info.ProviderType, 75u);
    EXPECT_EQ(info.CertRawData(), Der(Ivanov.Cert.get()));

    WriteFile(Pki.Path(QStringLiteral("text.bin")), text);
    WriteFile(Pki.Path(QStringLiteral("signature.p7s")), signature);
    WriteFile(Pki.Path(QStringLiteral("ca.pem")), Pem(Pki.Root.Cert.get()) + Pem(Pki.Intermediate.Cert.get()));
    int exitCode = 0;
    const QString verified = RunOpenSsl({"cms", "-verify", "-binary", "-inform", "DER", "-in",
                                         Pki.Path(QStringLiteral("signature.p7s")), "-content",
                                         Pki.Path(QStringLiteral("text.bin")), "-CAfile", Pki.Path(QStringLiteral("ca.pem")),
                                         "-purpose", "any", "-attime", QString::number(signedAt.toSecsSinceEpoch()), "-out", "/dev/null"},
                                        exitCode);
    EXPECT_EQ(exitCode, 0) << verified.toStdString();
    EXPECT_TRUE(verified.contains(QStringLiteral("Verification successful"))) << verified.toStdString();
    const QString printed = RunOpenSsl({"cms", "-cmsout", "-print", "-inform", "DER", "-in",
                                        Pki.Path(QStringLiteral("signature.p7s"))},
                                       exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(printed.contains(printedTime)) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("eContent: <ABSENT>"))) << printed.toStdString();  // detached
    EXPECT_TRUE(printed.contains(QStringLiteral("sha256"))) << printed.toStdString();
}

TEST_F(SigningTest, PinOfTheContainer)
{
    const TContainerInfo petrov = Container(QStringLiteral("petrov"));
    QByteArray signature;
    try {
        Component->SignByCont(petrov, QStringLiteral("0000"), "text", signature, nullptr, 0);
        FAIL() << "a wrong PIN signed";
    } catch (const ECryptoError& e) {
        EXPECT_EQ(e.ErrorCode, 0x8010006Bu);
        EXPECT_EQ(e.Message(), QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код."));
    }
    Component->SignByCont(petrov, QStringLiteral("1234"), "text", signature, nullptr, 0);
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "text"), Der(Petrov.Cert.get()));
    // A container without a PIN opens whatever is typed.
    Component->SignByCont(Container(QStringLiteral("ivanov")), QStringLiteral("typed"), "text", signature, nullptr, 0);
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "text"), Der(Ivanov.Cert.get()));
}

TEST_F(SigningTest, StoreCertificateSignsForItsContainer)
{
    TContainerList list;
    Component->GetContainerList(list, coListWithCert);
    const TContainerInfo& sidorov = list.at(2).Info;
    QByteArray signature;
    Component->SignByCont(sidorov, QString(), "text", signature, nullptr, 0);
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "text"), Der(Sidorov.Cert.get()));

    // By a part of the subject name in the personal store.
    TCertInfo info;
    Component->SignByCert(QStringLiteral("сидоров"), QString(), "other", signature, &info);
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "other"), Der(Sidorov.Cert.get()));
    EXPECT_EQ(info.CertRawData(), Der(Sidorov.Cert.get()));
    EXPECT_EQ(CryptoCodeOf([&] { Component->SignByCert(QStringLiteral("Nobody"), QString(), "x", signature, nullptr); }),
              0x80092004u);
}

TEST_F(SigningTest, Refusals)
{
    const TContainerInfo ivanov = Container(QStringLiteral("ivanov"));
    QByteArray signature;
    QString out;
    quint32 type = 0;
    const QString empty = QStringLiteral("Нельзя подписывать пустые файлы");
    const QString noObject = QStringLiteral("Не передан объект для подписания");
    EXPECT_EQ(MessageOf([&] { Component->SignByCont(ivanov, QString(), QByteArray(), signature, nullptr, 0); }), empty);
    EXPECT_EQ(MessageOf([&] { Component->SignByIDCard(QByteArray(), out, type, 0); }), empty);
    EXPECT_EQ(MessageOf([&] { Component->SignStringArrayByCont(ivanov, QString(), QString(), out, nullptr, 0, false); }),
              noObject);
    EXPECT_EQ(MessageOf([&] { Component->SignStringArrayByIDCRD(QString(), out, false); }), noObject);
    EXPECT_EQ(MessageOf([&] {
                  Component->SignStringArrayByCont(ivanov, QString(), QStringLiteral("a@!@!@!"), out, nullptr, 0, false);
              }),
              empty);
    EXPECT_EQ(MessageOf([&] {
                  Component->SignStringArrayByCont(ivanov, QString(), QStringLiteral("a@!@!@!b"), out, nullptr, 0, false);
              }),
              QStringLiteral("Пакетное подписание доступно только для криптографического ПО ЗАО \"НТЦ Контакт\" и ЗАО \"Авест\""));
    EXPECT_EQ(MessageOf([&] { Component->ImportAvestAttrCertifite("x"); }),
              QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер Avest CSP "
                             "соответствующей версии."));
    // A container without a certificate has nothing to sign with.
    TContainerInfo kozlov = Container(QStringLiteral("kozlov"));
    EXPECT_EQ(CryptoCodeOf([&] { Component->SignByCont(kozlov, QString(), "x", signature, nullptr, 0); }), 0x80092004u);
}

TEST_F(SigningTest, BatchesThroughTheCryptoServiceAndTheIdCard)
{
    FakeCryptoService service;
    Component->SetCryptoPort(service.Port());
    for (int i = 0; i < 2; ++i)
        service.Enqueue(Reply::Of('b', Response("sign", ServiceCertificate("0A1B", "Ivanov")
                                                             + "<Signature>" + QByteArray(i ? "AAEC" : "AQID")
                                                             + "</Signature>")));
    TContainerInfo serviceCertificate;
    serviceCertificate.ProviderType = 99999;
    serviceCertificate.FQCN = QStringLiteral("0A1B");
    QString signatures;
    TCertInfo info;
    Component->SignStringArrayByCont(serviceCertificate, QStringLiteral("пароль"), QStringLiteral("aGVsbG8=@!@!@!d29ybGQ="),
                                     signatures, &info, EncodeDate(2026, 3, 5), true);
    // The service's signature texts as the client hands them over, each in Base64 again.
    EXPECT_EQ(signatures, QStringLiteral("99999!!!QVFJRA==@!@!@!99999!!!QUFFQw=="));
    EXPECT_EQ(info.ProviderType, 99999u);
    ASSERT_EQ(service.Requests().size(), 2u);
    EXPECT_TRUE(service.Requests()[0].contains("aGVsbG8=")) << service.Requests()[0].toStdString();
    EXPECT_TRUE(service.Requests()[1].contains("d29ybGQ=")) << service.Requests()[1].toStdString();

    TFakeCardReader reader;
    reader.Answer(200, TFakeCardReader::SignatureAnswer(QStringLiteral("CARDSIG")));
    Component->SetIdCardReaderURL(reader.Url());
    Component->SignStringArrayByIDCRD(QStringLiteral("один@!@!@!два"), signatures, false);
    EXPECT_EQ(signatures, QStringLiteral("424!!!CARDSIG@!@!@!424!!!CARDSIG"));
    EXPECT_EQ(reader.Requests(), 2);
    // Each item went as the Base64 of its Windows-1251 bytes.
    EXPECT_EQ(reader.Body(), R"({"data":"5OLg"})");

    quint32 type = 0;
    QString one;
    Component->SignByIDCard("text", one, type, 0);
    EXPECT_EQ(one, QStringLiteral("CARDSIG"));
    EXPECT_EQ(type, 424u);
}

TEST_F(SigningTest, KeysAndRequestFromTheCryptoService)
{
    FakeCryptoService service;
    Component->SetCryptoPort(service.Port());
    service.Enqueue(Reply::Of('e', Response("createIAP", "<IAP Encoding=\"Base64\">SUFQLURFUg==</IAP>"
                                                         "<SignPublicKey>0402</SignPublicKey>"
                                                         "<CrptPublicKey>0403</CrptPublicKey>")));
    QByteArray request, signKey, crptKey;
    Component->GenerateZizuzavKeys("<soap/>", request, signKey, crptKey);
    EXPECT_EQ(request, "IAP-DER");
    EXPECT_EQ(signKey, "0402");
    EXPECT_EQ(crptKey, "0403");
    service.Enqueue(Reply::Of('e', Response("errorReport", "<Error>Нет ключа</Error>")));
    EXPECT_NE(MessageOf([&] { Component->GenerateZizuzavKeys("<soap/>", request, signKey, crptKey); }),
              QStringLiteral("no exception"));
}

// --- Verification ---

TEST_F(SigningTest, CryptoServiceVerificationKeepsTheCertificateReason)
{
    FakeCryptoService service;
    Component->SetCryptoPort(service.Port());
    service.Enqueue(Reply::Of('c', Response("verify", ServiceCertificate("0A1B", "Ivanov")
                                                          + "<CertificateValid>no</CertificateValid>"
                                                            "<CertificateValidDescription>Отозван</CertificateValidDescription>"
                                                            "<SignatureValid>no</SignatureValid>"
                                                            "<SignatureValidDescription>Bad digest</SignatureValidDescription>"
                                                            "<SigningTime>2024-03-05T10:20:30Z</SigningTime>")));
    TEDInfo result;
    TCertInfo info;
    Component->Verify("content", "MIIsig", result, &info, 99999, 0);
    EXPECT_FALSE(result.Valid);
    EXPECT_FALSE(result.SignValid);
    EXPECT_FALSE(result.CertValid);
    EXPECT_EQ(result.CertTrustStatusErrorDescription, QStringLiteral("Отозван"));
    EXPECT_EQ(info.ProviderType, 99999u);
    EXPECT_DOUBLE_EQ(info.SigningTime, EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0));

    service.Enqueue(Reply::Of('c', Response("verify", ServiceCertificate("0A1B", "Ivanov")
                                                          + "<CertificateValid>yes</CertificateValid>"
                                                            "<SignatureValid>yes</SignatureValid>")));
    Component->Verify("content", "MIIsig", result, nullptr, 99999, 0);
    EXPECT_TRUE(result.Valid);
    EXPECT_EQ(result.CertTrustStatusInfoDescription,
              QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя"));
}

class VerificationTest : public SigningTest {
protected:
    QByteArray Sign(const QString& container, const QByteArray& text, TDateTime time = 0)
    {
        QByteArray signature;
        Component->SignByCont(Container(container), QString(), text, signature, nullptr, time);
        return signature;
    }

    // Empty lists of both authorities in the CA store, so that revocation is known for the chain.
    void StoreLists(const QList<TRevokedEntry>& revokedUsers = {})
    {
        WriteFile(Pki.StorePath(QStringLiteral("CA"), QStringLiteral("root.crl")), MakeCrl(Pki.Root, {}));
        WriteFile(Pki.StorePath(QStringLiteral("CA"), QStringLiteral("ca.crl")), MakeCrl(Pki.Intermediate, revokedUsers));
    }

    TEDInfo Verify(const QByteArray& text, const QByteArray& signature, TCertInfo* info = nullptr)
    {
        TEDInfo result;
        Component->Verify(text, signature, result, info, SoftwareProviderType, 0);
        return result;
    }
};

const QString ValidInfo = QStringLiteral("\r\nСертификат или цепочка сертификатов имеют предпочитаемого издателя.\r\n");

TEST_F(VerificationTest, Table)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TIssued expired = Pki.User(QStringLiteral("Просроченный"), 201, now.addDays(-60), now.addDays(-10));
    TIssued future = Pki.User(QStringLiteral("Будущий"), 202, now.addDays(10), now.addDays(60));
    TIssued stranger = Issue(QStringLiteral("Чужой"), nullptr, false, 203);
    Pki.AddContainer(QStringLiteral("expired"), expired);
    Pki.AddContainer(QStringLiteral("future"), future);
    Pki.AddContainer(QStringLiteral("stranger"), stranger);
    const QByteArray text = "Текст";
    const TIssued otherIssuer = Issue(QStringLiteral("Тестовый УЦ"), nullptr, true, 99);  // same name, other key

    struct Case {
        const char* Name;
        QString Container;
        TSiteCRL Site;
        std::function<void()> Prepare;
        bool Valid;
        QString Error;
        QString Info;
    };
    const QString crlFolder = Pki.Path(QStringLiteral("crl"));
    const QString revokedInfo = ValidInfo + QStringLiteral("\r\nСертификат или подпись была отозвана.\r\nПричина : Компрометация ключа\r\nВремя : ");
    const Case cases[] = {
        {"valid, store lists", "ivanov", scStore, [&] { StoreLists(); }, true, "", ValidInfo},
        {"valid, file lists", "ivanov", scFile, [] {}, true, "", ValidInfo},
        {"revocation unknown without store lists", "ivanov", scStore, [] {}, false,
         "Статус (состояние) отзыва этого сертификата или одного из сертификатов в цепочке сертификатов неопределен.\r\n"
         "Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов недоступно или устарело.\r\n",
         ""},
        {"unknown signer", "stranger", scFile, [] {}, false,
         "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате.\r\n", ""},
        {"expired", "expired", scFile, [] {}, false,
         "Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.\r\n", ""},
        {"not yet valid", "future", scFile, [] {}, false,
         "Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.\r\n", ""},
        {"revoked by a store list", "ivanov", scStore, [&] { StoreLists({{101, now.addDays(-2), 1}}); }, false,
         "Этот сертификат или один из сертификатов в цепочке сертификатов отозван (не имеет доверия).\r\n", ""},
        {"store list of another key is ignored", "ivanov", scStore,
         [&] {
             StoreLists();
             WriteFile(Pki.StorePath(QStringLiteral("CA"), QStringLiteral("forged.crl")),
                       MakeCrl(Pki.Intermediate, {{101, now.addDays(-2), 1}}, now.addDays(-1), now.addDays(30),
                               otherIssuer.Key.get()));
         },
         true, "", ValidInfo},
        {"revoked by a file list", "ivanov", scFile,
         [&] { WriteFile(crlFolder + QStringLiteral("/ca.crl"), MakeCrl(Pki.Intermediate, {{101, now.addDays(-2), 1}})); },
         false, "", revokedInfo},
        {"file list of another key is ignored", "ivanov", scFile,
         [&] {
             WriteFile(crlFolder + QStringLiteral("/forged.crl"),
                       MakeCrl(Pki.Intermediate, {{101, now.addDays(-2), 1}}, now.addDays(-1), now.addDays(30),
                               otherIssuer.Key.get()));
         },
         true, "", ValidInfo},
        {"file list not yet issued, expired, revocation in the future", "ivanov", scFile,
         [&] {
             WriteFile(crlFolder + QStringLiteral("/future.crl"),
                       MakeCrl(Pki.Intermediate, {{101, now.addDays(-2), 1}}, now.addDays(1), now.addDays(30)));
             WriteFile(crlFolder + QStringLiteral("/old.crl"),
                       MakeCrl(Pki.Intermediate, {{101, now.addDays(-20), 1}}, now.addDays(-30), now.addDays(-1)));
             WriteFile(crlFolder + QStringLiteral("/later.crl"), MakeCrl(Pki.Intermediate, {{101, now.addDays(2), 1}}));
             WriteFile(crlFolder + QStringLiteral("/broken.crl"), "not a list");
             // Only folders whose names match are searched.
             WriteFile(crlFolder + QStringLiteral("/lists/ca.crl"), MakeCrl(Pki.Intermediate, {{101, now.addDays(-2), 1}}));
         },
         true, "", ValidInfo},
        {"file list in a folder named like a list", "ivanov", scFile,
         [&] {
             WriteFile(crlFolder + QStringLiteral("/more.crl/ca.crl"),
                       MakeCrl(Pki.Intermediate, {{101, now.addDays(-2), 1}}));
         },
         false, "", revokedInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Pki.Folders.UserRoot + QStringLiteral("/Certificates/CA")).removeRecursively();
        WriteFile(Pki.StorePath(QStringLiteral("CA"), QStringLiteral("ca.cer")), Der(Pki.Intermediate.Cert.get()));
        QDir(crlFolder).removeRecursively();
        QDir().mkpath(crlFolder);
        c.Prepare();
        Component->SetSiteCRL(c.Site);
        Component->SetDirectoryCRL(crlFolder);
        TCertInfo info;
        const TEDInfo result = Verify(text, Sign(c.Container, text), &info);
        EXPECT_TRUE(result.SignValid);
        EXPECT_EQ(result.Valid, c.Valid);
        EXPECT_EQ(result.CertValid, c.Valid);
        EXPECT_EQ(result.CertTrustStatusErrorDescription, c.Error);
        if (c.Info.endsWith(QStringLiteral("Время : "))) {
            EXPECT_TRUE(result.CertTrustStatusInfoDescription.startsWith(c.Info))
                << result.CertTrustStatusInfoDescription.toStdString();
            EXPECT_TRUE(result.CertTrustStatusInfoDescription.endsWith(QStringLiteral(" (UTC)")))
                << result.CertTrustStatusInfoDescription.toStdString();
        } else {
            EXPECT_EQ(result.CertTrustStatusInfoDescription, c.Info);
        }
        EXPECT_EQ(info.ProviderType, 75u);
        EXPECT_NE(info.SigningTime, 0);
    }
}

TEST_F(VerificationTest, SigningTimeAndRevocationTime)
{
    Component->SetSiteCRL(scFile);
    Component->SetDirectoryCRL(Pki.Path(QStringLiteral("none")));
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-1);
    const TDateTime serverTime = EncodeDate(when.date().year(), when.date().month(), when.date().day()) + EncodeTime(8, 9, 10, 0);
    TCertInfo info;
    const TEDInfo result = Verify("abc", Sign(QStringLiteral("ivanov"), "abc", serverTime), &info);
    EXPECT_TRUE(result.Valid);
    EXPECT_DOUBLE_EQ(info.SigningTime, serverTime);

    // A revocation dated 1 March 2026 12:00 UTC shows that time in the user's format.
    const QDateTime revokedAt(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    WriteFile(Pki.Path(QStringLiteral("none")) + QStringLiteral("/ca.crl"),
              MakeCrl(Pki.Intermediate, {{101, revokedAt, -1}}));
    if (revokedAt < QDateTime::currentDateTimeUtc()) {
        const TEDInfo revoked = Verify("abc", Sign(QStringLiteral("ivanov"), "abc"));
        EXPECT_FALSE(revoked.Valid);
        EXPECT_EQ(revoked.CertTrustStatusInfoDescription,
                  ValidInfo + QStringLiteral("\r\nСертификат или подпись была отозвана.\r\nПричина : Не указана\r\nВремя : ")
                      + DateTimeToStr(EncodeDate(2026, 3, 1) + EncodeTime(12, 0, 0, 0), UserFormatSettings())
                      + QStringLiteral(" (UTC)"));
    }
}

TEST_F(VerificationTest, Failures)
{
    const QByteArray signature = Sign(QStringLiteral("ivanov"), "original");
    Component->SetSiteCRL(scFile);
    Component->SetDirectoryCRL(Pki.Path(QStringLiteral("none")));

    TEDInfo result;
    EXPECT_EQ(CryptoCodeOf([&] { Component->Verify("changed", signature, result, nullptr, 75, 0); }), 0x80091007u);
    EXPECT_FALSE(result.SignValid);
    EXPECT_EQ(CryptoCodeOf([&] { Component->Verify("x", "not a signature", result, nullptr, 75, 0); }), 0x8009200Au);

    // A signed message without any signer.
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    BIO* data = BIO_new_mem_buf("x", 1);
    CMS_final(cms, data, nullptr, CMS_DETACHED | CMS_BINARY);
    unsigned char* der = nullptr;
    const int size = i2d_CMS_ContentInfo(cms, &der);
    const QByteArray unsigned_(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    BIO_free(data);
    CMS_ContentInfo_free(cms);
    EXPECT_EQ(MessageOf([&] { Component->Verify("x", unsigned_, result, nullptr, 75, 0); }),
              QStringLiteral("Нет ни одного подписчика"));

    Component->SetDirectoryCRL(QString());
    EXPECT_EQ(MessageOf([&] { Component->Verify("original", signature, result, nullptr, 75, 0); }),
              QStringLiteral("SimpleSignVerify1: Не задано свойство DirectoryCRL "));
}

} // namespace
