#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

// The member's inactive demands of one direction, page by page, ticked and activated together.

// Running number of the first demand of the shown page, sent as STARTNUM.
extern int ActivationPageStart;
// The applied filter values: NAME_GOOD, STANDART, SIZE_GOOD, MARKA, FIRM_MADE, LOT_VALUE.
extern QStringList ActivationFilter;

// Demands to a page, as the service pages them.
inline constexpr int ActivationPageSize = 50;

// The activation of the given goods.
QString ActivateDemandsRequest(int sectionId, int sessionId, int idNaprav, const QList<int>& goods);

class TFActivateDemands : public QDialog {
    Q_OBJECT
public:
    explicit TFActivateDemands(QWidget* parent = nullptr);

    // Sets the direction, builds the branch filter and loads the first page. True when there is
    // something to show; the opener shows the dialog only then.
    bool Init(int AIdNaprav);
    // Loads the page at ActivationPageStart; true when the grid was refilled.
    bool LoadDemandsPage();

    // Handlers.
    void FormCreate();
    void sgDemandsClick(int row, int column);
    void sgDemandsKeyPress(int key);
    void sgDemandsResize();
    void btnActivateClick();
    void btnFilterClick();
    void btnFilterClearClick();
    void sgFilterKeyDown(int key);
    void cbClientFilterChange();
    void cbBranchFilterChange();
    void btnPrevClick();
    void btnNextClick();
    void miCheckAllClick();
    void miUncheckAllClick();

    // Per data row (grid row less the header): the good id (0 for an empty row) and the tick.
    int GoodId(int dataRow) const;
    int Tick(int dataRow) const;
    int DataRowCount() const;
    // Whether a right click on the grid opens pmDemands.
    bool ContextMenuEnabled() const { return FContextMenu; }
    // Table position of the chosen client's first branch; -1 when none.
    int BranchTag() const { return FBranchTag; }

    int IdNaprav = 1;

    QWidget* pnlFilter = nullptr;
    QLabel* lbInactiveCnt = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QTableWidget* sgFilter = nullptr;
    QPushButton* btnFilter = nullptr;
    QPushButton* btnFilterClear = nullptr;
    QWidget* pnlClientFilter = nullptr;
    QComboBox* cbClientFilter = nullptr;
    QWidget* pnlBranchFilter = nullptr;
    QComboBox* cbBranchFilter = nullptr;
    QTableWidget* sgDemands = nullptr;
    QMenu* pmDemands = nullptr;
    QAction* miCheckAll = nullptr;
    QAction* miUncheckAll = nullptr;
    QPushButton* btnActivate = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Toggle(int dataRow);
    void SetAllTicks(int tick);
    int ShownCount() const;

    int FBranchTag = -1;
    bool FContextMenu = false;
    QWidget* FFilterIndent = nullptr;
};

// The dialog of the current use; empty while none is open.
extern TFActivateDemands* FActivateDemands;

// Creates the dialog into FActivateDemands, shows it modally when Init allows and frees it
// afterwards, also when Init throws. True when demands were activated.
bool ExecuteActivateDemands(int idNaprav);
