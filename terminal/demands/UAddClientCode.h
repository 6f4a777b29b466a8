#pragma once

#include "terminal/demands/UClientChoice.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class TRecord;

// The values a purchase files with its deal; empty texts for what was not chosen.
struct TPurchaseParameters {
    QString ClientCode;  // REG_NUMBER_CLIENT
    QString BranchId;    // ID_BRANCH
    QString FinanceId;   // FINANCE
    QString OkrbId;      // ID_OKRB
};

// The purchase parameters dialog "Дополнительные параметры": the client, its branch, the finance
// source and, for a government-budget buyer offered classification codes, the OKRB code.
class TFAddClientCode : public QDialog {
    Q_OBJECT
public:
    explicit TFAddClientCode(QWidget* parent = nullptr);

    // Fills the lists: every client, the finance sources a purchase may use (government-budget ones
    // only with codes offered) and the offered codes (ID_OKRB, NAME_OKRB per record); a list with
    // one item has it chosen.
    void Prepare(bool okrbAvailable, const QList<TRecord>& okrbCodes);
    // What was chosen.
    TPurchaseParameters Parameters() const;
    bool OkrbAvailable() const { return FOkrbAvailable; }

    // Handlers.
    void cbClientChange();
    void cbDropDown(QComboBox* combo);
    void cbFinanceChange();
    void cbOKRBChange();
    void btnOkClick();

    QLabel* lbClient = nullptr;
    QComboBox* cbClient = nullptr;
    QLabel* lbBranch = nullptr;
    QComboBox* cbBranch = nullptr;
    QLabel* lbFinance = nullptr;
    QComboBox* cbFinance = nullptr;
    QLabel* lbOKRB = nullptr;
    QComboBox* cbOKRB = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    int BranchTag() const { return FClientChoice.BranchTag(); }

private:
    bool OkrbShown() const;
    bool OkrbMissing() const;  // the code list is in use and no code is chosen
    void UpdateOk();

    TClientBranchChoice FClientChoice{nullptr, nullptr};
    bool FOkrbAvailable = false;
    QStringList FOkrbIds;  // ID_OKRB per item of cbOKRB
};

// The dialog of the current purchase; empty while none is open.
extern TFAddClientCode* FAddClientCode;
