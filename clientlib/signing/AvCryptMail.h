#pragma once

#include "platform/Exceptions.h"

#include <QString>

#include <cstdint>

// Our own declarations of the entry points of the outside provider library. Handles, sizes and
// results are 32-bit; sizes come from a first call without a buffer. Addresses inside the
// template and the parameters are pointers of the platform's width.

using AvCmHandle = std::uint32_t;
using AvCmResult = std::uint32_t;

inline constexpr AvCmResult AVCM_SUCCESS = 0;
inline constexpr AvCmResult AVCM_ERROR_BASE = 0xE82A0100;    // results are reported less this base
inline constexpr AvCmResult AVCM_ENUM_END = 0xE82A0125;      // AvCmEnumGet: no more certificates
inline constexpr AvCmResult AVCM_NOT_FOUND = 0xE82A0126;     // AvCmOpenCertEnum: no certificate at all

// AvCmInit
inline constexpr std::uint32_t AVCM_INIT_LOAD = 1;
inline constexpr std::uint32_t AVCM_INIT_UNLOAD = 2;
// AvCmLogin
inline constexpr std::uint32_t AVCM_LOGIN_SIGN = 1;
inline constexpr std::uint32_t AVCM_LOGIN_IMPORT_VERIFY = 4;
// AvCmOpenMsg
inline constexpr std::uint32_t AVCM_MSG_TO_SIGN = 0x100;
inline constexpr std::uint32_t AVCM_MSG_SIGNED = 0x200;
// AvCmMsgSign, AvCmGetMsg
inline constexpr std::uint32_t AVCM_SIGN_FLAGS = 0x2100000;
inline constexpr std::uint32_t AVCM_GET_SIGNED_MSG = 0x2000;
// AvCmOpenCertEnum
inline constexpr std::uint32_t AVCM_ENUM_FOR_SIGN = 0x8000;
// AvCmEnumGet
inline constexpr std::uint32_t AVCM_ENUM_FIRST = 0x80;
inline constexpr std::uint32_t AVCM_ENUM_NEXT = 0x40;
// AvCmMsgVerifySign
inline constexpr std::uint32_t AVCM_VERIFY_FLAGS = 0x8000000;
// AvCmImport
inline constexpr std::uint32_t AVCM_IMPORT_ATTR_CERT = 9;

// Attributes
inline constexpr std::uint32_t AVCM_ATTR_DER = 45;
inline constexpr std::uint32_t AVCM_ATTR_SIGNATURE_VALUE = 18;
inline constexpr std::uint32_t AVCM_ATTR_ATTRIBUTE_CERT = 803;
inline constexpr std::uint32_t AVCM_ATTR_COUNT = 804;
inline constexpr std::uint32_t AVCM_ATTR_OID = 4162;
inline constexpr std::uint32_t AVCM_ATTR_AS_STRING = 4163;

// Certificate enumeration template: 803, 0, then no message (sign) or the message handle's address.
struct AvCmCertTemplate {
    std::uint32_t Attribute = AVCM_ATTR_ATTRIBUTE_CERT;
    std::uint32_t Reserved = 0;
    const AvCmHandle* Message = nullptr;
};

// Parameters of AvCmVerifyCertStatus: 1025 and the address of a 1026.
struct AvCmVerifyParams {
    std::uint32_t Kind = 1025;
    const std::uint32_t* Value = nullptr;
};

extern "C" {
using TAvCmGetErrorInfo = AvCmResult (*)(AvCmHandle session, AvCmResult code, std::uint32_t kind, char* buffer,
                                         std::uint32_t* size, std::uint32_t flags);
using TAvCmCloseHandle = AvCmResult (*)(AvCmHandle handle, std::uint32_t flags);
using TAvCmInit = AvCmResult (*)(std::uint32_t mode);
using TAvCmLogin = AvCmResult (*)(const void* parameters, std::uint32_t parameterCount, AvCmHandle* session,
                                  std::uint32_t flags);
using TAvCmLogout = AvCmResult (*)(AvCmHandle session, std::uint32_t flags);
using TAvCmOpenMsg = AvCmResult (*)(AvCmHandle session, const void* data, std::uint32_t size, AvCmHandle* message,
                                    std::uint32_t flags);
using TAvCmMsgSetAttribute = AvCmResult (*)(AvCmHandle message, std::uint32_t attribute, const void* value,
                                            std::uint32_t size, std::uint32_t reserved, std::uint32_t flags);
using TAvCmMsgSign = AvCmResult (*)(AvCmHandle message, std::uint32_t flags);
using TAvCmGetMsg = AvCmResult (*)(AvCmHandle message, void* buffer, std::uint32_t* size, std::uint32_t flags);
using TAvCmOpenCertEnum = AvCmResult (*)(AvCmHandle session, std::uint32_t kind, const AvCmCertTemplate* templ,
                                         AvCmHandle* enumeration, std::uint32_t flags);
using TAvCmGetCertAttr = AvCmResult (*)(AvCmHandle certificate, std::uint32_t attribute, const std::uint32_t* index,
                                        void* buffer, std::uint32_t* size, std::uint32_t flags);
using TAvCmVerifyCertStatus = AvCmResult (*)(AvCmHandle certificate, std::uint32_t kind,
                                             const AvCmVerifyParams* parameters, std::uint32_t* status,
                                             std::uint32_t* word, std::uint32_t flags);
using TAvCmEnumGet = AvCmResult (*)(AvCmHandle enumeration, AvCmHandle* certificate, std::uint32_t flags);
using TAvCmGetMsgParam = AvCmResult (*)(AvCmHandle message, std::uint32_t parameter, void* buffer,
                                        std::uint32_t* size, std::uint32_t flags);
using TAvCmGetMsgSign = AvCmResult (*)(AvCmHandle message, std::uint32_t index, AvCmHandle* signature,
                                       std::uint32_t flags);
using TAvCmFindCertBySign = AvCmResult (*)(AvCmHandle signature, AvCmHandle* certificate, std::uint32_t flags);
using TAvCmMsgVerifySign = AvCmResult (*)(AvCmHandle message, AvCmHandle certificate, std::uint32_t flags);
using TAvCmGetSignAttr = AvCmResult (*)(AvCmHandle signature, std::uint32_t attribute, const std::uint32_t* index,
                                        void* buffer, std::uint32_t* size, std::uint32_t flags);
using TAvCmSetMsgContent = AvCmResult (*)(AvCmHandle message, const void* data, std::uint32_t size,
                                          std::uint32_t flags);
using TAvCmImport = AvCmResult (*)(AvCmHandle session, std::uint32_t kind, const void* data, std::uint32_t size,
                                   AvCmHandle* imported, std::uint32_t reserved, std::uint32_t flags);
}

// The 20 entry points, in the order they are resolved; all are required.
struct TAvestEntryPoints {
    TAvCmGetErrorInfo AvCmGetErrorInfo = nullptr;
    TAvCmCloseHandle AvCmCloseHandle = nullptr;
    TAvCmInit AvCmInit = nullptr;
    TAvCmLogin AvCmLogin = nullptr;
    TAvCmLogout AvCmLogout = nullptr;
    TAvCmOpenMsg AvCmOpenMsg = nullptr;
    TAvCmMsgSetAttribute AvCmMsgSetAttribute = nullptr;
    TAvCmMsgSign AvCmMsgSign = nullptr;
    TAvCmGetMsg AvCmGetMsg = nullptr;
    TAvCmOpenCertEnum AvCmOpenCertEnum = nullptr;
    TAvCmGetCertAttr AvCmGetCertAttr = nullptr;
    TAvCmVerifyCertStatus AvCmVerifyCertStatus = nullptr;
    TAvCmEnumGet AvCmEnumGet = nullptr;
    TAvCmGetMsgParam AvCmGetMsgParam = nullptr;
    TAvCmGetMsgSign AvCmGetMsgSign = nullptr;
    TAvCmFindCertBySign AvCmFindCertBySign = nullptr;
    TAvCmMsgVerifySign AvCmMsgVerifySign = nullptr;
    TAvCmGetSignAttr AvCmGetSignAttr = nullptr;
    TAvCmSetMsgContent AvCmSetMsgContent = nullptr;
    TAvCmImport AvCmImport = nullptr;
};

// A failed call of the library: its text, the step and the result less the base.
class EAvestError : public Exception {
public:
    EAvestError(const QString& message, AvCmResult result) : Exception(message), Result(result) {}
    AvCmResult Result;
};

// Where the library is loaded from: a setting of the installation, an absolute path. Empty (the
// default): there is no library.
QString AvestLibraryPath();
void SetAvestLibraryPath(const QString& path);

enum class TAvestLoadResult {
    Loaded,             // every entry point resolved
    NotFound,           // no library at that path: the component goes on without it
    EntryPointMissing,  // unloaded again, the table empty
};

// One loaded copy of the library and its entry points.
class TAvestLibrary {
public:
    TAvestLibrary() = default;
    ~TAvestLibrary();
    TAvestLibrary(const TAvestLibrary&) = delete;
    TAvestLibrary& operator=(const TAvestLibrary&) = delete;

    // Loads the library and resolves the entry points by name. A library that is there but cannot be
    // loaded raises "сбой при обращении к AvestCSP : код ошибки " and the system's error code.
    // A library already loaded is unloaded first.
    TAvestLoadResult Load(const QString& path = AvestLibraryPath());
    void Unload();  // also empties the table

    bool IsLoaded() const { return FHandle != nullptr; }
    const TAvestEntryPoints& Entries() const { return FEntries; }
    const QString& MissingEntryPoint() const { return FMissingEntryPoint; }  // after EntryPointMissing

private:
    void* FHandle = nullptr;
    TAvestEntryPoints FEntries;
    QString FMissingEntryPoint;
};

// 0 passes; otherwise raises EAvestError with the library's text for that session, " (", the step,
// ") " and the result less 0xE82A0100 in decimal.
void CheckAvestResult(const TAvestEntryPoints& avest, const QString& stepName, AvCmResult result,
                      AvCmHandle session);
