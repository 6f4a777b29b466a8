#pragma once

#include "terminal/demands/UAddClientCode.h"

#include <QString>

#include <functional>

// The outright purchase of another firm's sale demand ("Купить"): the alternatives, the
// confirmation, the OKRB codes of a government-budget buyer, the purchase parameters and the deal.

// What the purchase needs of the main window.
struct TPurchaseHost {
    // Around the whole purchase: the timers keep running, but a forced close waits for its end.
    std::function<void()> BeginDeferredClose;
    std::function<void()> EndDeferredClose;
    // Around the filing call only: the modal-action protocol of the main window.
    std::function<void()> BeginModal;
    std::function<void()> EndModal;
    std::function<void(const QString&)> SetStatus;  // the status line
};

QString GovernmentBudgetOKRBRequest(int sessionId, int demandId);
// Every field is sent, an empty value as the key and "=".
QString AddLodarDealRequest(int sectionId, int sessionId, int demandId, const TPurchaseParameters& parameters,
                            int bestBuy);

// Runs the purchase of the sale demand. Failures of the service calls themselves go on to the
// caller; the host's after-steps have run by then.
void ExecutePurchase(int demandId, const TPurchaseHost& host);
