/*
 * Carries out the user's actions on a selected demand: it checks whether the action applies,
 * builds a request or opens a dialog, and reports back through the host's callbacks. Most dialogs
 * pass through Modal, which brackets them with BeginModal and EndModal, while the purchase
 * receives those callbacks and uses its own bracket. Session and section ids come from shared
 * globals at the moment of the action. InactiveGoodsStartNum is shared too, and must be set before
 * the goods request is built and its rows are numbered.
 */
#include "terminal/demands/UDemandActions.h"

#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/demands/UActivateDemands.h"
#include "terminal/demands/UAddDemand.h"
#include "terminal/demands/UAddSaleDemand.h"
#include "terminal/demands/UEditSaleDemand.h"
#include "terminal/demands/UInactiveGoods.h"
#include "terminal/demands/UPurchase.h"
#include "terminal/common/UInfoGood.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <utility>

int InactiveGoodsStartNum = 1;

namespace {

// The sale direction, as ID_NAPRAV travels.
constexpr int SaleDirection = 2;
// The service's "nothing found".
constexpr int NothingFoundCode = 6;

} // namespace

bool TSelectedDemand::Own() const
{
    // Only bit 0 counts: flags 3 mean an own demand, flags 2 another firm's.
    return (Flags & 1) != 0;
}

TInactiveGoodsPage ReadInactiveGoodsPage(const QString& response, int totalCount, int startNum)
{
    TInactiveGoodsPage page;
    page.CountText = QString::number(totalCount);
    const QList<TRecord> records = ReadRecords(response);
    for (int i = 0; i < records.size(); ++i) {
        const TRecord& r = records.at(i);
        // Each record adds one id and one row, so a grid row's index also finds its good. An id
        // that is no integer becomes 0 and still keeps its place.
        page.GoodIds << r.IntValue(QStringLiteral("ID_GOOD"), 0);
        // Numbering continues from startNum: a page starting at 21 shows 21, 22, 23 and so on.
        page.Rows << QStringList{QString::number(startNum + i),
                                 r.Value(QStringLiteral("NAME_GOOD")),
                                 r.Value(QStringLiteral("SIZE_GOOD")),
                                 r.Value(QStringLiteral("MARKA")),
                                 r.Value(QStringLiteral("FIRM_MADE")),
                                 r.Value(QStringLiteral("LOT_VALUE")) + QLatin1Char(' ') + r.Value(QStringLiteral("ED_IZM"))};
    }
    // A grid keeps one data row below its header, empty when there is nothing to show.
    if (page.Rows.isEmpty()) {
        // The placeholder gets an id as well, so GoodIds and Rows stay equally long.
        page.GoodIds << 0;
        page.Rows << QStringList(6);
    }
    return page;
}

TDemandActions::TDemandActions(TDemandActionsHost host) : FHost(std::move(host)) {}

QString TDemandActions::DelDemandRequest(int sectionId, int sessionId, int demandId)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SECTION"), sectionId)
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QStringLiteral("ID_DEMAND"), demandId)
        .Text();
}

QString TDemandActions::InactiveDemandsRequest(int sessionId, int startNum)
{
    // The four arguments between the direction and the start number stay empty.
    return InactiveDemandsPageRequest(sessionId, SaleDirection, {}, {}, QString(), QString(), startNum);
}

void TDemandActions::SetStatus(const QString& text)
{
    if (FHost.SetStatus)
        FHost.SetStatus(text);
}

void TDemandActions::Modal(const std::function<void()>& dialog)
{
    // Each host callback may be unset and is then skipped.
    if (FHost.BeginModal)
        FHost.BeginModal();
    try {
        dialog();
    } catch (...) {
        // The poll comes back before the failure goes on to the error box.
        if (FHost.EndModal)
            FHost.EndModal();
        throw;
    }
    // Stands outside the try block, so an exception thrown by EndModal itself does not make it run
    // a second time.
    if (FHost.EndModal)
        FHost.EndModal();
}

void TDemandActions::WithdrawDemand(const TSelectedDemand& demand)
{
    if (demand.Id < 1)
        return;
    if (MessageBox(QStringLiteral("Снять заявку?"), InternalName, TMsgKind::Question, TMsgButtons::YesNo) !=
        TMsgResult::Yes)
        return;
    // Built only after the Yes, from the section and session current at that moment.
    const QString request = DelDemandRequest(CurrentSectionId, CurrentSessionId, demand.Id);
    QString errMsg;
    int errCode = 0;
    // Judged by the code alone: the operation's result says nothing more.
    GetTradeIntf()->DelDemandById(request, errMsg, errCode);
    // The status line gets the text on success as well; an error also shows a box and returns
    // before the reload.
    SetStatus(errMsg);
    if (errCode != 0) {
        ShowMessage(errMsg);
        return;
    }
    if (FHost.ReloadNow)
        FHost.ReloadNow();
}

void TDemandActions::AddBuyDemand(const TSelectedDemand& saleDemand)
{
    // On an own sale demand the member cannot buy: silently nothing.
    if (saleDemand.Id < 1 || saleDemand.Own())
        return;
    Modal([&] {
        if (FHost.RunAddDemand)
            FHost.RunAddDemand(saleDemand.Id, true);
        else
            AddBuyDemandOnSaleDemand(saleDemand.Id);
    });
}

void TDemandActions::CorrectBuyDemand(const TSelectedDemand& buyDemand)
{
    if (buyDemand.Id < 1 || !buyDemand.Own())
        return;
    Modal([&] {
        // The leading :: picks the free function. Without it the name would find this member,
        // which takes a TSelectedDemand and not an id.
        if (FHost.RunAddDemand)
            FHost.RunAddDemand(buyDemand.Id, false);
        else
            ::CorrectBuyDemand(buyDemand.Id);
    });
}

void TDemandActions::EditSaleDemand(const TSelectedDemand& saleDemand)
{
    if (saleDemand.Id < 1 || !saleDemand.Own())
        return;
    Modal([&] { ExecuteEditSaleDemand(saleDemand.Id); });
}

void TDemandActions::ActivateDemands(int idNaprav)
{
    // The main window refreshes afterwards however the dialog ended.
    Modal([idNaprav] { ExecuteActivateDemands(idNaprav); });
}

void TDemandActions::AddSaleDemand()
{
    if (CurrentSectionId < 0)
        return;
    // This shared pointer keeps the service object alive until the dialog has ended.
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    Modal([&] {
        // Reset before the request, because the request and the row numbers below must start from
        // the same value.
        InactiveGoodsStartNum = 1;
        const QString request = InactiveDemandsRequest(CurrentSessionId, InactiveGoodsStartNum);
        QString response;
        int totalCount = 0;
        QString errMsg;
        int errCode = 0;
        if (!intf->GetInactiveDemands(request, response, totalCount, errMsg, errCode)) {
            if (errCode != NothingFoundCode && totalCount != 0)
                SetStatus(errMsg);
            ShowMessage(errMsg);
            // Leaves only the lambda: no dialog is created, and Modal still calls EndModal.
            return;
        }
        // The pointer is cleared before the new dialog is built, so a throwing constructor cannot
        // leave it pointing at the deleted one.
        delete FAddSaleDemand;
        FAddSaleDemand = nullptr;
        FAddSaleDemand = new TFAddSaleDemand();
        // Freed however the use ends, also when loading the good throws.
        struct TRelease {
            // Runs when the lambda is left, normally or by an exception, and so before Modal calls
            // EndModal: the dialog is gone by the time the host resumes.
            ~TRelease()
            {
                delete FAddSaleDemand;
                FAddSaleDemand = nullptr;
            }
        } release;
        // The rows go in before a good is selected, and both are done before exec blocks.
        FAddSaleDemand->ShowPage(ReadInactiveGoodsPage(response, totalCount, InactiveGoodsStartNum));
        FAddSaleDemand->SelectCurrentGood();
        FAddSaleDemand->exec();
    });
}

void TDemandActions::BuySaleDemand(const TSelectedDemand& saleDemand)
{
    // A member cannot buy its own demand.
    if (saleDemand.Id < 1 || saleDemand.Own())
        return;
    // Not wrapped in Modal: the purchase gets the callbacks and decides itself when to call them.
    // Unset ones are passed on empty.
    TPurchaseHost host;
    host.BeginDeferredClose = FHost.BeginDeferredClose;
    host.EndDeferredClose = FHost.EndDeferredClose;
    host.BeginModal = FHost.BeginModal;
    host.EndModal = FHost.EndModal;
    host.SetStatus = FHost.SetStatus;
    ExecutePurchase(saleDemand.Id, host);
}

void TDemandActions::AboutDemand(const TSelectedDemand& demand, TInfoGoodKind kind)
{
    if (demand.Id < 1)
        return;
    Modal([&] { ShowGoodByDemand(demand.Id, kind, FHost.SetStatus); });
}
