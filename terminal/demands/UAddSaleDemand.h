#pragma once

#include "terminal/demands/UDemandCard.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTableWidget;
class TDemandTerms;
struct TInactiveGoodsPage;

// The applied filter of the inactive goods: NAME_GOOD, SIZE_GOOD, MARKA, FIRM_MADE, LOT_VALUE.
extern QStringList InactiveGoodsFilter;
// Inactive goods to a page, as the service pages them.
inline constexpr int InactiveGoodsPageSize = 50;

// The sale demand dialog: the member's inactive goods page by page on the left, the chosen good's
// card with the quantity, the price and the terms on the right; filed with AddLodarDemand. The
// opener loads the first page, fills it in, loads the good of the current row and shows it.
class TFAddSaleDemand : public QDialog, public TSaleDemandDetailsNames {
    Q_OBJECT
public:
    explicit TFAddSaleDemand(QWidget* parent = nullptr);
    ~TFAddSaleDemand() override;

    // Fills the count and the goods grid from a page and makes its first row current.
    void ShowPage(const TInactiveGoodsPage& page);
    // Loads the page at startNum with the filter; start and filter become the applied ones only
    // when the page came. False when nothing was loaded (the service's text shown).
    bool LoadInactiveGoods(int startNum, const QStringList& filter);
    // Loads the good of the grid's current cell, as choosing it does.
    void SelectCurrentGood();
    // The applied page again.
    bool LoadInactiveGoods();

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    // Loads the good of the row; canSelect false when its card was refused.
    void sgSaleGoodsSelectCell(int ACol, int ARow, bool& CanSelect);
    void sgSaleGoodsResize();
    void btnSaleFilterClick();
    void sgSaleFilterAddKeyDown(int key);
    void btnSaleFilterClearClick();
    void btnPrevClick();
    void btnNextClick();
    void cbClientFilterChange();
    void btnSaveClick();

    // The good id attached to a data row (0 for an empty row), and the number of data rows.
    int RowGoodId(int dataRow) const;
    int DataRowCount() const;
    // The largest quantity in thousandths.
    qint64 MaxLotThousandths() const { return FMaxLotValue; }

    int id_good = 0;
    QString sNameGood, sStandart, sSizeGood, sMarka, sOKSMTMade;
    QString sCurPrice;
    QString sCurAddInformation;

    QWidget* pnlAllGoods = nullptr;
    QWidget* pnlGoodsFilter = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QLabel* lbInactiveCnt = nullptr;
    QPushButton* btnSaleFilter = nullptr;
    QPushButton* btnSaleFilterClear = nullptr;
    QTableWidget* sgSaleFilterAdd = nullptr;
    QWidget* pnlClientFilter = nullptr;
    QComboBox* cbClientFilter = nullptr;
    QTableWidget* sgSaleGoods = nullptr;
    QWidget* pnlGoodDetailsFull = nullptr;
    // The card's panel of the right half (Details).
    QWidget* pnlGoodDetails = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowCard(const TRecord& card);
    void GoodsRowChanged(int row, int column, int previousRow, int previousColumn);
    void ShowHints();

    qint64 FMaxLotValue = 0;  // MaxLotValue in thousandths
    QWidget* FFilterIndent = nullptr;
    bool FRevertingRow = false;
};

// The dialog of the current use; empty while none is open.
extern TFAddSaleDemand* FAddSaleDemand;
