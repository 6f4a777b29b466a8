#pragma once

// The session chat of the fake exchange: the traders a broker writes to, the messages of each
// session, and the broker's message templates.

#include "tests/fakes/FakeExchange.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

struct TFakeChatTrader {
    qint32 Id = 0;  // ID_TRADER
    QString Name;   // FIO_TRADER
    QString Firm;   // NAME_FIRM
};

struct TFakeChatMessage {
    quint32 Id = 0;  // ID_MSG, rising
    qint32 IdSection = 1;
    qint32 IdSession = 15;
    qint32 From = 0;  // ID_FROM: a trader, or -2 the broker
    qint32 To = 0;    // ID_TO: a trader, -1 everyone, -2 the broker
    QString Time;     // MSG_TIME, "hh:nn:ss"
    QString Text;     // MSG_TEXT
};

struct TFakeChatBook {
    QList<TFakeChatTrader> Traders;
    QList<TFakeChatMessage> Messages;
    QStringList Templates;  // MSG_TEMPL
    // Who writes under each session key: the trader's id, -2 for the broker. A broker reads every
    // message; a trader those from or to them and those to everyone.
    QHash<QString, qint32> AccountSenders;
};

// Five traders of three firms, four messages of session 15 between the broker and two of them,
// four templates, and the demo users' session keys (the member is trader 101).
TFakeChatBook FakeDemoChatBook();

class TFakeChatData {
public:
    explicit TFakeChatData(TFakeChatBook book = FakeDemoChatBook()) : FBook(std::move(book)) {}

    TFakeChatBook Snapshot() const;
    void Update(const std::function<void(TFakeChatBook&)>& change);

    // The answers, for tests that call them without HTTP. An unknown session key is refused with
    // "Трейдер не найден", a request without a session (ID_SESSION no number above 0) with
    // "Сессия не найдена".
    TTradeReply GetAllTraders(const TRecordedRequest& request) const;
    // Appends the message with the next id and the current time.
    TTradeReply SendMessage(const TRecordedRequest& request);
    // The messages the caller may read with an id above ID_MSG, in order.
    TTradeReply ReceiveMessage(const TRecordedRequest& request) const;
    // How many of those the caller did not write: COUNT_NEW_MSG.
    TTradeReply GetCountNewMsg(const TRecordedRequest& request) const;
    // Every template; an empty SOFT_GUID is refused with "Приложение не указано".
    TTradeReply GetMessageTempl(const TRecordedRequest& request) const;

private:
    QList<TFakeChatMessage> Readable(const TRecordedRequest& request, qint32 reader, quint32 after) const;

    mutable std::mutex FMutex;
    TFakeChatBook FBook;
};

// Registers GetAllTraders, SendMessage, ReceiveMessage, GetCountNewMsg and GetMessageTempl.
void MountFakeChat(TFakeExchange& fake, const std::shared_ptr<TFakeChatData>& data = std::make_shared<TFakeChatData>());
