// A stand-in for the outside provider library. It signs and verifies detached CMS messages with
// OpenSSL under a key and certificate from a folder the test names ("key.pem", "cert.der"), gives
// a number of attribute certificates, fails any entry point on request and logs every call with
// its numeric arguments and flags; the tests reach these through the TestProvider_ functions.
// Without a key folder a signature is the three bytes "SIG".
// Built once complete and once without AvCmImport (TEST_PROVIDER_WITHOUT_IMPORT).
#include "clientlib/signing/AvCryptMail.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// extern "C" keeps the exported names unmangled, so a loader can look them up as plain "AvCmInit";
// default visibility keeps them exported even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Oids and Values run in parallel: entry i of both describes the same attribute. AvCmGetCertAttr
// takes the count and the index bound from Oids alone, so Values must be just as long.
std::vector<std::string> Oids;
std::vector<std::string> Values;
std::string ErrorText = "provider error";
std::uint32_t FailAttribute = 0;
// The value 0 matches neither call, so no attribute read fails until a test asks for it.
std::uint32_t FailCall = 0;  // 1: the size query, 2: the read
AvCmResult FailResult = 0;
AvCmHandle LastErrorSession = 0;
std::uint32_t LastInitMode = 0;

// Guards CallLog and FailingEntries, which the entry points reach through Log and Planned.
std::mutex LogMutex;
std::string CallLog;
std::string LogCopy;
std::map<std::string, AvCmResult> FailingEntries;
std::string KeyFolder;
std::uint32_t AttributeCertificates = 0;
// The one cursor shared by all enumerations; AvCmOpenCertEnum sets it back to 0 and AvCmEnumGet
// moves it on.
std::uint32_t NextAttribute = 0;

// What the open message holds.
std::string MessageData;     // content to sign, or the signed message
std::string MessageContent;  // the detached content of a signed message
std::string SignedMessage;   // the result of AvCmMsgSign
std::string SignerDer;       // the signer of the verified message
// Signature octets of the first signer, left here by VerifyMessage for AvCmGetSignAttr.
std::string SignatureValue;

constexpr AvCmResult BadSignature = 0xE82A0130;

// Appends one line such as "AvCmLogout(7,0)". The line is built before the lock is taken, so the
// mutex covers only the append and lines from different threads cannot mix.
void Log(const char* name, std::initializer_list<unsigned long long> numbers)
{
    std::ostringstream line;
    line << name << '(';
    bool first = true;
    for (unsigned long long n : numbers) {
        line << (first ? "" : ",") << n;
        first = false;
    }
    line << ")\n";
    std::lock_guard lock(LogMutex);
    CallLog += line.str();
}

// A result set for the entry point by the test, else success.
AvCmResult Planned(const char* name)
{
    std::lock_guard lock(LogMutex);
    // find rather than operator[], so asking about an entry point adds nothing to the map. A
    // planned result stays in force for every later call until it is replaced or reset.
    const auto it = FailingEntries.find(name);
    return it == FailingEntries.end() ? AVCM_SUCCESS : it->second;
}

// A file that cannot be opened gives an empty string; SignWithKeyFolder then fails when it parses
// it.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string Der(X509* cert)
{
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, so it must go back through
    // OPENSSL_free. A negative size means failure and becomes an empty string.
    const int size = i2d_X509(cert, &der);
    std::string result(reinterpret_cast<const char*>(der), size > 0 ? std::size_t(size) : 0);
    OPENSSL_free(der);
    return result;
}

// The two-step read for binary data: a null buffer asks for the size, otherwise *size is the
// capacity on entry and the bytes written on return. For "SIG" the query gives 3; a buffer of 2 is
// refused and *size stays 2.
AvCmResult Bytes(const std::string& bytes, void* buffer, std::uint32_t* size)
{
    if (!buffer) {
        *size = std::uint32_t(bytes.size());
        return AVCM_SUCCESS;
    }
    if (*size < bytes.size())
        return 0xE82A0108;
    std::memcpy(buffer, bytes.data(), bytes.size());
    *size = std::uint32_t(bytes.size());
    return AVCM_SUCCESS;
}

// Signs MessageData and stores the DER result in SignedMessage, which is replaced only on success.
// Returns false if the key or certificate cannot be read or if signing or encoding fails.
bool SignWithKeyFolder()
{
    const std::string keyPem = ReadAll(KeyFolder + "/key.pem");
    const std::string certDer = ReadAll(KeyFolder + "/cert.der");
    // The BIO reads straight from keyPem without copying it, so the string must outlive the BIO.
    BIO* keyBio = BIO_new_mem_buf(keyPem.data(), int(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // d2i_X509 moves the pointer it is given past the parsed bytes, hence a separate variable.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(certDer.data());
    X509* cert = d2i_X509(nullptr, &p, long(certDer.size()));
    BIO* data = BIO_new_mem_buf(MessageData.data(), int(MessageData.size()));
    // CMS_DETACHED leaves the content out of the result, so the verifier has to supply it again.
    // CMS_BINARY stops OpenSSL from converting line endings, which would change the signed bytes.
    CMS_ContentInfo* cms = key && cert ? CMS_sign(cert, key, nullptr, data, CMS_DETACHED | CMS_BINARY) : nullptr;
    bool ok = false;
    if (cms) {
        unsigned char* der = nullptr;
        const int size = i2d_CMS_ContentInfo(cms, &der);
        if (size > 0) {
            SignedMessage.assign(reinterpret_cast<const char*>(der), std::size_t(size));
            ok = true;
        }
        OPENSSL_free(der);
    }
    // These free functions accept null, so one cleanup path serves success and every failure
    // above.
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    X509_free(cert);
    EVP_PKEY_free(key);
    // Failed parses leave entries in the thread's OpenSSL error queue; clearing them keeps later
    // calls from reporting them as their own.
    ERR_clear_error();
    return ok;
}

// Checks the signed message in MessageData against the content in MessageContent, so AvCmOpenMsg
// and AvCmSetMsgContent must both come first. On success it also fills SignerDer and
// SignatureValue for later attribute reads.
bool VerifyMessage()
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(MessageData.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(MessageData.size()));
    if (!cms)
        return false;
    BIO* content = BIO_new_mem_buf(MessageContent.data(), int(MessageContent.size()));
    // The signer's certificate is taken from the message itself and its chain is not checked, so
    // no trust store is needed and a self-signed test certificate passes. The signature and the
    // content digest are still checked.
    const bool ok = CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    // The signers are known only after a successful CMS_verify. The caller owns the returned stack
    // but not the certificates in it, hence sk_X509_free below and not a pop_free.
    STACK_OF(X509)* signers = ok ? CMS_get0_signers(cms) : nullptr;
    if (signers && sk_X509_num(signers) > 0)
        SignerDer = Der(sk_X509_value(signers, 0));
    sk_X509_free(signers);
    // This stack and the signature value belong to cms, so they are copied before cms is freed and
    // not freed here.
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    if (ok && infos && sk_CMS_SignerInfo_num(infos) > 0) {
        ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(sk_CMS_SignerInfo_value(infos, 0));
        SignatureValue.assign(reinterpret_cast<const char*>(value->data), std::size_t(value->length));
    }
    BIO_free(content);
    CMS_ContentInfo_free(cms);
    ERR_clear_error();
    return ok;
}

// Like Bytes, but the terminating zero counts in both the needed and the reported size: "abc"
// needs 4.
AvCmResult Text(const std::string& text, void* buffer, std::uint32_t* size)
{
    const std::uint32_t needed = std::uint32_t(text.size() + 1);
    if (!buffer) {
        *size = needed;
        return AVCM_SUCCESS;
    }
    if (*size < needed)
        return 0xE82A0108;
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return AVCM_SUCCESS;
}

} // namespace

EXPORT void TestProvider_Reset()
{
    Oids.clear();
    Values.clear();
    ErrorText = "provider error";
    FailAttribute = FailCall = 0;
    FailResult = 0;
    LastErrorSession = 0;
    LastInitMode = 0;
    // LogCopy is not cleared here, so a pointer already handed out by TestProvider_Log survives a
    // reset.
    std::lock_guard lock(LogMutex);
    CallLog.clear();
    FailingEntries.clear();
    KeyFolder.clear();
    AttributeCertificates = 0;
}

// Every call since the last reset, one line each: the name and its numeric arguments.
EXPORT const char* TestProvider_Log()
{
    std::lock_guard lock(LogMutex);
    // The caller gets a pointer into the copy, which later entry point calls do not touch; it
    // stays valid until the next TestProvider_Log.
    LogCopy = CallLog;
    return LogCopy.c_str();
}

// The name must be the exact exported name, and only entry points that ask Planned react to it.
// Setting AVCM_SUCCESS cancels an earlier failure.
EXPORT void TestProvider_FailEntry(const char* name, AvCmResult result)
{
    std::lock_guard lock(LogMutex);
    FailingEntries[name] = result;
}

EXPORT void TestProvider_SetKeyFolder(const char* folder)
{
    KeyFolder = folder;
}

// With 0, AvCmOpenCertEnum reports AVCM_NOT_FOUND instead of opening an empty enumeration.
EXPORT void TestProvider_SetAttributeCertificates(std::uint32_t count)
{
    AttributeCertificates = count;
}

// 8-bit texts, as the library gives them.
EXPORT void TestProvider_SetAttributes(std::uint32_t count, const char* const* oids, const char* const* values)
{
    // Both arrays must hold count zero-terminated strings. They are copied, so the caller may
    // release them afterwards.
    Oids.assign(oids, oids + count);
    Values.assign(values, values + count);
}

EXPORT void TestProvider_SetErrorText(const char* text)
{
    ErrorText = text;
}

// Holds one plan at a time, for every index of the attribute. With AVCM_ATTR_OID and call 2, the
// size query still succeeds and the read that follows returns result.
EXPORT void TestProvider_FailAttribute(std::uint32_t attribute, std::uint32_t call, AvCmResult result)
{
    FailAttribute = attribute;
    FailCall = call;
    FailResult = result;
}

EXPORT AvCmHandle TestProvider_LastErrorSession()
{
    return LastErrorSession;
}

EXPORT std::uint32_t TestProvider_LastInitMode()
{
    return LastInitMode;
}

// The text is the same whatever the code; the session is kept so that a test can see which one was
// asked.
EXPORT AvCmResult AvCmGetErrorInfo(AvCmHandle session, AvCmResult code, std::uint32_t kind, char* buffer,
                                   std::uint32_t* size, std::uint32_t flags)
{
    Log("AvCmGetErrorInfo", {session, code, kind, flags});
    LastErrorSession = session;
    return Text(ErrorText, buffer, size);
}

EXPORT AvCmResult AvCmCloseHandle(AvCmHandle handle, std::uint32_t flags)
{
    Log("AvCmCloseHandle", {handle, flags});
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmInit(std::uint32_t mode)
{
    Log("AvCmInit", {mode});
    // Recorded before the planned result is looked up, so the mode is known even when the call
    // fails.
    LastInitMode = mode;
    return Planned("AvCmInit");
}

// The handles are fixed and distinct, so a log line shows which object was passed: 7 session, 11
// message, 13 signature, 17 signer certificate, 19 enumeration, 100 and up attribute certificates.
EXPORT AvCmResult AvCmLogin(const void*, std::uint32_t count, AvCmHandle* session, std::uint32_t flags)
{
    Log("AvCmLogin", {count, flags});
    *session = 7;
    return Planned("AvCmLogin");
}

EXPORT AvCmResult AvCmLogout(AvCmHandle session, std::uint32_t flags)
{
    Log("AvCmLogout", {session, flags});
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmOpenMsg(AvCmHandle session, const void* data, std::uint32_t size, AvCmHandle* message,
                              std::uint32_t flags)
{
    Log("AvCmOpenMsg", {session, size, flags});
    // Copied, so the caller's buffer need not outlive the call. There is one message slot, and
    // opening another message overwrites it.
    MessageData.assign(static_cast<const char*>(data), size);
    *message = 11;
    return Planned("AvCmOpenMsg");
}

EXPORT AvCmResult AvCmMsgSetAttribute(AvCmHandle message, std::uint32_t attribute, const void* value,
                                      std::uint32_t size, std::uint32_t reserved, std::uint32_t flags)
{
    // A non-null value must point to a whole AvCmHandle; the handle is logged, not its address,
    // which would differ between runs.
    Log("AvCmMsgSetAttribute", {message, attribute, value ? *static_cast<const AvCmHandle*>(value) : 0, size, reserved,
                                flags});
    return Planned("AvCmMsgSetAttribute");
}

EXPORT AvCmResult AvCmMsgSign(AvCmHandle message, std::uint32_t flags)
{
    Log("AvCmMsgSign", {message, flags});
    SignedMessage = "SIG";
    // Real signing runs before the planned result is consulted, so a signing failure wins over a
    // planned one.
    if (!KeyFolder.empty() && !SignWithKeyFolder())
        return BadSignature;
    return Planned("AvCmMsgSign");
}

EXPORT AvCmResult AvCmGetMsg(AvCmHandle message, void* buffer, std::uint32_t* size, std::uint32_t flags)
{
    // The buffer is logged as 1 or 0, which tells a read from a size query and keeps addresses out
    // of the log.
    Log("AvCmGetMsg", {message, buffer ? 1u : 0u, flags});
    // A planned failure hits the size query and the read alike.
    const AvCmResult planned = Planned("AvCmGetMsg");
    return planned ? planned : Bytes(SignedMessage, buffer, size);
}

EXPORT AvCmResult AvCmOpenCertEnum(AvCmHandle session, std::uint32_t kind, const AvCmCertTemplate* templ,
                                   AvCmHandle* enumeration, std::uint32_t flags)
{
    // templ must not be null, but its Message may be, and is then logged as 0.
    Log("AvCmOpenCertEnum", {session, kind, templ->Attribute, templ->Reserved, templ->Message ? *templ->Message : 0,
                             flags});
    if (const AvCmResult planned = Planned("AvCmOpenCertEnum"))
        return planned;
    if (AttributeCertificates == 0)
        return AVCM_NOT_FOUND;
    *enumeration = 19;
    NextAttribute = 0;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmGetCertAttr(AvCmHandle certificate, std::uint32_t attribute, const std::uint32_t* index,
                                  void* buffer, std::uint32_t* size, std::uint32_t flags)
{
    // A missing index is logged as 4294967295, so it cannot be confused with index 0.
    Log("AvCmGetCertAttr", {certificate, attribute, index ? *index : 0xFFFFFFFFu, buffer ? 1u : 0u, flags});
    // Tested before anything else, so a planned failure applies even to an attribute or index that
    // would be refused below.
    if (attribute == FailAttribute && FailCall == (buffer ? 2u : 1u))
        return FailResult;
    // The certificate handle is not consulted: the answer is the signer found by the last
    // successful VerifyMessage, so verification has to come first.
    if (attribute == AVCM_ATTR_DER)
        return Bytes(SignerDer, buffer, size);
    // The count is a raw 32-bit number rather than text and needs no index, so it is handled
    // before the index check.
    if (attribute == AVCM_ATTR_COUNT) {
        const std::uint32_t count = std::uint32_t(Oids.size());
        if (buffer && *size >= sizeof count)
            std::memcpy(buffer, &count, sizeof count);
        *size = sizeof count;
        return AVCM_SUCCESS;
    }
    // The remaining attributes belong to one entry: with two OIDs set, indexes 0 and 1 are
    // accepted and 2 is refused.
    if (!index || *index >= Oids.size())
        return 0xE82A0110;
    if (attribute == AVCM_ATTR_OID)
        return Text(Oids[*index], buffer, size);
    if (attribute == AVCM_ATTR_AS_STRING)
        return Text(Values[*index], buffer, size);
    return 0xE82A0111;
}

EXPORT AvCmResult AvCmVerifyCertStatus(AvCmHandle certificate, std::uint32_t kind, const AvCmVerifyParams* parameters,
                                       std::uint32_t* status, std::uint32_t* word, std::uint32_t flags)
{
    // parameters must not be null, while its Value may be.
    Log("AvCmVerifyCertStatus", {certificate, kind, parameters->Kind, parameters->Value ? *parameters->Value : 0, flags});
    *status = 1;
    *word = 0;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmEnumGet(AvCmHandle enumeration, AvCmHandle* certificate, std::uint32_t flags)
{
    Log("AvCmEnumGet", {enumeration, flags});
    if (const AvCmResult planned = Planned("AvCmEnumGet"))
        return planned;
    // With a count of 2 the calls give 100, 101 and then AVCM_ENUM_END. A planned failure returns
    // earlier and does not move the cursor.
    if (NextAttribute >= AttributeCertificates)
        return AVCM_ENUM_END;
    *certificate = 100 + NextAttribute++;
    return AVCM_SUCCESS;
}

// Reports every parameter as present but empty, and leaves the buffer alone.
EXPORT AvCmResult AvCmGetMsgParam(AvCmHandle, std::uint32_t, void*, std::uint32_t* size, std::uint32_t)
{
    *size = 0;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmGetMsgSign(AvCmHandle message, std::uint32_t index, AvCmHandle* signature, std::uint32_t flags)
{
    Log("AvCmGetMsgSign", {message, index, flags});
    *signature = 13;
    return Planned("AvCmGetMsgSign");
}

EXPORT AvCmResult AvCmFindCertBySign(AvCmHandle signature, AvCmHandle* certificate, std::uint32_t flags)
{
    Log("AvCmFindCertBySign", {signature, flags});
    *certificate = 17;
    return Planned("AvCmFindCertBySign");
}

EXPORT AvCmResult AvCmMsgVerifySign(AvCmHandle message, AvCmHandle certificate, std::uint32_t flags)
{
    Log("AvCmMsgVerifySign", {message, certificate, flags});
    if (const AvCmResult planned = Planned("AvCmMsgVerifySign"))
        return planned;
    // Without a key folder every signature is accepted and VerifyMessage does not run, so
    // SignerDer and SignatureValue are not filled.
    return KeyFolder.empty() || VerifyMessage() ? AVCM_SUCCESS : BadSignature;
}

// The attribute code is only logged; every code yields the signature value from VerifyMessage.
EXPORT AvCmResult AvCmGetSignAttr(AvCmHandle signature, std::uint32_t attribute, const std::uint32_t*, void* buffer,
                                  std::uint32_t* size, std::uint32_t flags)
{
    Log("AvCmGetSignAttr", {signature, attribute, buffer ? 1u : 0u, flags});
    return Bytes(SignatureValue, buffer, size);
}

EXPORT AvCmResult AvCmSetMsgContent(AvCmHandle message, const void* data, std::uint32_t size, std::uint32_t flags)
{
    Log("AvCmSetMsgContent", {message, size, flags});
    MessageContent.assign(static_cast<const char*>(data), size);
    return Planned("AvCmSetMsgContent");
}

#ifndef TEST_PROVIDER_WITHOUT_IMPORT
// Compiled out in the second build, so looking up this name there fails, as with a library that
// lacks the function.
EXPORT AvCmResult AvCmImport(AvCmHandle session, std::uint32_t kind, const void*, std::uint32_t size, AvCmHandle*,
                             std::uint32_t reserved, std::uint32_t flags)
{
    Log("AvCmImport", {session, kind, size, reserved, flags});
    return Planned("AvCmImport");
}
// Stays inside the #ifndef because the function it names exists only there.
static_assert(std::is_same_v<decltype(&AvCmImport), TAvCmImport>);
#endif

// The definitions above must match our own declarations.
static_assert(std::is_same_v<decltype(&AvCmGetErrorInfo), TAvCmGetErrorInfo>);
// An extern "C" symbol carries no parameter types, so a mismatch would otherwise go unnoticed by
// the linker and show up only as garbled arguments at run time.
static_assert(std::is_same_v<decltype(&AvCmCloseHandle), TAvCmCloseHandle>);
static_assert(std::is_same_v<decltype(&AvCmInit), TAvCmInit>);
static_assert(std::is_same_v<decltype(&AvCmLogin), TAvCmLogin>);
static_assert(std::is_same_v<decltype(&AvCmLogout), TAvCmLogout>);
static_assert(std::is_same_v<decltype(&AvCmOpenMsg), TAvCmOpenMsg>);
static_assert(std::is_same_v<decltype(&AvCmMsgSetAttribute), TAvCmMsgSetAttribute>);
static_assert(std::is_same_v<decltype(&AvCmMsgSign), TAvCmMsgSign>);
static_assert(std::is_same_v<decltype(&AvCmGetMsg), TAvCmGetMsg>);
static_assert(std::is_same_v<decltype(&AvCmOpenCertEnum), TAvCmOpenCertEnum>);
static_assert(std::is_same_v<decltype(&AvCmGetCertAttr), TAvCmGetCertAttr>);
static_assert(std::is_same_v<decltype(&AvCmVerifyCertStatus), TAvCmVerifyCertStatus>);
static_assert(std::is_same_v<decltype(&AvCmEnumGet), TAvCmEnumGet>);
static_assert(std::is_same_v<decltype(&AvCmGetMsgParam), TAvCmGetMsgParam>);
static_assert(std::is_same_v<decltype(&AvCmGetMsgSign), TAvCmGetMsgSign>);
static_assert(std::is_same_v<decltype(&AvCmFindCertBySign), TAvCmFindCertBySign>);
static_assert(std::is_same_v<decltype(&AvCmMsgVerifySign), TAvCmMsgVerifySign>);
static_assert(std::is_same_v<decltype(&AvCmGetSignAttr), TAvCmGetSignAttr>);
static_assert(std::is_same_v<decltype(&AvCmSetMsgContent), TAvCmSetMsgContent>);
