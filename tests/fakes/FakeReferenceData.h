#pragma once

// The reference lists the terminal loads at start: group captions, currencies, term lists, service
// switches, delivery conditions and places, the member's clients and branches, finance sources and
// the member's flags. The same lists for every session and every session key.

#include "tests/fakes/FakeExchange.h"

// Registers GetLabels, GetCurrenciesList, GetConditionValues, GetServiceSettings, GetDomain
// (ID_DOMAIN 1 conditions, 2 places), GetClientsList, GetBranchesList, GetFinanceSources,
// IsGovernmentBudgetBuyer and GetActiveSubscriptions. The operations that take a session refuse
// with "Сессия не найдена" when ID_SESSION is no number above 0; GetDomain refuses another
// ID_DOMAIN with "Неизвестный справочник".
void MountFakeReferenceLists(TFakeExchange& fake);
