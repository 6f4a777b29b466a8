// A stand-in for the outside provider library: every entry point answers trivially, except the
// attribute reading and the error texts, which the tests set through the TestProvider_ functions.
// Built once complete and once without AvCmImport (TEST_PROVIDER_WITHOUT_IMPORT).
#include "clientlib/signing/AvCryptMail.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<std::string> Oids;
std::vector<std::string> Values;
std::string ErrorText = "provider error";
std::uint32_t FailAttribute = 0;
std::uint32_t FailCall = 0;  // 1: the size query, 2: the read
AvCmResult FailResult = 0;
AvCmHandle LastErrorSession = 0;
std::uint32_t LastInitMode = 0;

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
}

// 8-bit texts, as the library gives them.
EXPORT void TestProvider_SetAttributes(std::uint32_t count, const char* const* oids, const char* const* values)
{
    Oids.assign(oids, oids + count);
    Values.assign(values, values + count);
}

EXPORT void TestProvider_SetErrorText(const char* text)
{
    ErrorText = text;
}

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

EXPORT AvCmResult AvCmGetErrorInfo(AvCmHandle session, AvCmResult, std::uint32_t, char* buffer, std::uint32_t* size,
                                   std::uint32_t)
{
    LastErrorSession = session;
    return Text(ErrorText, buffer, size);
}

EXPORT AvCmResult AvCmCloseHandle(AvCmHandle, std::uint32_t)
{
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmInit(std::uint32_t mode)
{
    LastInitMode = mode;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmLogin(const void*, std::uint32_t, AvCmHandle* session, std::uint32_t)
{
    *session = 7;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmLogout(AvCmHandle, std::uint32_t)
{
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmOpenMsg(AvCmHandle, const void*, std::uint32_t, AvCmHandle* message, std::uint32_t)
{
    *message = 11;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmMsgSetAttribute(AvCmHandle, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                      std::uint32_t)
{
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmMsgSign(AvCmHandle, std::uint32_t)
{
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmGetMsg(AvCmHandle, void* buffer, std::uint32_t* size, std::uint32_t)
{
    if (buffer && *size >= 3)
        std::memcpy(buffer, "SIG", 3);
    *size = 3;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmOpenCertEnum(AvCmHandle, std::uint32_t, const AvCmCertTemplate*, AvCmHandle*, std::uint32_t)
{
    return AVCM_NOT_FOUND;
}

EXPORT AvCmResult AvCmGetCertAttr(AvCmHandle, std::uint32_t attribute, const std::uint32_t* index, void* buffer,
                                  std::uint32_t* size, std::uint32_t)
{
    if (attribute == FailAttribute && FailCall == (buffer ? 2u : 1u))
        return FailResult;
    if (attribute == AVCM_ATTR_COUNT) {
        const std::uint32_t count = std::uint32_t(Oids.size());
        if (buffer && *size >= sizeof count)
            std::memcpy(buffer, &count, sizeof count);
        *size = sizeof count;
        return AVCM_SUCCESS;
    }
    if (!index || *index >= Oids.size())
        return 0xE82A0110;
    if (attribute == AVCM_ATTR_OID)
        return Text(Oids[*index], buffer, size);
    if (attribute == AVCM_ATTR_AS_STRING)
        return Text(Values[*index], buffer, size);
    return 0xE82A0111;
}

EXPORT AvCmResult AvCmVerifyCertStatus(AvCmHandle, std::uint32_t, const AvCmVerifyParams*, std::uint32_t* status,
                                       std::uint32_t* word, std::uint32_t)
{
    *status = 1;
    *word = 0;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmEnumGet(AvCmHandle, AvCmHandle*, std::uint32_t)
{
    return AVCM_ENUM_END;
}

EXPORT AvCmResult AvCmGetMsgParam(AvCmHandle, std::uint32_t, void*, std::uint32_t* size, std::uint32_t)
{
    *size = 0;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmGetMsgSign(AvCmHandle, std::uint32_t, AvCmHandle* signature, std::uint32_t)
{
    *signature = 13;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmFindCertBySign(AvCmHandle, AvCmHandle* certificate, std::uint32_t)
{
    *certificate = 17;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmMsgVerifySign(AvCmHandle, AvCmHandle, std::uint32_t)
{
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmGetSignAttr(AvCmHandle, std::uint32_t, const std::uint32_t*, void*, std::uint32_t* size,
                                  std::uint32_t)
{
    *size = 0;
    return AVCM_SUCCESS;
}

EXPORT AvCmResult AvCmSetMsgContent(AvCmHandle, const void*, std::uint32_t, std::uint32_t)
{
    return AVCM_SUCCESS;
}

#ifndef TEST_PROVIDER_WITHOUT_IMPORT
EXPORT AvCmResult AvCmImport(AvCmHandle, std::uint32_t, const void*, std::uint32_t, AvCmHandle*, std::uint32_t,
                             std::uint32_t)
{
    return AVCM_SUCCESS;
}
static_assert(std::is_same_v<decltype(&AvCmImport), TAvCmImport>);
#endif

// The definitions above must match our own declarations.
static_assert(std::is_same_v<decltype(&AvCmGetErrorInfo), TAvCmGetErrorInfo>);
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
