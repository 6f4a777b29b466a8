#pragma once

#include "terminal/common/UTabHost.h"
#include "terminal/participants/UTradersList.h"

#include <QHeaderView>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QTableWidget;

// --- painting shared by the traders and the deposit grid -----------------------------------------


// Paints every data cell by a rule after filling its background: the fixed colour in column 0,
// the selection colour in the selected row, the grid's grey elsewhere.
class TGridTextDelegate : public QStyledItemDelegate {
public:
    using TRule = std::function<TGridCellText(const QModelIndex& index, const QRect& cell)>;
    TGridTextDelegate(TRule rule, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TRule FRule;
};

// Row 0 of a grid kept in place above the rows: its captions painted by a rule, at a height the
// grid sets. Captions that wrap get a narrower face where a word would not fit its column.
class TGridCaptionHeader : public QHeaderView {
public:
    using TRule = std::function<TGridCellText(int column, const QRect& cell, const QString& caption)>;
    TGridCaptionHeader(TRule rule, QWidget* parent);

    void SetHeight(int height);
    int Height() const { return FHeight; }
    // What the caption of the column needs at the column's width.
    int CaptionHeight(int column) const;
    QString Caption(int column) const;

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    // The face and the flags a caption is drawn with in its rectangle.
    QFont CaptionFont(const TGridCellText& t, int& flags) const;

    TRule FRule;
    int FHeight = TradersRowHeight;
};

// --- the traders tab -----------------------------------------------------------------------------

// The traders tab of the main window: the count above the grid sgTraders, which it fills from
// GetInfoTraders. It takes the window's grid and adds the header panel.
class TTradersTab : public QObject, public ITradersTab {
    Q_OBJECT
public:
    explicit TTradersTab(IMainHost& host);
    ~TTradersTab() override;

    // ITradersTab. Failures of the call are left to the caller (the poll shows them).
    void RefreshTraders() override;
    void ClearTradersGrid() override;
    void WriteGridHeaders() override;

    void sgTradersResize();

    QFrame* pnlTradersTop = nullptr;
    QLabel* lbTraderCountText = nullptr;
    QLabel* lbTraderCount = nullptr;
    QTableWidget* sgTraders = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WriteRows(const QVector<QStringList>& rows);
    void EmptyRows();

    IMainHost& FHost;
    QPointer<QTableWidget> FGrid;
    QWidget* FViewport = nullptr;  // compared only
    TGridCaptionHeader* FHeader = nullptr;
};

std::unique_ptr<ITradersTab> MakeTradersTab(IMainHost& host);
