#pragma once

#include "terminal/common/UInfoGood.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The actions on the demands beside the two demand grids of the main window: withdraw, a buy
// demand on another firm's sale demand, the corrections, a new sale demand, the activation, the
// outright purchase and the information on a demand. No window here: the host gives the timers,
// the status line and the dialogs, so tests drive every rule without showing one.

// The demand of a grid's current row: id below 1 when the row holds none.
struct TSelectedDemand {
    int Id = -1;
    quint8 Flags = 0;
    bool Own() const;  // bit 0: the member's own firm
};

// What the actions need of the main window.
struct TDemandActionsHost {
    // A modal dialog of an action opens: the session poll and the reload timer stop.
    std::function<void()> BeginModal;
    // It is gone: the reload timer runs again, the reload flag is set and the poll runs at once.
    std::function<void()> EndModal;
    // The outright purchase: its dialogs run with the timers live, but a forced close waits for
    // its end.
    std::function<void()> BeginDeferredClose;
    std::function<void()> EndDeferredClose;
    // After a successful withdrawal: the reload flag is set and the poll runs at once.
    std::function<void()> ReloadNow;
    std::function<void(const QString&)> SetStatus;  // the status line
    // The buy demand dialog for one demand (counter offer on a sale demand, or correction of an
    // own buy demand); empty: ExecuteAddDemand.
    std::function<void(int demandId, bool counterOffer)> RunAddDemand;
};

// The first page of the member's inactive goods as the sale demand dialog's goods grid shows it.
struct TInactiveGoodsPage {
    QString CountText;            // lbInactiveCnt: the number of inactive goods in all pages
    QVector<int> GoodIds;         // per data row, ID_GOOD (0 when it is no integer)
    QVector<QStringList> Rows;    // per data row the six cells; one empty row when none came
};
TInactiveGoodsPage ReadInactiveGoodsPage(const QString& response, int totalCount, int startNum);

// Running number of the first row of the sale demand dialog's inactive-goods page.
extern int InactiveGoodsStartNum;

class TDemandActions {
public:
    explicit TDemandActions(TDemandActionsHost host);

    // The request of a withdrawal.
    static QString DelDemandRequest(int sectionId, int sessionId, int demandId);
    // The request of the inactive goods' page.
    static QString InactiveDemandsRequest(int sessionId, int startNum);

    // "Снять заявку" on either grid: asks, withdraws, reports. Failures of the call itself go to
    // the caller.
    void WithdrawDemand(const TSelectedDemand& demand);
    // "Заявка на покупку" on the sale grid: only on another firm's demand.
    void AddBuyDemand(const TSelectedDemand& saleDemand);
    // "Скорректировать" on the buy grid: only on an own demand.
    void CorrectBuyDemand(const TSelectedDemand& buyDemand);
    // "Скорректировать" on the sale grid: only on an own demand.
    void EditSaleDemand(const TSelectedDemand& saleDemand);
    // "Активировать": 2 at the sale grid, 1 at the buy grid.
    void ActivateDemands(int idNaprav);
    // "Заявка на продажу": loads the first page of inactive goods for the dialog.
    void AddSaleDemand();
    // "Купить" on the sale grid: only on another firm's demand.
    void BuySaleDemand(const TSelectedDemand& saleDemand);
    // "О заявке" of either grid: kind names the grid, so the card shows that party.
    void AboutDemand(const TSelectedDemand& demand, TInfoGoodKind kind);

private:
    // The dialog runs between BeginModal and EndModal; EndModal runs also when it throws.
    void Modal(const std::function<void()>& dialog);
    void SetStatus(const QString& text);

    TDemandActionsHost FHost;
};
