#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QComboBox;

// The lists that change rarely, loaded from the trading service at start (clients and branches
// again after the admission) and read by the dialogs and the grids. Currencies, delivery
// conditions and places live in ULodarClntLib.

// Column captions of one goods group.
struct TGroupLabels {
    QString IdGroup;
    QString NameGood, Standart, SizeGood, Marka;
};

// The term lists offered in the demand dialogs; each a list of items joined by FieldSeparator.
struct TTermLists {
    QString DeliveryDays;
    QString PrepayPercent;
    QString PrepayDays;
    QString RemainDays;
};

struct TClientEntry {
    QString CodeClient, NameClient, Rezident;
};

struct TBranchEntry {
    QString CodeClient, IdBranch, NameBranch;
};

struct TFinanceSource {
    QString IdFinance, NameFinance, IsGovernmentBudget;
};

// In service order. The branches table keeps each client's branches next to each other.
extern QVector<TGroupLabels> LabelsTable;
extern TTermLists TermLists;
extern QVector<TClientEntry> ClientsTable;
extern QVector<TBranchEntry> BranchesTable;
extern QVector<TFinanceSource> FinanceSourcesTable;
extern quint8 SearchAlternatives;     // 1: look for alternative sale demands
extern quint8 BatchActivation;        // 1: inactive demands may be activated together
extern quint8 GovernmentBudgetBuyer;  // 1: the member buys from the government budget
extern bool AllDealsSubscription;     // the member sees every deal of the session

// Where a loader puts what went wrong: the main window's status line.
using TStatusSink = std::function<void(const QString&)>;

// Loaders. Each asks the service once; on success it replaces its table whole and answers true.
// Any failure (a refusal's ErrMsg, a fault's text, a transport or reading failure's message) goes
// to the sink, the table keeps what it had, and the answer is false: start-up goes on either way.
bool GetLabels(const TStatusSink& status);
bool GetServiceSettings(const TStatusSink& status);
bool GetCurrenciesList(const TStatusSink& status);
bool GetConditionValues(const TStatusSink& status);
bool GetDomainUslPost(const TStatusSink& status);
bool GetDomainUslPostPlaces(const TStatusSink& status);
bool GetClientsList(const TStatusSink& status);
bool GetBranchesList(const TStatusSink& status);
bool GetFinanceSources(const TStatusSink& status);
bool GetGovernmentBudgetBuyerFlag(const TStatusSink& status);
bool GetActiveSubscriptions(const TStatusSink& status);

// Lookups: texts compared exactly, the first match wins.

// NAME_GOOD, STANDART, SIZE_GOOD, MARKA of the group; four empty texts when there is none.
QStringList GetGroupLabels(const QString& idGroup);
QString GetFinanceSourceName(const QString& idFinance);
QString GetFinanceSourceId(const QString& nameFinance);
bool IsGovernmentBudgetSource(const QString& nameFinance);
// REZIDENT of the client as a number; 0 when it is not one, or for no such client.
int GetClientResidentFlag(const QString& codeClient);

// Makes the combo box's drop-down list as wide as its widest item, in the font of the window
// that owns it, plus 10 pixels.
void AdjustComboDropDownWidth(QComboBox* comboBox);
