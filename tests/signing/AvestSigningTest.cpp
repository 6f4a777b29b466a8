#include "clientlib/signing/qvoSSVCore.h"

#include "platform/Cp1251.h"
#include "tests/fakes/FakeCryptoService.h"
#include "tests/signing/TestPki.h"
#include "tests/signing/TestProviderControls.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

namespace {

QString ProviderLog()
{
    return QString::fromLatin1(TestProviderControl<const char* (*)()>("TestProvider_Log")());
}

// The log without the attribute reads and error-text fetches, which other tests cover.
QStringList CallsOf(const QString& log)
{
    QStringList calls;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("AvCmGetCertAttr")) && !line.startsWith(QLatin1String("AvCmGetErrorInfo")))
            calls << line;
    }
    return calls;
}

void ResetProvider()
{
    TestProviderControl<void (*)()>("TestProvider_Reset")();
}

// The outside library configured by its absolute path, an Avest provider registered, and an
// Avest container whose key the test library signs with.
class AvestTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetAvestLibraryPath(TestProviderPath);
        Ivanov = Pki.User(QStringLiteral("Иванов Иван"), 101);
        Pki.WriteProviders("[Providers]\nAvest CSP=420\n");
        Pki.AddContainer(QStringLiteral("avest"), Ivanov, QByteArray(), true, 420);
        const QString folder = Pki.Path(QStringLiteral("avestkey"));
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, Ivanov.Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        WriteFile(folder + QStringLiteral("/key.pem"), QByteArray(data, size));
        BIO_free(bio);
        WriteFile(folder + QStringLiteral("/cert.der"), Der(Ivanov.Cert.get()));
        Component = NewComponent();
        Component->GetCryptoProvidersType();
        ASSERT_TRUE(Component->IsAvestLoaded());
        Reset();
    }

    // An empty log and no planned failures; the key stays.
    void Reset()
    {
        ResetProvider();
        TestProviderControl<void (*)(const char*)>("TestProvider_SetKeyFolder")(
            QFile::encodeName(Pki.Path(QStringLiteral("avestkey"))).constData());
    }

    void TearDown() override
    {
        Component.reset();
        SetAvestLibraryPath(QString());
    }

    std::unique_ptr<TSimpleSignVerify> NewComponent()
    {
        auto component = std::make_unique<TSimpleSignVerify>(nullptr, Pki.Layer());
        component->SetCryptoPort(ClosedLocalPort());
        return component;
    }

    TContainerInfo Avest()
    {
        TContainerInfo info;
        Component->GetContainerInfo(QStringLiteral("avest"), info, 420);
        return info;
    }

    void SetAttributeCertificates(std::uint32_t count)
    {
        TestProviderControl<void (*)(std::uint32_t)>("TestProvider_SetAttributeCertificates")(count);
        // The trade permission makes the library's attributes count.
        static const QByteArray permission = TradePermissionOID().toLatin1();
        static const QByteArray oid = "2.5.4.12";
        static const QByteArray value = ToCp1251(QStringLiteral("Директор"));
        const char* oids[] = {permission.constData(), oid.constData()};
        const char* values[] = {"1", value.constData()};
        TestProviderControl<void (*)(std::uint32_t, const char* const*, const char* const*)>(
            "TestProvider_SetAttributes")(2, oids, values);
    }

    TTestPki Pki;
    TIssued Ivanov;
    std::unique_ptr<TSimpleSignVerify> Component;
};

TEST(AvestLibraryPath, OnlyAnAbsolutePathThatExistsIsLoaded)
{
    TTestPki pki;
    pki.WriteProviders("[Providers]\nAvest CSP=420\n");
    struct Case {
        const char* Name;
        QString Path;
        bool Loaded;
    };
    const Case cases[] = {
        {"no setting", QString(), false},
        {"a bare name the loader would look up", QFileInfo(TestProviderPath).fileName(), false},
        {"a relative path", QStringLiteral("./") + QFileInfo(TestProviderPath).fileName(), false},
        {"an absolute path that is not there", pki.Path(QStringLiteral("libAvCryptMail.so")), false},
        {"a library without every entry point", TestProviderIncompletePath, false},
        {"the configured library", TestProviderPath, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetAvestLibraryPath(c.Path);
        TSimpleSignVerify component(nullptr, pki.Layer());
        component.GetCryptoProvidersType();
        EXPECT_TRUE(component.IsAvestExists());
        EXPECT_EQ(component.IsAvestLoaded(), c.Loaded);
    }
    SetAvestLibraryPath(QString());
}

TEST_F(AvestTest, StartedOnceAndClosedDownByTheLastHolder)
{
    Component.reset();
    EXPECT_EQ(CallsOf(ProviderLog()), QStringList({"AvCmInit(2)"}));
    EXPECT_EQ(AvestProcessLibrary::Entries().AvCmInit, nullptr);
    // Closed down, but never unloaded.
    EXPECT_NE(TestProviderControl<void*>("TestProvider_Log"), nullptr);

    Reset();
    auto first = NewComponent();
    auto second = NewComponent();
    first->GetCryptoProvidersType();
    second->GetCryptoProvidersType();
    EXPECT_EQ(AvestProcessLibrary::Holders(), 2);
    EXPECT_EQ(CallsOf(ProviderLog()), QStringList({"AvCmInit(1)"}));

    // The first one to go leaves the table to the other.
    first.reset();
    EXPECT_EQ(CallsOf(ProviderLog()), QStringList({"AvCmInit(1)"}));
    Component = std::move(second);
    QByteArray signature;
    Component->SignByCont(Avest(), QString(), "text", signature, nullptr, 0);
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "text"), Der(Ivanov.Cert.get()));
    Component.reset();
    EXPECT_EQ(CallsOf(ProviderLog()).last(), QStringLiteral("AvCmInit(2)"));
    EXPECT_EQ(AvestProcessLibrary::Holders(), 0);
}

TEST_F(AvestTest, FailedStartLeavesTheLibraryUnused)
{
    Component.reset();
    TestProviderControl<void (*)(const char*, AvCmResult)>("TestProvider_FailEntry")("AvCmInit", 0xE82A0101);
    auto component = NewComponent();
    component->GetCryptoProvidersType();
    EXPECT_FALSE(component->IsAvestLoaded());
    EXPECT_EQ(AvestProcessLibrary::Holders(), 0);
    Reset();
}

TEST_F(AvestTest, SignsWithTheFlagsOfTheLibrary)
{
    SetAttributeCertificates(1);
    const QByteArray text = "Текст";
    QByteArray signature;
    TCertInfo info;
    Component->SignByCont(Avest(), QStringLiteral("unused"), text, signature, &info, 0);
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, text), Der(Ivanov.Cert.get()));
    EXPECT_EQ(info.ProviderType, 420u);
    EXPECT_TRUE(info.SubjectString.contains(QStringLiteral("2.5.4.12=Директор"))) << info.SubjectString.toStdString();
    EXPECT_EQ(CallsOf(ProviderLog()), QStringList({
                                          "AvCmLogin(0,1)",
                                          "AvCmOpenMsg(7,10,256)",
                                          "AvCmOpenCertEnum(7,1,803,0,0,32768)",
                                          "AvCmEnumGet(19,128)",
                                          "AvCmMsgSetAttribute(11,803,100,0,0,0)",
                                          "AvCmCloseHandle(100,0)",
                                          "AvCmEnumGet(19,64)",
                                          "AvCmCloseHandle(19,0)",
                                          "AvCmMsgSign(11,34603008)",
                                          "AvCmGetMsg(11,0,8192)",
                                          "AvCmGetMsg(11,1,8192)",
                                          "AvCmCloseHandle(11,0)",
                                          "AvCmLogout(7,0)",
                                      }));
}

TEST_F(AvestTest, BatchCarriesAttributeCertificatesOnTheFirstItemOnly)
{
    SetAttributeCertificates(1);
    QString signatures;
    Component->SignStringArrayByCont(Avest(), QString(), QStringLiteral("один@!@!@!два"), signatures, nullptr, 0,
                                     false);
    const QStringList items = signatures.split(QStringLiteral("@!@!@!"));
    ASSERT_EQ(items.size(), 2);
    QByteArray second;
    ASSERT_TRUE(items[1].startsWith(QStringLiteral("420!!!")));
    ASSERT_TRUE(TSimpleSignVerify::DecodeMIME(items[1].mid(6), second));
    EXPECT_EQ(CryptoMessage::VerifyDetached(second, ToCp1251(QStringLiteral("два"))), Der(Ivanov.Cert.get()));
    const QStringList calls = CallsOf(ProviderLog());
    EXPECT_EQ(calls.filter(QStringLiteral("AvCmOpenCertEnum")).size(), 1);
    EXPECT_EQ(calls.filter(QStringLiteral("AvCmLogin")), QStringList({"AvCmLogin(0,1)"}));
    EXPECT_EQ(calls.last(), QStringLiteral("AvCmLogout(7,0)"));
}

TEST_F(AvestTest, FailingEntryPointGivesTheLibraryText)
{
    TestProviderControl<void (*)(const char*, AvCmResult)>("TestProvider_FailEntry")("AvCmMsgSign", 0xE82A0105);
    const QByteArray text = ToCp1251(QStringLiteral("Ошибка подписи"));
    TestProviderControl<void (*)(const char*)>("TestProvider_SetErrorText")(text.constData());
    QByteArray signature;
    try {
        Component->SignByCont(Avest(), QString(), "text", signature, nullptr, 0);
        FAIL() << "no exception";
    } catch (const EAvestError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка подписи (AvCmMsgSign) 5"));
    }
    // The message and the session are closed after the failure too.
    const QStringList calls = CallsOf(ProviderLog());
    EXPECT_EQ(calls.mid(calls.size() - 2), QStringList({"AvCmCloseHandle(11,0)", "AvCmLogout(7,0)"}));
}

TEST_F(AvestTest, VerifiesThroughTheLibrary)
{
    const QByteArray text = "Текст";
    QByteArray signature;
    Component->SignByCont(Avest(), QString(), text, signature, nullptr, 0);
    Reset();

    TEDInfo result;
    TCertInfo info;
    const TDateTime revocationTime = EncodeDate(2026, 3, 5);
    Component->Verify(text, signature, result, &info, 420, revocationTime);
    EXPECT_TRUE(result.Valid);
    EXPECT_TRUE(result.SignValid);
    EXPECT_TRUE(result.CertValid);
    EXPECT_EQ(result.CertTrustStatusInfoDescription,
              QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя"));
    EXPECT_FALSE(result.SignatureValue.isEmpty());
    EXPECT_EQ(info.CertRawData(), Der(Ivanov.Cert.get()));
    EXPECT_DOUBLE_EQ(info.SigningTime, revocationTime);
    EXPECT_EQ(CallsOf(ProviderLog()), QStringList({
                                          "AvCmLogin(0,4)",
                                          QStringLiteral("AvCmOpenMsg(7,%1,512)").arg(signature.size()),
                                          "AvCmSetMsgContent(11,10,0)",
                                          "AvCmGetMsgSign(11,0,0)",
                                          "AvCmFindCertBySign(13,0)",
                                          "AvCmMsgVerifySign(11,17,134217728)",
                                          "AvCmGetSignAttr(13,18,0,0)",
                                          "AvCmGetSignAttr(13,18,1,0)",
                                          "AvCmCloseHandle(17,0)",
                                          "AvCmCloseHandle(13,0)",
                                          "AvCmCloseHandle(11,0)",
                                          "AvCmLogout(7,0)",
                                      }));

    // A changed text fails in the library, and that is an exception.
    TestProviderControl<void (*)(const char*)>("TestProvider_SetErrorText")("bad signature");
    try {
        Component->Verify("changed", signature, result, nullptr, 421, 0);
        FAIL() << "no exception";
    } catch (const EAvestError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("bad signature (AvCmMsgVerifySign) 48"));
    }
    EXPECT_TRUE(result.CertValid);
    EXPECT_FALSE(result.SignValid);
}

TEST_F(AvestTest, BelProVerificationChecksAttributeCertificates)
{
    Pki.WriteProviders("[Providers]\nAvest CSP Bel=423\nAvest CSP=420\n");
    Component = NewComponent();
    Component->GetCryptoProvidersType();
    ASSERT_TRUE(Component->IsAvestBelProExists());
    QByteArray signature;
    Component->SignByCont(Avest(), QString(), "x", signature, nullptr, 0);
    Reset();
    SetAttributeCertificates(1);
    TEDInfo result;
    TCertInfo info;
    Component->Verify("x", signature, result, &info, 423, 0);
    EXPECT_TRUE(result.Valid);
    const QStringList calls = CallsOf(ProviderLog());
    EXPECT_TRUE(calls.contains(QStringLiteral("AvCmMsgVerifySign(11,17,0)")));
    EXPECT_TRUE(calls.contains(QStringLiteral("AvCmOpenCertEnum(7,1,803,0,11,0)")));
    EXPECT_TRUE(calls.contains(QStringLiteral("AvCmVerifyCertStatus(100,1,1025,1026,0)")));
    EXPECT_TRUE(info.SubjectString.contains(QStringLiteral("2.5.4.12=Директор"))) << info.SubjectString.toStdString();
}

TEST_F(AvestTest, ImportsAttributeCertificates)
{
    Component->ImportAvestAttrCertifite("abc");
    EXPECT_EQ(CallsOf(ProviderLog()), QStringList({"AvCmLogin(0,4)", "AvCmImport(7,9,3,0,0)", "AvCmLogout(7,0)"}));
}

} // namespace
