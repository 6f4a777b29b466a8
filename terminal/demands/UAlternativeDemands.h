#pragma once

#include <QDialog>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QWidget;
class TRecord;

// The sale demands of the same good that a purchase may take instead of the one the member chose:
// a list, and the details of one with every value that differs from the chosen demand in red.

// The request of the alternatives of a sale demand.
QString AlternativeDemandsRequest(int sessionId, int origDemand);

// The keys of the chosen demand's values kept for the comparison, in this order.
const QStringList& InitialDemandKeys();

// The details of one alternative by the value controls' names, and the controls whose value
// differs from the chosen demand's (compared as texts). defCurrency: the one amounts in other
// currencies are also shown in.
struct TAlternativeDetails {
    QMap<QString, QString> Texts;
    QSet<QString> Red;
};
TAlternativeDetails AlternativeDetails(const TRecord& record, const QStringList& initialDemand,
                                       const QString& defCurrency);

// The hint of an amount cell in another currency than defCurrency: "= " and the amount converted;
// empty when the converted amount is 0 or less or the text is no number.
QString AlternativeAmountHint(const QString& cellText, const QString& currency, const QString& defCurrency);

class TFAlternativeDemands : public QDialog {
    Q_OBJECT
public:
    explicit TFAlternativeDemands(QWidget* parent = nullptr);
    ~TFAlternativeDemands() override;

    // Loads the alternatives of the demand. cntDemands: how many the service gave (0 on any
    // failure, errMsg then says why; empty when no section is chosen). With one, SelectedDemand is
    // origDemand and nothing else is prepared; with more, the caller shows the dialog.
    void Init(int origDemand, int& cntDemands, QString& errMsg);

    int SelectedDemand = 0;  // the demand to buy; 0 until set

    // Handlers.
    void sgAlternativesDblClick(int row, int column);
    void sgAlternativesMouseMove(int row, int column);
    void btnAboutSaleDemandClick();
    void btnBuyDemandClick();
    void btnPrevClick();
    void btnNextClick();

    QWidget* pnlCommonInfo = nullptr;
    QLabel* lbNameGoodHeader = nullptr;
    QLabel* lbSizeGoodHeader = nullptr;
    QLabel* lbLotValueHeader = nullptr;
    QPushButton* btnBuyDemand = nullptr;
    QPushButton* btnAboutSaleDemand = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QStackedWidget* pgcAlternatives = nullptr;
    QWidget* tshList = nullptr;
    QWidget* tshDetails = nullptr;
    QTableWidget* sgAlternatives = nullptr;
    QLabel *lbNameGoodText = nullptr, *lbNameGood = nullptr, *lbCodeTNVED = nullptr;
    QLabel *lbStandartText = nullptr, *lbStandart = nullptr, *lbSizeGoodText = nullptr, *lbSizeGood = nullptr;
    QLabel *lbMarkaText = nullptr, *lbMarka = nullptr, *lbOKSMT_Made = nullptr, *lbFirmMade = nullptr;
    QLabel *lbLocation = nullptr, *lbLotValue = nullptr, *lbPrice = nullptr, *lbAct = nullptr, *lbCost = nullptr;
    QLabel *lbDeliveryCondition = nullptr, *lbUslOpl = nullptr, *lbDeliveryPeriod = nullptr;
    QPlainTextEdit* memInformation = nullptr;
    QPushButton* btnClose = nullptr;

    // The row of the initial demand (0 when it was not among them) and the grid's current row.
    int InitialRow() const { return FInitialRow; }
    int CurrentRow() const;
    const QVector<int>& DemandIds() const { return aiDemandsID; }
    QString GridHint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupGrid();
    void SizeColumns();
    void FillDetails();
    void UpdateNavigation();
    void MoveTo(int row);

    QVector<QStringList> asDemands;  // each alternative's fields, by data row - 1
    QVector<int> aiDemandsID;
    int InitialDemand = 0;
    QString sDefCurrency;
    int iHintAltDemandsRow = 0;
    int iHintAltDemandsCol = 0;
    QStringList asInitialDemand;
    int FInitialRow = 0;
};

// The dialog of the current purchase; empty while none is open.
extern TFAlternativeDemands* FAlternativeDemands;
