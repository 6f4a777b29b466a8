#pragma once

#include "terminal/service/IKELM_SERV1.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

// The trading service without HTTP, for tests of the windows that call it: scripted answers per
// operation and a record of the calls. Bind it with SetTradeIntf.
class TTradeServiceDouble : public IKELM_SERV {
public:
    // One answer. The in/out parameters the operation has are set from the members of their name;
    // with Error set, the call throws it instead and changes nothing.
    struct TReply {
        bool Result = true;
        double Time = 0;  // the result of GetTime
        QString Response;
        QString Response1;
        int AllCount = 0;
        int FindCount = 0;
        int TotalCount = 0;
        QString ErrMsg;
        int ErrCode = 0;
        std::exception_ptr Error;
    };

    struct TCallRecord {
        QString Operation;
        QString Request;  // empty for the operations without one
    };

    // Queues an answer for the operation. Calls take the queued answers in turn; the last one is
    // kept for every later call. An operation never scripted answers True with everything empty.
    void Script(const QString& operation, const TReply& reply) { FReplies[operation].append(reply); }
    void Script(const QString& operation, const QString& response)
    {
        TReply reply;
        reply.Response = response;
        Script(operation, reply);
    }
    void Fail(const QString& operation, std::exception_ptr error)
    {
        TReply reply;
        reply.Error = std::move(error);
        Script(operation, reply);
    }

    QList<TCallRecord> Calls;

    // The operations called, in order.
    QStringList Operations() const
    {
        QStringList result;
        for (const TCallRecord& c : Calls)
            result << c.Operation;
        return result;
    }
    // The request of the last call of the operation; empty when it was not called.
    QString LastRequest(const QString& operation) const
    {
        for (auto it = Calls.crbegin(); it != Calls.crend(); ++it)
            if (it->Operation == operation)
                return it->Request;
        return QString();
    }

protected:
    bool CallBoolean(const TTradeCall& call) override { return Answer(call).Result; }
    double CallDouble(const TTradeCall& call) override { return Answer(call).Time; }

private:
    TReply Answer(const TTradeCall& call)
    {
        const QString op = QLatin1String(call.Operation);
        Calls.append({op, call.Request ? *call.Request : QString()});
        TReply reply;
        QList<TReply>& queue = FReplies[op];
        if (!queue.isEmpty())
            reply = queue.size() > 1 ? queue.takeFirst() : queue.first();
        if (reply.Error)
            std::rethrow_exception(reply.Error);
        const QHash<QString, QString> texts{
            {QStringLiteral("Response"), reply.Response},
            {QStringLiteral("Response1"), reply.Response1},
            {QStringLiteral("ErrMsg"), reply.ErrMsg}};
        const QHash<QString, int> ints{{QStringLiteral("AllCount"), reply.AllCount},
                                       {QStringLiteral("FindCount"), reply.FindCount},
                                       {QStringLiteral("TotalCount"), reply.TotalCount},
                                       {QStringLiteral("ErrCode"), reply.ErrCode}};
        for (const TTradeParam& p : call.InOut) {
            const QString name = QLatin1String(p.Name);
            if (auto text = std::get_if<QString*>(&p.Var))
                **text = texts.value(name);
            else
                *std::get<int*>(p.Var) = ints.value(name);
        }
        return reply;
    }

    QHash<QString, QList<TReply>> FReplies;
};
