/*
 * Leads a purchase from the chosen demand to the filed deal, one question or service call at a
 * time. Each step can end it early, so the host's after-steps and the release of the dialogs hang
 * on scope objects instead of on the return paths. The demand id may change on the way, when the
 * alternatives offer another one.
 */
#include "terminal/demands/UPurchase.h"

#include "platform/MessageBoxes.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/demands/UAlternativeDemands.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <QPointer>

namespace {

const QString NotFormedText = QStringLiteral("Заявка не сформирована!");

void Call(const std::function<void()>& f)
{
    if (f)
        f();
}

// Runs the end step however the scope is left.
class TAtEnd {
public:
    explicit TAtEnd(std::function<void()> end) : FEnd(std::move(end)) {}
    ~TAtEnd() { Call(FEnd); }
    TAtEnd(const TAtEnd&) = delete;
    TAtEnd& operator=(const TAtEnd&) = delete;

private:
    std::function<void()> FEnd;
};

// The dialog in its instance variable for one use; freed (later, from the event loop) and the
// variable emptied however the use ends.
template <class TDialog>
class TDialogUse {
public:
    // Releases a dialog left in the variable by an earlier use before the new one takes its place.
    explicit TDialogUse(TDialog*& instance) : FInstance(instance)
    {
        Release();
        FInstance = new TDialog;
        FDialog = FInstance;
    }
    ~TDialogUse() { Release(); }
    TDialog* operator->() const { return FDialog; }
    TDialog* Get() const { return FDialog; }
    TDialogUse(const TDialogUse&) = delete;
    TDialogUse& operator=(const TDialogUse&) = delete;

private:
    void Release()
    {
        if (FInstance) {
            FInstance->hide();
            FInstance->deleteLater();
        }
        FInstance = nullptr;
    }
    TDialog*& FInstance;
    // Becomes null by itself when the dialog is destroyed during exec(), which is how the caller
    // learns that its fields can no longer be read.
    QPointer<TDialog> FDialog;
};

} // namespace

QString GovernmentBudgetOKRBRequest(int sessionId, int demandId)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QStringLiteral("ID_DEMAND"), demandId)
        .Text();
}

QString AddLodarDealRequest(int sectionId, int sessionId, int demandId, const TPurchaseParameters& parameters,
                            int bestBuy)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SECTION"), sectionId)
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QStringLiteral("ID_DEMAND_SALE"), demandId)
        .Add(QStringLiteral("REG_NUMBER_CLIENT"), parameters.ClientCode)
        .Add(QStringLiteral("ID_BRANCH"), parameters.BranchId)
        .Add(QStringLiteral("FINANCE"), parameters.FinanceId)
        .Add(QStringLiteral("ID_OKRB"), parameters.OkrbId)
        .Add(QStringLiteral("BESTBUY"), bestBuy)
        .Text();
}

void ExecutePurchase(int demandId, const TPurchaseHost& host)
{
    if (demandId < 1)
        return;
    Call(host.BeginDeferredClose);
    const TAtEnd deferral(host.EndDeferredClose);
    const auto setStatus = [&host](const QString& text) {
        if (host.SetStatus)
            host.SetStatus(text);
    };

    // From here on the id is the demand to buy: the alternatives may replace it, and the OKRB
    // request and the deal both use the replacement.
    int id = demandId;
    int bestBuy = 0;
    if (SearchAlternatives) {
        TDialogUse<TFAlternativeDemands> alternatives(FAlternativeDemands);
        int count = 0;
        QString errMsg;
        alternatives->Init(id, count, errMsg);
        if (count < 1) {
            ShowMessage(errMsg);
            return;
        }
        // A single candidate is taken without showing the dialog and marks the deal with bestBuy
        // 1; a choice among several, or no search at all, leaves it 0.
        if (count == 1) {
            bestBuy = 1;
        } else {
            const int result = alternatives->exec();
            // The dialog may be gone with its window while it ran.
            if (!alternatives.Get() || result != QDialog::Accepted) {
                ShowMessage(NotFormedText);
                return;
            }
        }
        id = alternatives->SelectedDemand;
    }

    if (MessageBox(QStringLiteral("Желаете купить товар?"), InternalName, TMsgKind::Question, TMsgButtons::YesNo) !=
        TMsgResult::Yes)
        return;

    // For other buyers both stay empty and the parameters dialog is prepared without codes.
    bool okrbAvailable = false;
    QString okrbResponse;
    if (GovernmentBudgetBuyer) {
        QString errMsg;
        int errCode = 0;
        if (!GetTradeIntf()->GetGovernmentBudgetAvailableOKRB(GovernmentBudgetOKRBRequest(CurrentSessionId, id),
                                                              okrbResponse, errMsg, errCode)) {
            setStatus(errMsg);
            ShowMessage(errMsg);
            return;
        }
        // An accepted call with an empty response is no failure: the purchase goes on without
        // codes.
        okrbAvailable = !okrbResponse.isEmpty();
    }

    TPurchaseParameters parameters;
    {
        TDialogUse<TFAddClientCode> dialog(FAddClientCode);
        dialog->Prepare(okrbAvailable, ReadRecords(okrbResponse));
        const int result = dialog->exec();
        if (!dialog.Get() || result != QDialog::Accepted) {
            ShowMessage(NotFormedText);
            return;
        }
        parameters = dialog->Parameters();
    }

    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    Call(host.BeginModal);
    // Lives to the end of the function, so the box of a refused deal still belongs to the modal
    // action. Being declared after deferral it is destroyed first: EndModal runs before
    // EndDeferredClose, also when the call throws.
    const TAtEnd modal(host.EndModal);
    QString errMsg;
    int errCode = 0;
    const bool filed = intf->AddLodarDeal(
        AddLodarDealRequest(CurrentSectionId, CurrentSessionId, id, parameters, bestBuy), errMsg, errCode);
    // The service's text goes to the status line for a filed deal too; only a refusal also opens a
    // box.
    setStatus(errMsg);
    if (!filed)
        ShowMessage(errMsg);
}
