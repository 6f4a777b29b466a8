#pragma once

#include "terminal/demands/UDemandActions.h"
#include "terminal/common/UDemandGrids.h"
#include "terminal/demands/UDemandLists.h"
#include "terminal/common/UListTab.h"
#include "terminal/common/UTabHost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QHeaderView;
class QLabel;
class QPushButton;
class QRadioButton;
class QHBoxLayout;
class QSpacerItem;
class QSplitter;
class QTableWidget;
class QWidget;

// What the demands tab needs of the window around it. An empty member falls back to the control
// of that name under the root (the status line, the exchange clock) or to nothing.
struct TDemandsTabHost {
    std::function<void()> SynchronizeTime;      // the server-time timer's handler
    std::function<bool()> PollingStarted;       // the session poll has started
    std::function<void()> RefreshSessionState;  // one session-state reading
    std::function<void(const QString&)> SetStatus;  // the status line
    std::function<QString()> ExchangeClock;     // the exchange clock as shown
    std::function<void()> AboutSaleDemand;      // the "О заявке" action of each list
    std::function<void()> AboutBuyDemand;
    TDemandActionsHost Actions;                 // the action buttons beside the grids
};

// The host of the main window: its server-time handler, its session poll and its status line.
TDemandsTabHost DemandsTabHostOf(IMainHost& main);
// The demands tab of the main window for the window's factory.
std::unique_ptr<IDemandsTab> MakeDemandsTab(IMainHost& host);

// The demands tab: both lists with their header panels, grids, filters, hints and action buttons,
// built on the root (the main window's page of the tab).
class TDemandsTab : public QObject, public IDemandsTab {
    Q_OBJECT
public:
    explicit TDemandsTab(QWidget* root, TDemandsTabHost host = {});
    ~TDemandsTab() override;

    // IDemandsTab
    void RefreshSaleDemands(bool update) override;
    void RefreshBuyDemands(bool update) override;
    void ClearDemandGrids(int which) override;
    void WriteGridHeaders() override;
    void ApplyRoleLayout() override;
    // Row 0 of the grids has its captions: the columns are sized for them.
    void HeadersWritten();

    TDemandList& SaleList() { return FSale.List; }
    TDemandList& BuyList() { return FBuy.List; }
    const TDemandList& SaleList() const { return FSale.List; }
    const TDemandList& BuyList() const { return FBuy.List; }
    int SelectedSaleDemandId() const { return FSale.List.SelectedDemandId(); }
    int SelectedBuyDemandId() const { return FBuy.List.SelectedDemandId(); }
    // The grid's hint as the hint rule left it (shown as plain text).
    QString SaleHint() const { return FSale.Hint; }
    QString BuyHint() const { return FBuy.Hint; }

    // The filter cells as typed, and a filter written into them (favourite filters).
    QStringList FilterCells(TDemandSide side) const;
    void SetFilterCells(TDemandSide side, const QStringList& cells);

    // Handlers.
    void btnSaleRefreshClick();
    void BtnBuyRefreshClick();
    void btnSaleLeftClick();
    void btnSaleRightClick();
    void btnBuyLeftClick();
    void btnBuyRightClick();
    void rbSaleClick();
    void rbBuyClick();
    void cbSaleNewClick();
    void cbBuyNewClick();
    void cbSaleCrossClick();
    void cbBuyCrossClick();
    void cbBuyCrossForSaleClick();
    void sgSaleFilterKeyDown(int key);
    void sgBuyFilterKeyDown(int key);
    void btnSaleFilterClick();
    void btnBuyFilterClick();
    void btnSaleFilterClearClick();
    void btnBuyFilterClearClick();
    // A mouse button released over a grid cell (row 0 is the header).
    void sgSaleDemandsMouseUp(Qt::MouseButton button, int row, int column);
    void sgBuyDemandsMouseUp(Qt::MouseButton button, int row, int column);
    void sgSaleDemandsResize();
    void sgBuyDemandsResize();
    void sgSaleDemandsSelectCell(int column, int row);
    void sgBuyDemandsSelectCell(int column, int row);
    // The mouse over a grid cell; a row or column of -1 is outside the cells.
    void sgSaleDemandsMouseMove(int row, int column);
    void sgBuyDemandsMouseMove(int row, int column);
    void sgSaleDemandsDblClick(int row, int column);
    void sgBuyDemandsDblClick(int row, int column);
    // The action buttons beside the grids, on the grids' current rows.
    void btnDelDemandSaleClick();
    void btnDelBuyDemandClick();
    void btnAddBuyDemandClick();
    void btnCorrBuyDemandClick();
    void btnAddSaleDemandClick();
    void btnEditSaleDemandClick();
    void btnActivateDemandsClick(QObject* sender);  // its "Tag": 2 sale, 1 buy
    void btnAddMeetGoodClick();
    void btnAboutSaleDemandClick();
    void btnAboutBuyDemandClick();

    // Controls (buy list in the twin names).
    QTableWidget* sgSaleDemands = nullptr;
    QTableWidget* sgBuyDemands = nullptr;
    QTableWidget* sgSaleFilter = nullptr;
    QTableWidget* sgBuyFilter = nullptr;
    QPushButton* btnSaleLeft = nullptr;
    QPushButton* btnSaleRight = nullptr;
    QPushButton* btnBuyLeft = nullptr;
    QPushButton* btnBuyRight = nullptr;
    QRadioButton* rbSaleAll = nullptr;
    QRadioButton* rbSaleSelf = nullptr;
    QRadioButton* rbBuyAll = nullptr;
    QRadioButton* rbBuySelf = nullptr;
    QCheckBox* cbSaleNew = nullptr;
    QCheckBox* cbBuyNew = nullptr;
    QCheckBox* cbSaleCross = nullptr;
    QCheckBox* cbBuyCross = nullptr;
    QCheckBox* cbSaleMadeBLR = nullptr;
    QCheckBox* cbBuyMadeBLR = nullptr;
    QCheckBox* cbBuyCrossForSale = nullptr;
    QCheckBox* cbBuyGovFinance = nullptr;
    QPushButton* btnSaleFilter = nullptr;
    QPushButton* btnBuyFilter = nullptr;
    QPushButton* btnSaleFilterClear = nullptr;
    QPushButton* btnBuyFilterClear = nullptr;
    QPushButton* btnSaleRefresh = nullptr;
    QPushButton* btnBuyRefresh = nullptr;
    QLabel* lbSaleRefresh = nullptr;
    QLabel* lbBuyRefresh = nullptr;
    QLabel* lbSaleCount = nullptr;
    QLabel* lbBuyCount = nullptr;
    // The action buttons the selection enables.
    QPushButton* btnDelDemandSale = nullptr;
    QPushButton* btnEditSaleDemand = nullptr;
    QPushButton* btnAddMeetGood = nullptr;
    QPushButton* btnAddBuyDemand = nullptr;
    QPushButton* btnDelBuyDemand = nullptr;
    QPushButton* btnCorrBuyDemand = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TSide {
        explicit TSide(TDemandSide side) : List(side) {}
        TDemandList List;
        std::unique_ptr<TListTab> ListTab;  // paging, filter and status boxes of the list
        TGridHintState HintState;
        QString Hint;
        bool Updating = false;  // rows are being written: no selection handler
        QFrame* Panel = nullptr;      // the half of the tab
        QFrame* Top = nullptr;        // the list's header panel
        QFrame* SidePanel = nullptr;  // the member's action buttons on the grid's right
        QHBoxLayout* Line = nullptr;  // paging and status boxes
        QSpacerItem* RefreshSpace = nullptr;  // room for "Обновить" when the filter row has none
        QWidget* FilterRow = nullptr; // the filter grid and its buttons, lined up under the grid
        QHeaderView* Header = nullptr;
        QTableWidget* Grid = nullptr;
        QPointer<QTableWidget> GridAlive;  // null once the window has deleted the grid
        QWidget* Viewport = nullptr;  // the grid's, compared only: it may be gone with the window
        QTableWidget* Filter = nullptr;
        QPushButton* Left = nullptr;
        QPushButton* Right = nullptr;
        QRadioButton* All = nullptr;
        QRadioButton* Self = nullptr;
        QCheckBox* New = nullptr;
        QCheckBox* Cross = nullptr;
        QCheckBox* MadeBLR = nullptr;
        QCheckBox* CrossForSale = nullptr;
        QCheckBox* GovFinance = nullptr;
        QPushButton* Apply = nullptr;
        QPushButton* ClearFilter = nullptr;
        QPushButton* Refresh = nullptr;
        QLabel* RefreshTime = nullptr;
        QLabel* Count = nullptr;
    };

    void BuildHalves();
    void BuildSide(TSide& s);
    void PlaceFilterRow(TSide& s);
    TSide& SideOf(TDemandSide side) { return side == TDemandSide::Sale ? FSale : FBuy; }
    bool IsSale(const TSide& s) const { return &s == &FSale; }

    void Refresh(TSide& s, bool update);
    void WriteRows(TSide& s, const QVector<QStringList>& rows, int foundRow);
    void ClearGrid(TSide& s);
    void SelectCell(TSide& s, int row);
    void RefreshButtonClick(TSide& s);
    void PageClick(TSide& s, bool forward);
    void StatusBoxClick(TSide& s);
    void NewClick(TSide& s);
    void CrossClick(TSide& s);
    void FilterApply(TSide& s);
    void FilterClear(TSide& s);
    void FilterKeyDown(TSide& s, int key);
    void MouseUp(TSide& s, Qt::MouseButton button, int row, int column);
    void SizeColumns(TSide& s);
    void MouseMove(TSide& s, int row, int column);
    void DblClick(TSide& s, int row, int column);
    void SetStatus(const QString& text);
    QString ExchangeClock() const;
    TSelectedDemand CurrentDemand(const TSide& s) const;
    void ConnectActionButtons();
    // The actions' host with the tab's own status line where it gives none.
    TDemandActionsHost ActionsHost();

    void SplitHalves();  // each half takes half of the tab

    QWidget* FRoot;
    QSplitter* FSplitter = nullptr;
    TDemandsTabHost FHost;
    TSide FSale{TDemandSide::Sale};
    TSide FBuy{TDemandSide::Buy};
    QLabel* FExchangeTime = nullptr;
    QLabel* FCurrentState = nullptr;
    QPushButton* FAboutSale = nullptr;
    QPushButton* FAboutBuy = nullptr;
    QPushButton* FAddSale = nullptr;
    QPushButton* FActivateSale = nullptr;
    QPushButton* FActivateBuy = nullptr;
    TDemandActions FActions;
};
