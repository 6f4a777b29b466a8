/*
 * Logs in by signing a temporary key with a key container or a crypto-service certificate. Start
 * gives the worker a private copy of the input, and Execute lets LoginBySignature call back for
 * the signature once it has the key. The password is wiped on every way out of Execute.
 * ContainerNeedsPin stands apart from the attempt and answers beforehand whether a PIN must be
 * asked for.
 */
#include "clientlib/login/qvoClientLoginThreadDS.h"

#include "clientlib/login/qvoClientLoginThreadDataModuleDS.h"
#include "clientlib/signing/Wcrypt2Errors.h"
#include "clientlib/signing/wqeAbortScope.h"
#include "clientlib/soap/SoapErrors.h"

#include <QDateTime>

#include <openssl/evp.h>

TServiceWorkerHandle TClienLoginThreadDS::Start(TGetDataFromLoginComponent getData,
                                                TSendDataToLoginComponenent sendData,
                                                TSendErrorToLoginComponent sendError, QObject* context,
                                                std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    return StartLoginWorker<TEDSLoginData>(std::move(getData), [](const TEDSLoginData& data, TServiceWorkerContext& ctx) {
            // Execute wipes the password it is given, so it needs a modifiable copy, taken before
            // the closure's own password goes.
            TEDSLoginData own = data;
            // The worker's input stays in the closure until the worker ends: its secret goes now.
            ForgetSecret(const_cast<TEDSLoginData&>(data).Password);
            return Execute(own, ctx);
        },
                                std::move(sendData), std::move(sendError), context, std::move(transport));
}

TLoginResult TClienLoginThreadDS::Execute(TEDSLoginData& data, TServiceWorkerContext& context)
{
    // The destructor wipes the password however Execute ends, including a cancelled attempt and an
    // exception from signing.
    struct TWipe {
        QString& Secret;
        ~TWipe() { ForgetSecret(Secret); }
    } wipe{data.Password};
    if (data.Cancelled)
        throw EAbort();
    // Ties the signing work to the client's abort flag. Declared before module, so it is still in
    // force while module is destroyed.
    const TCryptoAbortScope abort(context.Client().AbortFlag().get());
    TdmClientLoginThreadDS module;
    return LoginBySignature(data.Service, context, [&](const QByteArray& tempKey, TDateTime signingTime) {
        QByteArray signature;
        TCertInfo signer;  // filled and not read
        module.SimpleSignVerify().SignByCont(data.ContainerInfo, data.Password, tempKey, signature, &signer,
                                             signingTime);
        // Signing was the password's last use, so it does not stay in memory for the rest of the
        // exchange.
        ForgetSecret(data.Password);
        QString encoded;
        // Whatever a failed encoding left behind is dropped, and the provider prefix then goes
        // onto an empty text.
        if (!TSimpleSignVerify::EncodeMIME(signature, encoded))
            encoded.clear();
        TSimpleSignVerify::AddProviderTypePrefix(encoded, data.ContainerInfo.ProviderType);
        return encoded;
    });
}

bool ContainerNeedsPin(TSimpleSignVerify& signing, const TContainerInfo& info)
{
    // The name is compared in upper case, so its spelling in the container's description does not
    // matter.
    if (info.ProviderType == CryptoServiceProviderType
        || info.ProviderName.toUpper().contains(QLatin1String("AVEST CSP")))
        return false;
    try {
        const TCertEncodedData certificate = info.CertData();
        X509Holder x509 = CertificateFromBytes(certificate.CertEncodedData);
        // The probe signs with this certificate; without one there is nothing to try and the
        // answer is no.
        if (!x509)
            return false;
        // CRYPT_SILENT keeps the provider from opening its own PIN dialog, so a missing PIN turns
        // up as an error code instead.
        std::unique_ptr<ICryptoContainer> container =
            signing.CryptoLayer().AcquireContext(info.FQCN, QString(), info.ProviderType, CRYPT_SILENT);
        container->SetSignaturePin(QByteArray());
        container->SignDetached(x509.get(), QByteArray("?"), EVP_sha256(), QDateTime::currentDateTimeUtc());
        return false;
    } catch (const ECryptoError& e) {
        // Among all outcomes of the probe only the wrong-PIN code answers true; the cast makes
        // both sides unsigned.
        return e.ErrorCode == quint32(SCARD_W_WRONG_CHV);
    } catch (const Exception&) {
        return false;
    }
}
