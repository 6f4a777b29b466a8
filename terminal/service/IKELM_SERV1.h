#pragma once

#include "clientlib/soap/SoapClient.h"
#include "platform/FormatSettings.h"
#include "platform/ProxySettings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <variant>

// The trading service: one SOAP interface through which the terminal reads and changes everything
// about a trading session. Requests and responses travel as texts (UTradeText); this unit only
// carries them.

inline constexpr char IKELM_SERV_IID[] = "{54A0DA10-2CF0-2B73-B83B-6FC46993B6CA}";
inline constexpr char IKELM_SERV_Namespace[] = "urn:UService-IKELM_SERV";
inline constexpr char IKELM_SERV_Path[] = "/soap/IKELM_SERV";  // appended to the service's base address
// "urn:UService-IKELM_SERV#<operation>"
QString IKELM_SERV_SoapAction(const QString& operation);

// An in/out parameter of a call.
using TTradeParam = TSoapVarParam;

// One call as an implementation sees it: the operation's name, its Request text when it has one,
// and its in/out parameters in declared order.
struct TTradeCall {
    const char* Operation;
    const QString* Request;  // null: the operation takes no request
    QList<TTradeParam> InOut;
};

// The operations in the service's dispatch order, with the service's parameter names. They are
// fixed; an implementation supplies only the two calls below. Results: True is success with
// ErrCode 0; False or an ErrCode other than 0 is a refusal with ErrMsg for the user, never an
// exception. Service faults, transport failures and malformed answers do throw.
class IKELM_SERV {
public:
    virtual ~IKELM_SERV() = default;

    bool ResetInterface(QString& ErrMsg, int& ErrCode)
    {
        return CallBoolean({"ResetInterface", nullptr, {{"ErrMsg", &ErrMsg}, {"ErrCode", &ErrCode}}});
    }
    // The exchange's current local date and time.
    TDateTime GetTime() { return CallDouble({"GetTime", nullptr, {}}); }
    bool GetSessions(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetSessions", Request, Response, ErrMsg, ErrCode);
    }
    bool SetSessionForTrader(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("SetSessionForTrader", Request, Response, ErrMsg, ErrCode);
    }
    bool GetSessionTime(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetSessionTime", Request, Response, ErrMsg, ErrCode);
    }
    bool GetLabels(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetLabels", Request, Response, ErrMsg, ErrCode);
    }
    bool GetCurrenciesList(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetCurrenciesList", Request, Response, ErrMsg, ErrCode);
    }
    bool GetConditionValues(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetConditionValues", Request, Response, ErrMsg, ErrCode);
    }
    bool GetServiceSettings(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetServiceSettings", Request, Response, ErrMsg, ErrCode);
    }
    bool RunSessionAdmission(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("RunSessionAdmission", Request, ErrMsg, ErrCode);
    }
    bool GetAdmissionProgress(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetAdmissionProgress", Request, Response, ErrMsg, ErrCode);
    }
    bool SetSessionStageClosed(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetSessionStageClosed", Request, ErrMsg, ErrCode);
    }
    bool SetSessionStartTime(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetSessionStartTime", Request, ErrMsg, ErrCode);
    }
    bool GetDomain(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetDomain", Request, Response, ErrMsg, ErrCode);
    }
    bool GetGoodByDemand(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetGoodByDemand", Request, Response, ErrMsg, ErrCode);
    }
    bool GetDeals(const QString& Request, QString& Response, QString& Response1, QString& ErrMsg, int& ErrCode)
    {
        return CallBoolean({"GetDeals", &Request,
                            {{"Response", &Response}, {"Response1", &Response1}, {"ErrMsg", &ErrMsg},
                             {"ErrCode", &ErrCode}}});
    }
    bool DelDemandById(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("DelDemandById", Request, ErrMsg, ErrCode);
    }
    bool GetDemandInfo(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetDemandInfo", Request, Response, ErrMsg, ErrCode);
    }
    bool AddLodarDemand(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("AddLodarDemand", Request, Response, ErrMsg, ErrCode);
    }
    // ErrCode 2 with result True: the session is in its hidden period.
    bool GetLodarSaleDemands4Edit(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetLodarSaleDemands4Edit", Request, Response, ErrMsg, ErrCode);
    }
    bool GetGoodInfo(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetGoodInfo", Request, Response, ErrMsg, ErrCode);
    }
    bool GetAlternativeDemands(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetAlternativeDemands", Request, Response, ErrMsg, ErrCode);
    }
    bool AddLodarDeal(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("AddLodarDeal", Request, ErrMsg, ErrCode);
    }
    bool GetLodarCrossDemand(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetLodarCrossDemand", Request, Response, ErrMsg, ErrCode);
    }
    bool GetGoodByDeal(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetGoodByDeal", Request, Response, ErrMsg, ErrCode);
    }
    bool GetInfoTraders(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetInfoTraders", Request, Response, ErrMsg, ErrCode);
    }
    bool GetLodarSaleDemands(const QString& Request, QString& Response, int& AllCount, int& FindCount,
                             QString& ErrMsg, int& ErrCode)
    {
        return DemandPage("GetLodarSaleDemands", Request, Response, AllCount, FindCount, ErrMsg, ErrCode);
    }
    bool GetLodarBuyDemands(const QString& Request, QString& Response, int& AllCount, int& FindCount,
                            QString& ErrMsg, int& ErrCode)
    {
        return DemandPage("GetLodarBuyDemands", Request, Response, AllCount, FindCount, ErrMsg, ErrCode);
    }
    bool SetEditStatus(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetEditStatus", Request, ErrMsg, ErrCode);
    }
    bool FinishEditDemand(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("FinishEditDemand", Request, Response, ErrMsg, ErrCode);
    }
    bool GetInactiveDemands(const QString& Request, QString& Response, int& TotalCount, QString& ErrMsg,
                            int& ErrCode)
    {
        return CallBoolean({"GetInactiveDemands", &Request,
                            {{"Response", &Response}, {"TotalCount", &TotalCount}, {"ErrMsg", &ErrMsg},
                             {"ErrCode", &ErrCode}}});
    }
    bool ActivateDemands(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("ActivateDemands", Request, Response, ErrMsg, ErrCode);
    }
    bool GetFirmsParamsByDeal(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetFirmsParamsByDeal", Request, Response, ErrMsg, ErrCode);
    }
    bool GetTradersParamsByDeal(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetTradersParamsByDeal", Request, Response, ErrMsg, ErrCode);
    }
    bool GetDealParamsByID(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetDealParamsByID", Request, Response, ErrMsg, ErrCode);
    }
    bool GetAllTraders(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetAllTraders", Request, Response, ErrMsg, ErrCode);
    }
    bool GetActiveTraders(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetActiveTraders", Request, Response, ErrMsg, ErrCode);
    }
    bool GetClientsList(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetClientsList", Request, Response, ErrMsg, ErrCode);
    }
    bool GetBranchesList(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetBranchesList", Request, Response, ErrMsg, ErrCode);
    }
    bool GetFinanceSources(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetFinanceSources", Request, Response, ErrMsg, ErrCode);
    }
    bool GetActiveSubscriptions(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetActiveSubscriptions", Request, Response, ErrMsg, ErrCode);
    }
    bool SendMessage(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("SendMessage", Request, Response, ErrMsg, ErrCode);
    }
    bool ReceiveMessage(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("ReceiveMessage", Request, Response, ErrMsg, ErrCode);
    }
    bool GetCountNewMsg(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetCountNewMsg", Request, Response, ErrMsg, ErrCode);
    }
    bool GetMessageTempl(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetMessageTempl", Request, Response, ErrMsg, ErrCode);
    }
    bool GetSessionPeriods(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetSessionPeriods", Request, Response, ErrMsg, ErrCode);
    }
    bool GetPeriodTime(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetPeriodTime", Request, Response, ErrMsg, ErrCode);
    }
    bool GetSessionParams(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetSessionParams", Request, Response, ErrMsg, ErrCode);
    }
    bool SetSessionParams(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetSessionParams", Request, ErrMsg, ErrCode);
    }
    bool SetPeriodTime(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetPeriodTime", Request, ErrMsg, ErrCode);
    }
    bool SetPeriodActive(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetPeriodActive", Request, ErrMsg, ErrCode);
    }
    bool GetDepositData(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("GetDepositData", Request, Response, ErrMsg, ErrCode);
    }
    bool SetParticipantDepositState(const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return B("SetParticipantDepositState", Request, ErrMsg, ErrCode);
    }
    bool IsGovernmentBudgetBuyer(const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return A("IsGovernmentBudgetBuyer", Request, Response, ErrMsg, ErrCode);
    }
    bool GetGovernmentBudgetAvailableOKRB(const QString& Request, QString& Response, QString& ErrMsg,
                                          int& ErrCode)
    {
        return A("GetGovernmentBudgetAvailableOKRB", Request, Response, ErrMsg, ErrCode);
    }

protected:
    // Sends the call, fills the in/out variables from the answer and gives the result.
    virtual bool CallBoolean(const TTradeCall& call) = 0;
    virtual double CallDouble(const TTradeCall& call) = 0;

private:
    bool A(const char* op, const QString& Request, QString& Response, QString& ErrMsg, int& ErrCode)
    {
        return CallBoolean({op, &Request, {{"Response", &Response}, {"ErrMsg", &ErrMsg}, {"ErrCode", &ErrCode}}});
    }
    bool B(const char* op, const QString& Request, QString& ErrMsg, int& ErrCode)
    {
        return CallBoolean({op, &Request, {{"ErrMsg", &ErrMsg}, {"ErrCode", &ErrCode}}});
    }
    bool DemandPage(const char* op, const QString& Request, QString& Response, int& AllCount, int& FindCount,
                    QString& ErrMsg, int& ErrCode)
    {
        return CallBoolean({op, &Request,
                            {{"Response", &Response}, {"AllCount", &AllCount}, {"FindCount", &FindCount},
                             {"ErrMsg", &ErrMsg}, {"ErrCode", &ErrCode}}});
    }
};

// The header sent with every call of the trading service: who is calling and since when.
struct TAuthHeader {
    QString Account;      // the login's session key
    qint32 BaseType = 1;  // always 1
    QDateTime TimeStamp;  // the login time, local, with the computer's offset from UTC

    // From the login's SessionKey and LoginTime, as they are now.
    static TAuthHeader FromLogin();
    // Type "TAuthHeader" in "urn:UService", fields in the order above.
    TSoapObject ToSoap() const;
};

// Where the trading service is: the base address found by the path loader and the proxy settings
// the user left there. Read at every call, so a change is used by the very next one.
class ITradeServiceLocation {
public:
    virtual ~ITradeServiceLocation() = default;
    virtual QString BasePath() const = 0;
    virtual TProxySettings Proxy() const = 0;
};

// A location kept as plain values.
class TTradeServiceSettings : public ITradeServiceLocation {
public:
    explicit TTradeServiceSettings(QString basePath = QString(), TProxySettings proxy = TProxySettings())
        : FBasePath(std::move(basePath)), FProxy(std::move(proxy))
    {
    }
    QString BasePath() const override { return FBasePath; }
    TProxySettings Proxy() const override { return FProxy; }
    void SetBasePath(const QString& basePath) { FBasePath = basePath; }
    void SetProxy(const TProxySettings& proxy) { FProxy = proxy; }

private:
    QString FBasePath;
    TProxySettings FProxy;
};

// The interface over a SOAP client. Every call first points the client at the location's current
// address and proxy, and sends the TAuthHeader of the current login (written once per login). Every in/out parameter is sent as the caller
// gave it; from the answer, "return" must be present (else ESoapError), and each in/out variable
// is overwritten only when the answer carries its element (a nil element gives the empty text or
// 0); a missing one keeps the caller's value. Nothing is assigned when the answer is malformed.
// Faults throw ERemotableException, transport failures ESOAPHTTPException.
class TTradeServiceClient : public IKELM_SERV {
public:
    TTradeServiceClient(std::shared_ptr<TSoapClient> client, std::shared_ptr<const ITradeServiceLocation> location);

    const std::shared_ptr<TSoapClient>& Client() const { return FClient; }
    void SetLocation(std::shared_ptr<const ITradeServiceLocation> location) { FLocation = std::move(location); }

protected:
    bool CallBoolean(const TTradeCall& call) override;
    double CallDouble(const TTradeCall& call) override;

private:
    TSoapResponse Send(const TTradeCall& call);  // throws unless the answer has its "return"
    std::shared_ptr<const TSoapHeaderBlock> SessionHeader();
    struct TSessionHeader {
        QString Account;
        TDateTime LoginTime = 0;
        std::shared_ptr<const TSoapHeaderBlock> Block;
    };
    TSessionHeader FHeader;
    std::shared_ptr<TSoapClient> FClient;
    std::shared_ptr<const ITradeServiceLocation> FLocation;
};

// The trading service of this process. Callers fetch it anew for each call. Until SetTradeIntf
// binds another one, it is a TTradeServiceClient over the process's one SOAP client (libcurl),
// pointed at the location given to SetTradeServiceLocation (none given: an empty base address).
std::shared_ptr<IKELM_SERV> GetTradeIntf();
void SetTradeServiceLocation(std::shared_ptr<const ITradeServiceLocation> location);
// Replaces the process's interface (a test double, or the data module's client); null goes back
// to the default one.
void SetTradeIntf(std::shared_ptr<IKELM_SERV> intf);
