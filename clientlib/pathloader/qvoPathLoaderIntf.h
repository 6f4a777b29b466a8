#pragma once

#include "clientlib/soap/SoapClient.h"

#include <QString>
#include <memory>

// The path-loader service: for an application identifier it answers the connections this
// application may use and, for each, the base addresses of the other services.

inline constexpr char IPathLoaderSrv_IID[] = "{C860C3C8-F60D-49B2-9BAC-7F2803C69D30}";
inline constexpr char IPathLoaderSrv_Namespace[] = "urn:uPathLoaderIntf-IPathLoaderSrv";
inline constexpr char IPathLoaderSrv_Path[] = "/soap/IPathLoaderSrv";  // appended to a path-loader address
// "urn:uPathLoaderIntf-IPathLoaderSrv#<operation>"
QString IPathLoaderSrv_SoapAction(const QString& operation);

class IPathLoaderSrv {
public:
    virtual ~IPathLoaderSrv() = default;

    // True: Menu holds the captions of the connections and Paths their service addresses, one
    // line each (LF), the addresses of a line separated by TAB. False: refused, Msg says why.
    // Faults, transport failures and malformed answers throw.
    virtual bool GetDllPathAndMenu(const QString& SoftwareID, const QString& MenuID, QString& Menu, QString& Paths,
                                   QString& Msg) = 0;
};

// The interface over a SOAP client; the caller points the client at the endpoint before each call.
std::unique_ptr<IPathLoaderSrv> GetIPathLoaderSrv(TSoapClient& client);
