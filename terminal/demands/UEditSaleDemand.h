#pragma once

#include "terminal/demands/UDemandCard.h"
#include "terminal/service/UTradeText.h"

#include <QDialog>
#include <QString>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTableWidget;
class TDemandTerms;

// The correction of an own sale demand: the demand is locked for this user's editing, its card
// loaded and the lots that may be joined to it listed before the dialog is shown. Ticking a lot
// locks it too and adds its volume to the largest quantity. Every way out that does not finish
// the correction ends the editing on the service once; a finished correction ends it there.
class TFEditSaleDemand : public QDialog, public TSaleDemandDetailsNames {
    Q_OBJECT
public:
    explicit TFEditSaleDemand(QWidget* parent = nullptr);
    ~TFEditSaleDemand() override;

    // Locks and loads the demand. False when the id is not positive (nothing sent) or a call was
    // refused (its message shown, the lock given back). A failure of a call goes to the caller,
    // with the lock given back.
    bool Init(int ADemandId);

    // SetEditStatus of one demand or lot; the refusal's text is shown. The call's result.
    bool SetDemandEditStatus(int session, int demand, int status);
    // Ticks or unticks the lot of a data row (lot id above 0); a refused lock changes nothing.
    void ToggleJoinLot(int dataRow);

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void btnSaveClick();
    void btnCancelClick();
    void sgJoinDemandsClick(int row, int column);
    void sgJoinDemandsKeyPress(int key);
    void edDemandValueChange();

    // Per data row: the lot id (0 for an empty row) and the tick.
    int LotId(int dataRow) const;
    int LotTick(int dataRow) const;
    int DataRowCount() const;
    // The largest quantity in thousandths.
    qint64 MaxEditLotThousandths() const { return FMaxEditLotValue; }
    // Whether the demand is locked and the editing not yet ended on the service.
    bool Locked() const { return FLocked; }

    int id_demand = 0;
    int id_good = -1;
    QString sLotValue;
    QString sLotEdIzm;
    QString sValuta;
    bool InEdit = false;
    bool HiddenPeriod = false;

    QWidget* pnlJoinDemands = nullptr;
    QTableWidget* sgJoinDemands = nullptr;
    // The card's panel of the right half (Details).
    QWidget* pnlDemandDetails = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // "Закрыть", Esc and the caption's close: the editing ends on the service.
    void reject() override;

private:
    bool LoadDemand();
    void ShowLots(const QString& response);
    // Ends the editing on the service when it is still locked; at most once.
    void EndEditing();
    void ShowHints();

    qint64 FMaxEditLotValue = 0;  // MaxEditLotValue in thousandths
    bool FLocked = false;
    TRecord FCard;  // the demand as loaded: its terms go back unchanged in a hidden period
};

// The dialog of the current use; empty while none is open.
extern TFEditSaleDemand* FEditSaleDemand;

// Creates the dialog into FEditSaleDemand, shows it modally when Init allows and frees it
// afterwards, also when Init throws. True when the correction was finished.
bool ExecuteEditSaleDemand(int demandId);
