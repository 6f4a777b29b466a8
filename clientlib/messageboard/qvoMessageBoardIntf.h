#pragma once

#include "clientlib/soap/SoapClient.h"

#include <QString>
#include <memory>

// The exchange's notice service: the current notices for members.

inline constexpr char IQUVOInfo_IID[] = "{5A9E7F64-9D03-4C5D-A6CE-9D79229E0522}";
inline constexpr char IQUVOInfo_Namespace[] = "urn:QUVOInfoIntf-IQUVOInfo";
inline constexpr char IQUVOInfo_Path[] = "/soap/IQUVOInfo";  // appended to the service's base address
// "urn:QUVOInfoIntf-IQUVOInfo#<operation>"
QString IQUVOInfo_SoapAction(const QString& operation);

class IQUVOInfo {
public:
    virtual ~IQUVOInfo() = default;
    // Request is the application identifier. True: Response holds the notices, lines separated by
    // LF, possibly blank. False: Response holds the service's error text.
    virtual bool GetNotices(const QString& Request, QString& Response) = 0;
};

// The interface over a SOAP client already pointed at the service. Faults, transport failures and
// malformed answers throw; an answer without "return" is malformed.
std::unique_ptr<IQUVOInfo> GetIQUVOInfo(TSoapClient& client);
