#pragma once

#include "terminal/common/UMouseHook.h"
#include "terminal/main/UMainTabs.h"
#include "terminal/common/USessionState.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;

// The application's identifier, given to the services and to the chat frame.
inline constexpr char TerminalSoftwareID[] = "{78DB7550-D5E2-411A-A2E1-3C374C6EB541}";

// Tooltips stay up this long (milliseconds) instead of Qt's default.
void SetHintHidePause(int ms);

// Asks for the end of the program: by default a queued quit of the application's event loop,
// which also holds when it is asked for before the loop runs. Tests may replace it (an empty
// handler restores the default).
void RequestProgramEnd();
void SetProgramEndHandler(std::function<void()> handler);

// The terminal's main window: the header with the exchange clock and the session's state, the
// six tabs, the status line, and the four timers that follow the session.
class TFMain : public QMainWindow, public IMainHost {
    Q_OBJECT
public:
    explicit TFMain(QWidget* parent = nullptr);
    ~TFMain() override;

    // --- start-up ---
    // Binds the trader to the chosen session. False: the user has been told and the program's
    // end requested; the start-up chain stops there.
    bool SetSessionForTrader();
    // The reference lists of the user's role, in order; failures go to the status line.
    void LoadReferenceLists();
    // Switches the session poll on (first tick after one second).
    void StartSessionPoll();
    // Shows the window maximized, brings it to the front and keeps hints up for a minute.
    void ShowAtEndOfStartup();
    int TraderID() const { return FTraderID; }
    void SetTraderID(int id) { FTraderID = id; }  // the login's trader id

    // --- the session state machine ---
    void ResetSessionPolling();
    void RefreshSessionState() override;
    void SynchroTimerTimer() override;
    void CurTimerTimer();
    void ServerInfoTimerTimer() override;
    void UpdateNewInfoTimerTimer();
    // The next poll comes 150 ms from now (a tab change, a broker's action).
    void PollSoon() override;

    // A modal dialog of a user action: the poll and the reload timer stop while it is open.
    // Afterwards the reload timer restarts, the reload flag is set and the poll runs at once.
    // The deal card stops both and only enables them again afterwards; the deal sheet stops and
    // enables the poll alone. A forced close that arrives in between waits for the end.
    void BeginModalAction(TModalKind kind = TModalKind::Dialog) override;
    void EndModalAction(TModalKind kind = TModalKind::Dialog) override;
    bool InModalAction() const { return FModalDepth > 0; }
    // A user action whose dialogs run with the timers live (the outright purchase): nothing is
    // stopped, but a forced close that arrives meanwhile waits until it has ended, and runs once.
    void BeginDeferredClose() override;
    void EndDeferredClose() override;
    bool CloseDeferred() const { return FModalDepth > 0 || FDeferDepth > 0; }

    TSessionState& State() override { return FState; }
    const TSessionState& State() const { return FState; }

    // The status line.
    void SetCurrentState(const QString& text) override;
    QString CurrentState() const;
    std::function<void(const QString&)> StatusSink();

    // --- the window ---
    void FormCreate();
    void FormShow();
    void pageControlChange(int index);
    void FileExitExecute();
    void N4Click();
    void BtnExitClick();
    // The close decision; true lets the window go and ends the program.
    bool FormClose();
    // Row 0 of the grids; G1 to G4 from the first goods group of the labels table (the demand and
    // deal grids by their tabs).
    void WriteGridHeaders();

    // IMainHost
    QWidget* HostWindow() override { return this; }
    QWidget* Page(TMainPage page) override;
    QFrame* SessionControlBar() override { return pnlSessionControl; }
    QTimer* PollTimer() override { return ServerInfoTimer; }
    QTimer* ReloadTimer() override { return UpdateNewInfoTimer; }
    int DealsPageSize() const override { return FDealsPageSize; }
    QString ExchangeClockText() const override;

    IDemandsTab& DemandsTab() { return *FDemandsTab; }
    IDealsTab& DealsTab() { return *FDealsTab; }
    ITradersTab& TradersTab() { return *FTradersTab; }
    IDepositsTab& DepositsTab() { return *FDepositsTab; }
    IMessageFrame& MessageFrame() { return *FMessageFrame; }
    ISessionControl& SessionControl() { return *FSessionControl; }

    // Controls.
    QMenu* mnuFile = nullptr;
    QAction* N4 = nullptr;
    QAction* FileExit = nullptr;

    QSplitter* splMain = nullptr;
    QFrame* spnlHeader = nullptr;
    QLabel* lbExchangeDate = nullptr;
    QLabel* lbExchangeTime = nullptr;
    QLabel* lbSessionStartTime = nullptr;
    QLabel* lbSessionState = nullptr;
    QLabel* lbRemaindText = nullptr;
    QLabel* lbRemaindTime = nullptr;
    QLabel* lbExpoBuyText = nullptr;
    QLabel* lbExpoBuyTime = nullptr;
    QLabel* lbExpoSaleText = nullptr;
    QLabel* lbExpoSaleTime = nullptr;
    QFrame* pnlSessionControl = nullptr;

    QTabWidget* pageControl = nullptr;
    QWidget* tsDemands = nullptr;
    QWidget* tsDeals = nullptr;
    QWidget* tsTraders = nullptr;
    QWidget* tsDeposit = nullptr;
    QWidget* tsMessages = nullptr;
    QWidget* tsSettings = nullptr;

    // Traders, deposit, settings tabs.

    // Footer.
    QFrame* pnlStatus = nullptr;
    QLabel* lbCurrentState = nullptr;

    QTimer* SynchroTimer = nullptr;
    QTimer* CurTimer = nullptr;
    QTimer* ServerInfoTimer = nullptr;
    QTimer* UpdateNewInfoTimer = nullptr;

signals:
    // The window has asked for the program's end.
    void ProgramEndRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildHeader();
    void BuildDemandsTab();
    void BuildDealsTab();
    void BuildOtherTabs();
    void BuildFooter();
    void BuildTimers();

    void ApplyRoleLayout();
    void ShowReading(const TSessionTimeReading& reading);
    void ShowExposure(const QString& value, QLabel* text, QLabel* time);
    void ClearVisibleGrid();
    void RefreshVisibleTab();
    // The forced ends (session closed, not registered): close once, after a modal action.
    void CloseWindow();
    void RunPendingClose();
    void ResetInterfaceQuietly();
    void EndProgram();
    QString ExchangeTimeText(TDateTime value) const;

    TSessionState FState;
    int FTraderID = 0;
    int FDealsPageSize = 50;
    int FModalDepth = 0;
    int FDeferDepth = 0;
    bool FClosePending = false;
    bool FInFormClose = false;
    bool FClosed = false;
    bool FShown = false;
    bool FAutoStartRunning = false;
    // A message box opened from a handler runs a nested event loop in which timers still fire.
    bool FInSynchro = false;
    bool FInCur = false;
    bool FInPoll = false;
    bool FInReload = false;

    std::unique_ptr<IDemandsTab> FDemandsTab;
    std::unique_ptr<IDealsTab> FDealsTab;
    std::unique_ptr<ITradersTab> FTradersTab;
    std::unique_ptr<IDepositsTab> FDepositsTab;
    std::unique_ptr<IMessageFrame> FMessageFrame;
    std::unique_ptr<ISessionControl> FSessionControl;
};

// The main window of the process; null before it is created and after it is gone.
extern TFMain* FMain;
