#pragma once

// The demand card and the filing of buy demands in the fake exchange: GetGoodByDemand gives the
// good and the terms of a demo demand (a sale demand of another firm for a counter-offer, an own
// buy demand for a correction), AddLodarDemand files a buy demand and answers its new number.

#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeExchange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// A buy demand as AddLodarDemand received it.
struct TFakeFiledDemand {
    qint32 Id = 0;        // the number answered
    QString Account;      // the session key of the caller
    QStringList Fields;   // the request's fields in order, "KEY=value"
};

class TFakeDemandDialogData {
public:
    explicit TFakeDemandDialogData(TFakeDemandBook book = FakeDemoDemandBook()) : FBook(std::move(book)) {}
    // Reads the demands from the book the lists serve and files each buy demand into it, so that
    // it shows in the buy list (a correction's ID_DEMAND_DEL leaves it).
    explicit TFakeDemandDialogData(std::shared_ptr<TFakeDemandData> lists) : FLists(std::move(lists)) {}

    // The card of ID_DEMAND in ID_SESSION. COUNTEROFFER=1 needs a sale demand of another firm,
    // COUNTEROFFER=0 a buy demand of the caller's firm; anything else is refused with
    // "Заявка не найдена". CAN_BUY_GOVERNMENT_BUDGET is 1 only when CHECK_GOVERNMENT_BUDGET is 1.
    TTradeReply GoodByDemand(const TRecordedRequest& request) const;
    // Refuses a quantity or price that is no number above 0 ("Неверно задано количество",
    // "Неверно задана цена") and a request without ID_GOOD; otherwise answers ID_DEMAND, counting
    // from 9001, and keeps the demand.
    TTradeReply AddDemand(const TRecordedRequest& request);

    QList<TFakeFiledDemand> Filed() const;

private:
    TFakeDemandBook Book() const;
    void FileIntoLists(const TRecordedRequest& request, qint32 id);

    mutable std::mutex FMutex;
    std::shared_ptr<TFakeDemandData> FLists;
    TFakeDemandBook FBook;
    QList<TFakeFiledDemand> FFiled;
    qint32 FNextId = 9001;
};

// Reads a filed lot's LOT_VALUE and PRICE; answers the refusal ("Неверно задано количество",
// "Неверно задана цена") when one is no number above 0, and an empty text for a good lot.
QString FakeLotRefusal(const TRecordedRequest& request, double* quantity = nullptr, double* price = nullptr);

// What the demo tells of a good by its name: CODE_TNVED, OKRB_CODE, OKRB_NAME, FIRM_MADE and
// LOCATION; nothing for a good it does not know.
QStringList FakeGoodOriginFields(const QString& nameGood);

// The card's fields of one demand of the book, as GetGoodByDemand sends them.
QStringList FakeDemandCard(const TFakeDemand& demand, bool correction, bool canBuyBudget);

// Registers GetGoodByDemand and AddLodarDemand.
void MountFakeDemandDialogs(TFakeExchange& fake, const std::shared_ptr<TFakeDemandDialogData>& data =
                                                     std::make_shared<TFakeDemandDialogData>());
