#pragma once

#include "platform/DateTimeValues.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class IKELM_SERV;
class QFrame;
class QTimer;
class TSessionState;

// The two sides of the main window and its features. The features see the window only through
// IMainHost: its tab pages, its status line, its session poll and its timers. The window reaches
// the features only through the tab interfaces after it: the demand lists, the deals, the
// traders, the deposits, the chat frame and the brokers' session control. Each tab interface
// does nothing by default, so the window runs before its tabs exist.

// The pages of the main window's tabs.
enum class TMainPage { Demands, Deals, Traders, Deposit, Messages, Settings };

// What a feature may use of the window that hosts it.
class IMainHost {
public:
    virtual ~IMainHost() = default;
    // The window itself: the parent of the feature's dialogs, the wait cursor.
    virtual QWidget* HostWindow() = 0;
    // The page of a tab, on which its feature's controls stand.
    virtual QWidget* Page(TMainPage page) = 0;
    // The bar at the bottom of the header that the brokers' session control fills.
    virtual QFrame* SessionControlBar() = 0;

    // The status line.
    virtual void SetCurrentState(const QString& text) = 0;
    // The session state the poll keeps (the reload flag, the poll's state).
    virtual TSessionState& State() = 0;
    // The server-time timer's handler, one session-state reading, the reload timer's handler.
    virtual void SynchroTimerTimer() = 0;
    virtual void RefreshSessionState() = 0;
    virtual void ServerInfoTimerTimer() = 0;
    // The next poll comes 150 ms from now.
    virtual void PollSoon() = 0;
    // A modal dialog of a user action begins and ends. A dialog stops the poll and the reload
    // timer, and afterwards sets the reload flag and polls at once; the deal card stops both and
    // only starts them again; the deal sheet stops and starts the poll alone.
    enum class TModalKind { Dialog, DealCard, DealSheet };
    virtual void BeginModalAction(TModalKind kind = TModalKind::Dialog) = 0;
    virtual void EndModalAction(TModalKind kind = TModalKind::Dialog) = 0;
    // A user action whose dialogs run with the timers live: a forced close waits for its end.
    virtual void BeginDeferredClose() = 0;
    virtual void EndDeferredClose() = 0;
    // The session poll's timer and the reload timer.
    virtual QTimer* PollTimer() = 0;
    virtual QTimer* ReloadTimer() = 0;
    // Rows in a page of the deals list (it depends on the role).
    virtual int DealsPageSize() const = 0;
    // The exchange clock of the header as shown (hh:nn:ss).
    virtual QString ExchangeClockText() const = 0;
};

// A modal action of a feature for the life of the object: it ends however the action ends, unless
// the window has gone meanwhile.
class TModalScope {
public:
    TModalScope(IMainHost& host, IMainHost::TModalKind kind) : FHost(host), FKind(kind), FWindow(host.HostWindow())
    {
        FHost.BeginModalAction(FKind);
    }
    ~TModalScope()
    {
        if (FWindow)
            FHost.EndModalAction(FKind);
    }
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

private:
    IMainHost& FHost;
    IMainHost::TModalKind FKind;
    QPointer<QWidget> FWindow;
};

// The demands tab: the sale and the buy list.
class IDemandsTab {
public:
    virtual ~IDemandsTab() = default;
    // Fetch and show the current page; update asks for the whole page (UPDATE=1).
    virtual void RefreshSaleDemands(bool update) {}
    virtual void RefreshBuyDemands(bool update) {}
    // Empty the sale grid (bit 0, value 1) and/or the buy grid (bit 1, value 2).
    virtual void ClearDemandGrids(int which) {}
    // Row 0 of both grids takes its captions (the first goods group of the labels table).
    virtual void WriteGridHeaders() {}
    // The controls of the user's role: the member's buttons, the own/all choice.
    virtual void ApplyRoleLayout() {}
};

// The deals tab.
class IDealsTab {
public:
    virtual ~IDealsTab() = default;
    virtual void RefreshDeals() {}
    virtual void ClearDealsGrid() {}
    // Fill the list of currencies the deals' sum is converted into.
    virtual void FillDealsSumCurrencies() {}
    // Row 0 of the grid takes its captions (the first goods group of the labels table).
    virtual void WriteGridHeaders() {}
    // The controls of the user's role and subscription: the own/all choice, the deal sheet.
    virtual void ApplyRoleLayout() {}
};

// The traders tab.
class ITradersTab {
public:
    virtual ~ITradersTab() = default;
    virtual void RefreshTraders() {}
    virtual void ClearTradersGrid() {}
    // Row 0 of the grid takes its captions.
    virtual void WriteGridHeaders() {}
};

// The deposit tab.
class IDepositsTab {
public:
    virtual ~IDepositsTab() = default;
    virtual void RefreshDeposits() {}
    virtual void ClearDepositGrid() {}
    // Row 0 of the grid takes its captions.
    virtual void WriteGridHeaders() {}
    // The brokers' panel beside the grid is there for them alone.
    virtual void ApplyRoleLayout() {}
};

// The chat frame on the messages tab. Its widget fills the tab.
class IMessageFrame {
public:
    virtual ~IMessageFrame() = default;
    virtual QWidget* Widget() = 0;
    virtual void GetAllTradersMsg() {}          // brokers: firms and traders
    virtual void GetTemplates() {}              // brokers: the message templates, once
    virtual void AddMyself(int traderId) {}     // everyone else: the user's own trader
    virtual void GetMessages() {}               // the messages newer than the last one received
    virtual void GetNewMsgCount() {}            // the count of new messages on the tab
};

// What the chat frame is created with.
struct TMessageFrameArgs {
    QWidget* Owner = nullptr;  // the messages tab, also the frame's parent
    int Role = 0;
    std::shared_ptr<IKELM_SERV> TradeIntf;  // kept by the frame for all its calls
    QString SoftwareID;
    QString TabCaption;
    std::function<void(const QString&)> ShowStatus;  // the main window's status line; may be empty
};

// The brokers' session control: the bar at the bottom of the header (pnlSessionControl, which
// the implementation fills) and the settings tab. Called for roles 3 and 4 only.
class ISessionControl {
public:
    virtual ~ISessionControl() = default;
    // The periods of the session: the lists at the first load, the lengths every time.
    virtual void GetPeriods() {}
    virtual void RefreshAdmissionProgress() {}
    virtual void HideAdmissionProgress() {}
    // "Автоматический старт периодов" is checked.
    virtual bool AutoStartPeriods() const { return false; }
    // Select the item of the active-period list and run the Start button's handler.
    virtual void StartPeriod(int item) {}

    // The session-state reading, in its order:
    // the start-time picker takes the session's start time while it shows exactly 00:00:00;
    virtual void ShowStartTime(TDateTime sessionStartTime) {}
    // with no active period selected, select item 1 in stage 28, else item 0, in both period
    // lists, and run the period list's change handler;
    virtual void PreselectActivePeriod(int stage) {}
    // while the settings tab is not shown: when either label's time differs from its picker,
    // both pickers take the labels' times (read with ExchangeFormatSettings);
    virtual void ShowExposureTimes(const QString& buyTime, const QString& saleTime) {}
    // "Допуск" is enabled exactly in stage 15 (and disabled in stage 30);
    virtual void SetAdmissionEnabled(bool enabled) {}
    // "Контроль задатка" is checked unless CONTROL_DEPOSIT is exactly 0.
    virtual void ShowControlDeposit(bool checked) {}
    // Row 0 of the periods grid takes its captions.
    virtual void WriteGridHeaders() {}
};
