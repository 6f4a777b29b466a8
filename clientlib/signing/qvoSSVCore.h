#pragma once

#include "clientlib/signing/AvCryptMail.h"
#include "clientlib/signing/wqeCryptoClassesDRAV.h"

#include "clientlib/signing/CryptoLayer.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <memory>

// The decoded form of one certificate as the signing component hands it to its callers.
// Names are lines of a name, "=" and a value. Dates are days since 30.12.1899, UTC for
// certificates, with no time-zone conversion.
class TCertInfo {
public:
    TCertInfo();
    virtual ~TCertInfo();
    TCertInfo(const TCertInfo&) = delete;
    TCertInfo& operator=(const TCertInfo&) = delete;

    // The raw data becomes a copy of the whole stream.
    virtual void LoadCertFromStream(QIODevice& stream);
    // Empties the raw data, the lists, CertName, SerialNumber, PublicKey and PublicKeySHA1 and zeroes
    // PublicKeyLength, ValidFrom and ValidTo; SubjectString, IssuerString, SigningTime and
    // ProviderType keep their values.
    virtual void Clear();
    // A null buffer or a size of 0 leaves the raw data as it is.
    void GetCertificateRawDataFromCertContext(const void* buffer, quint32 size);

    const QByteArray& CertRawData() const { return FCertRawData; }

    QString CertName;
    QString SerialNumber;  // upper-case hex, or the crypto-service certificate id
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    TDateTime SigningTime = 0;
    quint32 ProviderType = 0;      // 99999: the crypto service
    qint32 PublicKeyLength = 0;    // bytes; characters of the crypto service's text
    QString PublicKey;             // upper-case hex, or the crypto service's text
    QString PublicKeySHA1;         // of the DER SubjectPublicKeyInfo, 40 upper-case hex digits
    QString SubjectString;         // lines of an OID, "=" and a value, each ending in CR LF
    QString IssuerString;

    // Reading joins the lines, each followed by CR LF; writing splits at CR LF, CR or LF.
    QString SubjectOIDString() const { return JoinLines(FSubjectOID); }
    void SetSubjectOIDString(const QString& text) { FSubjectOID = SplitLines(text); }
    QString SubjectX500String() const { return JoinLines(FSubjectX500); }
    void SetSubjectX500String(const QString& text) { FSubjectX500 = SplitLines(text); }
    QString IssuerOIDString() const { return JoinLines(FIssuerOID); }
    void SetIssuerOIDString(const QString& text) { FIssuerOID = SplitLines(text); }
    QString IssuerX500String() const { return JoinLines(FIssuerX500); }
    void SetIssuerX500String(const QString& text) { FIssuerX500 = SplitLines(text); }
    QString ExtensionsOIDString() const { return JoinLines(FExtensionsOID); }
    void SetExtensionsOIDString(const QString& text) { FExtensionsOID = SplitLines(text); }

    const QStringList& SubjectOID() const { return FSubjectOID; }
    const QStringList& SubjectX500() const { return FSubjectX500; }
    const QStringList& IssuerOID() const { return FIssuerOID; }
    const QStringList& IssuerX500() const { return FIssuerX500; }
    const QStringList& ExtensionsOID() const { return FExtensionsOID; }

    // The value after the first "=" of the first line whose name equals the name, letter case
    // ignored; empty when there is none.
    QString GetSubjectFieldByOIDName(const QString& name) const { return FieldOf(FSubjectOID, name); }
    QString GetSubjectFieldByX500Name(const QString& name) const { return FieldOf(FSubjectX500, name); }
    QString GetIssuerFieldByOIDName(const QString& name) const { return FieldOf(FIssuerOID, name); }
    QString GetIssuerFieldByX500Name(const QString& name) const { return FieldOf(FIssuerX500, name); }
    QString GetExtensionFieldByOIDName(const QString& name) const { return FieldOf(FExtensionsOID, name); }

    static QString JoinLines(const QStringList& lines);
    static QStringList SplitLines(const QString& text);

private:
    static QString FieldOf(const QStringList& lines, const QString& name);

    QByteArray FCertRawData;
    QStringList FSubjectOID;
    QStringList FSubjectX500;
    QStringList FIssuerOID;
    QStringList FIssuerX500;
    QStringList FExtensionsOID;
};

// The exchange's trade-permission attribute: a setting of the installation.
QString TradePermissionOID();

// Older attribute OIDs kept under the ones the exchange reads; any other OID stays as it is.
QString MapAttributeOID(const QString& oid);

// Decodes a certificate. Failures raise ECryptoError; the record is then partly filled.
void FillCertInfoFromContext(const X509* certificate, TCertInfo& info,
                             const TFormatSettings& fs = UserFormatSettings());

// From a crypto-service record and, when given, its verification record. The raw data and
// PublicKeySHA1 keep what they held.
void FillCertInfoFromCryptoService(TCertInfo& info, const TCertificateInfo& record,
                                   const TVerifyInfo* verifyInfo = nullptr,
                                   const TFormatSettings& fs = UserFormatSettings());

// Merges an attribute certificate of the provider library into the subject lines, when it carries
// the trade-permission attribute. Library failures raise EAvestError; a credential date that is not
// "dd.mm.yyyy" raises EConvertError.
void MergeAttributeCertificate(const TAvestEntryPoints& avest, AvCmHandle session, AvCmHandle attributeCertificate,
                               TCertInfo& info);

// From DER bytes: the stream's whole content, or a file's.
void GetCertificateInfoFromStream(QIODevice& stream, TCertInfo& info,
                                  const TFormatSettings& fs = UserFormatSettings());
void GetCertificateInfoFromFile(const QString& fileName, TCertInfo& info,
                                const TFormatSettings& fs = UserFormatSettings());

// --- The signing component ------------------------------------------------------------------

using ArrayofProvidersType = QList<quint32>;
enum TChainEngine { ceCurrentUser, ceLocalMachine };
enum TSiteCRL { scStore, scFile };
enum TSignContainerList { coListWithCert, coListWithoutCert, coListAll, coListOnlyContainerCert };

// The provider type of the local crypto service's certificates, of the ID card, and the types of
// the outside provider library.
inline constexpr quint32 CryptoServiceProviderType = 99999;
inline constexpr quint32 IdCardProviderType = 424;
inline constexpr quint32 AvestBelProProviderType = 423;
inline constexpr quint32 AvestSkippedProviderType = 422;

inline constexpr char SignComponentAbout[] = "QUVO RedodoDUVerer v0.8";

// A container's certificate as the callers take it.
struct TCertEncodedData {
    bool IsAvailable = false;
    QString CertName;
    QByteArray CertEncodedData;  // DER
    quint32 CertEncodedSize = 0;
};

// One key container or one certificate of the local crypto service.
class TContainerInfo {
public:
    QString ContainerName;  // shown to the user
    QString FQCN;           // the name it is opened by; a crypto-service certificate's id
    bool IsPasswordSet = false;
    QString ProviderName;
    quint32 ProviderType = 0;  // 99999: a certificate of the local crypto service
    QString CertContName;      // display name of the certificate read from the container
    QString CertStorName;      // display name of the certificate found for it in the personal store
    quint32 KeySpec = 0;       // AT_SIGNATURE (2) or AT_KEYEXCHANGE (1): which key the container opened

    bool IsCertInCont() const { return !FCertContData.isEmpty(); }
    bool IsCertInStor() const { return !FCertStorData.isEmpty(); }
    // The container's certificate, else the store's, else none.
    TCertEncodedData CertData() const;
    const QByteArray& CertContData() const { return FCertContData; }
    const QByteArray& CertStorData() const { return FCertStorData; }
    // A null buffer or a size of 0 leaves the certificate as it is.
    void LoadCertAsCertCont(const void* buffer, quint32 size);
    void LoadCertAsCertStor(const void* buffer, quint32 size);

private:
    QByteArray FCertContData;
    QByteArray FCertStorData;
};

// One entry of a container list: its text and its description, owned by the list.
struct TContainerListEntry {
    QString Text;
    TContainerInfo Info;
};
using TContainerList = QList<TContainerListEntry>;

// The result of a verification.
struct TEDInfo {
    bool Valid = false;
    bool SignValid = false;
    bool CertValid = false;
    QString CertTrustStatusErrorDescription;
    QString CertTrustStatusInfoDescription;
    QString SignatureValue;  // Base64, from the provider library only
};

// The separator of batch lists and the one between a provider type and a signature.
inline constexpr char BatchSeparator[] = "@!@!@!";
inline constexpr char ProviderTypeSeparator[] = "!!!";

// Every means of electronic signature: key containers of the cryptographic layer, the outside
// provider library, the local crypto service and the ID-card reader service. The component never
// asks for a PIN: it opens containers silently with the password its caller gives. Each instance is
// used by one thread at a time. Failures are exceptions (ECryptoError, EAvestError or Exception with
// a Russian text).
class TSimpleSignVerify : public QObject {
    Q_OBJECT
public:
    // The layer defaults to DefaultCryptoLayer().
    explicit TSimpleSignVerify(QObject* owner = nullptr, std::shared_ptr<ICryptoLayer> layer = nullptr);
    ~TSimpleSignVerify() override;

    // --- Settings ---
    QString About() const { return FAbout; }
    void SetAbout(const QString&) { FAbout = QString::fromLatin1(SignComponentAbout); }
    TChainEngine ChainEngine() const { return FChainEngine; }
    void SetChainEngine(TChainEngine value) { FChainEngine = value; }
    TSiteCRL SiteCRL() const { return FSiteCRL; }
    void SetSiteCRL(TSiteCRL value) { FSiteCRL = value; }
    QString DirectoryCRL() const { return FDirectoryCRL; }
    void SetDirectoryCRL(const QString& value) { FDirectoryCRL = value; }
    QString CryptoServer() const { return FCryptoServer; }
    void SetCryptoServer(const QString& value) { FCryptoServer = value; }
    qint32 CryptoPort() const { return FCryptoPort; }
    void SetCryptoPort(qint32 value) { FCryptoPort = value; }
    qint32 CryptoSendTimeOut() const { return FCryptoSendTimeOut; }
    void SetCryptoSendTimeOut(qint32 value) { FCryptoSendTimeOut = value; }
    qint32 CryptoReciveTimeOut() const { return FCryptoReciveTimeOut; }
    void SetCryptoReciveTimeOut(qint32 value) { FCryptoReciveTimeOut = value; }
    QString IdCardReaderURL() const { return fIdCardReaderURL; }
    void SetIdCardReaderURL(const QString& value) { fIdCardReaderURL = value; }

    bool IsAvestChecked() const { return FIsAvestChecked; }
    bool IsAvestExists() const { return FIsAvestExists; }
    bool IsAvestBelProExists() const { return FIsAvestBelProExists; }
    bool IsAvestLoaded() const { return FAvestLoaded; }
    ICryptoLayer& CryptoLayer() const { return *FLayer; }

    // --- Providers and key containers ---
    // Provider types above 24 in their order; detects and starts the outside provider library.
    virtual ArrayofProvidersType GetCryptoProvidersType();
    // Replaces the list's entries with the key containers and crypto-service certificates found.
    virtual void GetContainerList(TContainerList& list, TSignContainerList mode);
    virtual void GetContainerInfo(const QString& containerName, TContainerInfo& info, quint32 providerType);
    // Simple subject names of the personal store's certificates.
    virtual void GetCertificateList(QStringList& list);
    virtual void CheckIsCryptoServiceLive(bool& AIsCryptoSErviceLive, QString& ACheckMessage);

    // --- Signing ---
    // The signature of the text's bytes into the signature; the signer's certificate decoded into
    // the record when one is given. The signing time is the caller's (the server's) local time.
    virtual void SignByCont(const TContainerInfo& AContainerInfo, const QString& APassword,
                            const QByteArray& ATextStream, QByteArray& ASignatureStream,
                            TCertInfo* ACertificateInfo, TDateTime ASigningTime);
    virtual void SignByCert(const QString& sSignerNameAsCertId, const QString& sPassword, const QByteArray& msText,
                            QByteArray& msSignature, TCertInfo* CertificateInfo);
    virtual void SignByIDCard(const QByteArray& ATextStream, QString& AEncodedSignature, quint32& AProviderType,
                              TDateTime ASigningTime);
    virtual void SignStringArrayByCont(const TContainerInfo& AContainerInfo, const QString& APassword,
                                       const QString& AEncodedFilesList, QString& AEncodedSignaturesList,
                                       TCertInfo* ACertificateInfo, TDateTime ASigningTime, bool ISStringInBASE64);
    virtual void SignStringArrayByIDCRD(const QString& aEncodedFilesList, QString& aEncodedSignaturesList,
                                        bool ISStringInBASE64);
    virtual void GenerateZizuzavKeys(const QByteArray& ASubscriberInfo, QByteArray& ACertificateRequest,
                                     QByteArray& ASignPublicKey, QByteArray& ACrptPublicKey);
    virtual void ImportAvestAttrCertifite(const QByteArray& ACertificate);
    static void AddProviderTypePrefix(QString& text, quint32 providerType);

    // --- Verification ---
    // (1): the crypto service at its default place, provider type 421.
    void Verify(const QByteArray& msText, const QByteArray& msSignature, TEDInfo& EDInfo, TCertInfo* CertificateInfo,
                TDateTime RevocationCheckingTime);
    // (2): the component's crypto-service settings.
    void Verify(const QByteArray& msText, const QByteArray& msSignature, TEDInfo& EDInfo, TCertInfo* CertificateInfo,
                quint32 iProviderType, TDateTime RevocationCheckingTime);
    // (3)
    virtual void Verify(const QByteArray& msText, const QByteArray& msSignature, TEDInfo& EDInfo,
                        TCertInfo* CertificateInfo, quint32 iProviderType, const QByteArray& ipAddressCS,
                        qint32 portCS, qint32 sendTimeoutCS, qint32 reciveTimeoutCS,
                        TDateTime RevocationCheckingTime);
    void CheckDirectoryCRL() const;
    // The "*.crl" files under the folder; only folders whose own names match are entered.
    static void CollectCRLFiles(const QString& directory, QStringList& files);
    void CheckRevocationByCRLFiles(const X509* certificate, const QString& directory, TEDInfo& EDInfo);

    // --- Helpers ---
    static bool EncodeMIME(const QByteArray& stream, QString& text);
    static bool DecodeMIME(const QString& text, QByteArray& stream);
    static void AnsiStringToMemoryStream(const QByteArray& text, QByteArray& stream);
    static void LoadMemoryStreamFromFile(QByteArray& stream, const QString& fileName);

private:
    void EnsureProvidersRead();
    bool IsAvestContainer(const TContainerInfo& info) const;
    void SignByCryptoService(const TContainerInfo& info, const QString& password, const QByteArray& text,
                             QByteArray& signature, TCertInfo* certificateInfo, TDateTime signingTime);
    void SignByCryptoLayer(const TContainerInfo& info, const QString& password, const QByteArray& text,
                           QByteArray& signature, TCertInfo* certificateInfo, TDateTime signingTime);
    void AvestAttachAttributeCertificates(AvCmHandle session, AvCmHandle message, TCertInfo* certificateInfo);
    QByteArray AvestSignMessage(AvCmHandle session, const QByteArray& text, bool attachAttributes,
                                TCertInfo* certificateInfo);
    void SignByAvest(const TContainerInfo& info, const QByteArray& text, QByteArray& signature,
                     TCertInfo* certificateInfo);
    void VerifyByCryptoService(const QByteArray& text, const QByteArray& signature, TEDInfo& info,
                               TCertInfo* certificateInfo, const QByteArray& host, qint32 port, qint32 sendTimeout,
                               qint32 reciveTimeout);
    void VerifyByAvest(const QByteArray& text, const QByteArray& signature, TEDInfo& info,
                       TCertInfo* certificateInfo, TDateTime revocationCheckingTime);
    void VerifyByCryptoLayer(const QByteArray& text, const QByteArray& signature, TEDInfo& info,
                             TCertInfo* certificateInfo, quint32 providerType);
    void ReleaseAvest();

    QString FAbout = QString::fromLatin1(SignComponentAbout);
    TChainEngine FChainEngine = ceCurrentUser;
    TSiteCRL FSiteCRL = scStore;
    QString FDirectoryCRL;
    QString FCryptoServer = QStringLiteral("127.0.0.1");
    qint32 FCryptoPort = 49018;
    qint32 FCryptoSendTimeOut = 300;
    qint32 FCryptoReciveTimeOut = 600;
    bool FIsAvestChecked = false;
    bool FIsAvestExists = false;
    bool FIsAvestBelProExists = false;
    bool FAvestLoaded = false;  // this instance holds the process-wide library
    QString fIdCardReaderURL;
    std::shared_ptr<ICryptoLayer> FLayer;
};

// The outside provider library as the signing components share it in the process. It is loaded
// only from an absolute path that exists (AvestLibraryPath); once started it stays loaded until the
// process ends. The first holder starts it (AvCmInit 1), the last one to let go closes it down
// (AvCmInit 2) and empties the table.
namespace AvestProcessLibrary {
// Loads and starts the library for one more holder; false when there is none to use (no path set,
// not found, an entry point missing, the start failing). A library there but not loadable raises
// "сбой при обращении к AvestCSP : код ошибки " and the code.
bool Acquire();
void Release();
// The shared table; every entry is empty while no holder has the library.
const TAvestEntryPoints& Entries();
int Holders();
}  // namespace AvestProcessLibrary
