#pragma once

#include "terminal/participants/UDepositList.h"
#include "terminal/common/UTabHost.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QFrame;
class QPushButton;
class QTableWidget;
class TGridCaptionHeader;

// The deposit tab of the main window: the filter row above the grid sgDeposit, the grid filled
// from GetDepositData, and the brokers' deposit-control button on pnlDepositDataRight. It takes
// the window's grid, panel and button and adds the filter row.
class TDepositsTab : public QObject, public IDepositsTab {
    Q_OBJECT
public:
    explicit TDepositsTab(IMainHost& host);
    ~TDepositsTab() override;

    // IDepositsTab. Failures of the call are left to the caller (the poll shows them).
    void RefreshDeposits() override;
    void ClearDepositGrid() override;
    void WriteGridHeaders() override;
    void ApplyRoleLayout() override;

    const TDepositList& List() const { return FList; }
    // The filter cells as typed, and text written into them.
    QStringList FilterCells() const;
    void SetFilterCells(const QStringList& cells);

    // Handlers.
    void sgDepositResize();
    void sgDepositSelectCell(int column, int row);
    void sgDepositFilterKeyDown(int key);
    void btnDepositFilterClick();
    void btnDepositFilterClearClick();
    void btnSetParticipantDepositClick();

    QFrame* pnlDepositTop = nullptr;
    QTableWidget* sgDeposit = nullptr;
    QTableWidget* sgDepositFilter = nullptr;
    QPushButton* btnDepositFilter = nullptr;
    QPushButton* btnDepositFilterClear = nullptr;
    QFrame* pnlDepositDataRight = nullptr;
    QPushButton* btnSetParticipantDeposit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFilterRow();
    void PlaceFilterRow();
    // chosenRow: the row that now holds the participant chosen before; -1 when it is gone.
    void WriteRows(const QVector<QStringList>& rows, int chosenRow);
    void EmptyRows();
    QString CellText(int row, int column) const;

    IMainHost& FHost;
    TDepositList FList;
    bool FUpdating = false;  // rows are being written: no selection handler
    bool FSizing = false;    // the header is growing: its resize of the rows' area is no resize of the grid
    QPointer<QTableWidget> FGrid;
    QWidget* FViewport = nullptr;  // compared only
    TGridCaptionHeader* FHeader = nullptr;
};

std::unique_ptr<IDepositsTab> MakeDepositsTab(IMainHost& host);
