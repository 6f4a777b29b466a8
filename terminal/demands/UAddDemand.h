#pragma once

#include "terminal/demands/UDemandCard.h"
#include "terminal/demands/UClientChoice.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TDemandTerms;

// The buy demand dialog: a counter-offer on another member's sale demand, or the correction of
// an own buy demand, filed with AddLodarDemand. The opener creates one for every use, calls Init,
// shows it modally only when Init answered true, and frees it.
class TFAddDemand : public QDialog {
    Q_OBJECT
public:
    explicit TFAddDemand(QWidget* parent = nullptr);
    ~TFAddDemand() override;

    // Loads the card of the demand. False when the id is not positive (nothing is sent) or the
    // service refused the card (its message shown). Failures of the call itself go to the caller.
    bool Init(int ADemandId, bool ACounterOffer);

    // Selects the chosen client's branch with that ID_BRANCH; nothing changes when there is none.
    void FindBranch(const QString& BranchID);

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void btnSaveClick();
    void cbClientChange();
    void cbDropDown(QComboBox* combo);

    int id_demand = -1;  // the demand being corrected; -1 for a counter-offer
    int id_good = -1;    // ID_GOOD of the card; -1 when it has none
    const QString& Add_Usl_Post() const;
    const QString& CurrentUslPostId() const;
    // Table position of the chosen client's first branch; -1 when the client has none.
    int BranchTag() const { return FClientChoice.BranchTag(); }

    // The good's card; the names below are its labels.
    TDemandCardLabels Card;
    QLabel*& lbNameGoodText = Card.lbNameGoodText;
    QLabel*& lbNameGood = Card.lbNameGood;
    QLabel*& lbCodeTNVEDText = Card.lbCodeTNVEDText;
    QLabel*& lbCodeTNVED = Card.lbCodeTNVED;
    QLabel*& lbOKRBText = Card.lbOKRBText;
    QLabel*& lbOKRB = Card.lbOKRB;
    QLabel*& lbStandartText = Card.lbStandartText;
    QLabel*& lbStandart = Card.lbStandart;
    QLabel*& lbSizeGoodText = Card.lbSizeGoodText;
    QLabel*& lbSizeGood = Card.lbSizeGood;
    QLabel*& lbMarkaText = Card.lbMarkaText;
    QLabel*& lbMarka = Card.lbMarka;
    QLabel*& lbOKSMT_MadeText = Card.lbOKSMT_MadeText;
    QLabel*& lbOKSMT_Made = Card.lbOKSMT_Made;
    QLabel*& lbNameFirmText = Card.lbNameFirmText;
    QLabel*& lbNameFirm = Card.lbNameFirm;
    QLabel*& lbLocationText = Card.lbLocationText;
    QLabel*& lbLocation = Card.lbLocation;
    QLabel* lbClient = nullptr;
    QComboBox* cbClient = nullptr;
    QLabel* lbBranch = nullptr;
    QComboBox* cbBranch = nullptr;
    QLabel* lbFinance = nullptr;
    QComboBox* cbFinance = nullptr;
    QLabel* lbDemandValue = nullptr;
    QLineEdit* edDemandValue = nullptr;
    QLabel* lbEdIzm = nullptr;
    QLabel* lbPriceDemand = nullptr;
    QLineEdit* edPriceDemand = nullptr;
    QLabel* lbValuta = nullptr;
    TDemandTerms* Terms = nullptr;  // the terms editors; edInformation is theirs
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TClientBranchChoice FClientChoice{nullptr, nullptr};
};

// The dialog of the current use; empty while none is open.
extern TFAddDemand* FAddDemand;

// Runs the dialog for one demand: frees what FAddDemand still holds, creates the dialog into it,
// shows it modally when Init allows, and frees it and empties FAddDemand afterwards, also when
// Init throws (the failure goes on to the caller). True when a demand was filed.
bool ExecuteAddDemand(int demandId, bool counterOffer);
// The two actions of the main window: a counter-offer on a sale demand, and the correction of an
// own buy demand.
inline bool AddBuyDemandOnSaleDemand(int saleDemandId)
{
    return ExecuteAddDemand(saleDemandId, true);
}
inline bool CorrectBuyDemand(int buyDemandId)
{
    return ExecuteAddDemand(buyDemandId, false);
}
