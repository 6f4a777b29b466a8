#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include <functional>

class QLabel;
class QFrame;
class QPlainTextEdit;
class QPushButton;

// The read-only card of one sale demand, one buy demand or one deal, as the trading service
// tells it: parties, good, amounts (converted into the default currency), terms.

enum class TInfoGoodKind { SaleDemand, BuyDemand, Deal };

QString GoodByDemandRequest(int sectionId, int sessionId, int demandId);
QString GoodByDealRequest(int sectionId, int sessionId, int dealId);

// What the dialog shows, by the controls' names: texts and hints. Labels not named stay empty.
struct TInfoGoodValues {
    QString IdGroup;
    QMap<QString, QString> Texts;
    QMap<QString, QString> Hints;
};
// The card of the response read whole; defaultCurrency is the one amounts are converted into.
TInfoGoodValues InfoGoodValues(const QString& response, TInfoGoodKind kind, const QString& defaultCurrency);

class TFInfoGood : public QDialog {
    Q_OBJECT
public:
    explicit TFInfoGood(QWidget* parent = nullptr);

    QString sIdGroup;  // the goods group whose captions the card shows

    void Fill(const TInfoGoodValues& values);
    void FormShow();

    QFrame* pnlSalerInfo = nullptr;
    QFrame* pnlBuyerInfo = nullptr;
    QFrame* pnlGoodInfo = nullptr;
    QFrame* pnlClose = nullptr;
    QLabel *lbSaler = nullptr, *lbSalerClient = nullptr, *lbSalerBranch = nullptr, *lbSalerTrader = nullptr;
    QLabel *lbBuyer = nullptr, *lbBuyerClient = nullptr, *lbBuyerBranch = nullptr, *lbBuyerTrader = nullptr;
    QLabel *lbNameGoodText = nullptr, *lbNameGood = nullptr, *lbCodeTNVED = nullptr, *lbOKRB = nullptr;
    QLabel *lbStandartText = nullptr, *lbStandart = nullptr, *lbSizeGoodText = nullptr, *lbSizeGood = nullptr;
    QLabel *lbMarkaText = nullptr, *lbMarka = nullptr, *lbOKSMT_Made = nullptr, *lbNameFirm = nullptr;
    QLabel *lbLocation = nullptr, *lbFinance = nullptr, *lbGoodValue = nullptr, *lbPriceGood = nullptr;
    QLabel *lbAct = nullptr, *lbCostWithoutAct = nullptr, *lbSumAct = nullptr, *lbCost = nullptr;
    QLabel *lbDeliveryCondition = nullptr, *lbUslOpl = nullptr, *lbDeliveryPeriod = nullptr;
    QPlainTextEdit* lbInformation = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FShown = false;
};

extern TFInfoGood* FInfoGood;

// The card of a demand: asks the service and shows the dialog modally. A refusal goes to the
// status line and a message box. The caller stops and restarts the poll around it.
void ShowGoodByDemand(int demandId, TInfoGoodKind kind, const std::function<void(const QString&)>& setStatus);
// The card of a deal, in a dialog with the given caption. A refusal goes to the status line and a
// message box.
void ShowGoodByDeal(int dealId, const QString& caption, const std::function<void(const QString&)>& setStatus);
