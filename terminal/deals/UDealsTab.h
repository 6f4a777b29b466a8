#pragma once

#include "terminal/deals/UDealsList.h"
#include "terminal/common/UDemandGrids.h"
#include "terminal/common/UListTab.h"
#include "terminal/common/UTabHost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QHeaderView;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QWidget;

// The deals tab of the main window for the window's factory.
std::unique_ptr<IDealsTab> MakeDealsTab(IMainHost& host);

// The deals tab: one page of the session's deals with their number and total sum, paging, the
// own/all choice, the government-funds box, the filter row and the currency of the sum, built on
// the main window's page of the tab.
class TDealsTab : public QObject, public IDealsTab {
    Q_OBJECT
public:
    explicit TDealsTab(IMainHost& host);
    ~TDealsTab() override;

    // IDealsTab
    void RefreshDeals() override;
    void ClearDealsGrid() override;
    void FillDealsSumCurrencies() override;
    void WriteGridHeaders() override;
    void ApplyRoleLayout() override;

    TDealsList& List() { return FList; }
    const TDealsList& List() const { return FList; }
    // The deal of the grid's current row and whether it is one of the own firm's; -1 and false
    // on the empty row.
    int CurrentDealId() const;
    bool CurrentDealIsOwn() const;
    // The grid's hint as the hint rule left it (plain text).
    QString Hint() const { return FHint; }

    // The filter cells as typed, and a filter written into them (favourite filters).
    QStringList FilterCells() const;
    void SetFilterCells(const QStringList& cells);

    // Handlers.
    void rbDealsClick();  // "Все", "Свои", "За гос.средства"
    void btnDealsLeftClick();
    void btnDealsRightClick();
    void cbDealsSumCurrencyChange();
    void sgDealsFilterKeyDown(int key);
    void btnDealsFilterClick();
    void btnDealsFilterClearClick();
    void sgDealsResize();
    void sgDealsSelectCell(int column, int row);
    // Double click at a cell: for a data cell, the card of the current row's deal. Both timers
    // run again afterwards, without the reload flag or an immediate poll.
    void sgDealsDblClick(int row, int column);
    // The mouse over a grid cell; a row or column of -1 is outside the cells (row 0: the header).
    void sgDealsMouseMove(int row, int column);

    // Controls: the window's and those added here.
    QFrame* pnlDealsTop = nullptr;
    QLabel* lbDealsCount = nullptr;
    QPushButton* btnDealsLeft = nullptr;
    QPushButton* btnDealsRight = nullptr;
    QRadioButton* rbDealsAll = nullptr;
    QRadioButton* rbDealsSelf = nullptr;
    QCheckBox* cbDealsGovFinance = nullptr;
    QLabel* lbDealsSumCurrency = nullptr;
    QComboBox* cbDealsSumCurrency = nullptr;
    QLabel* lbDealsSumTxt = nullptr;
    QLabel* lbDealsSum = nullptr;
    // The row under the line above: the filter grid lined up with the columns, its buttons and
    // "Информация о сделке"; left of the filter grid is room for the favourite-filter buttons.
    QWidget* pnlDealsFilter = nullptr;
    QTableWidget* sgDealsFilter = nullptr;
    QPushButton* btnDealsFilter = nullptr;
    QPushButton* btnDealsFilterClear = nullptr;
    QPushButton* btnCreateDealList = nullptr;
    QTableWidget* sgDeals = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPage(QWidget* page);
    void BuildHeaderPanel();
    void SetUpGrid();
    void PlaceFilterRow();
    // chosenRow: the row that now holds the deal chosen before; -1 when it is gone.
    void WriteRows(const QVector<QStringList>& rows, int chosenRow);
    void PageClick(bool forward);
    void SetStatus(const QString& text);
    // The selected currency; the first is taken when there is none but there are some.
    int SumCurrencyIndex();

    IMainHost& FHost;
    TDealsList FList;
    TListTab FListTab;
    TGridHintState FHintState;
    QString FHint;
    bool FUpdating = false;  // rows are being written: no selection handler
    QPointer<QTableWidget> FGridAlive;
    QWidget* FViewport = nullptr;  // compared only: it may be gone with the window
    QHeaderView* FHeader = nullptr;
};
