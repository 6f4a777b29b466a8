#pragma once

#include "platform/FormatSettings.h"

#include <QString>

#include <functional>
#include <memory>

class IKELM_SERV;
class QWidget;
class TFMain;

// What the main window and its session poll reach on the tabs whose content other units build:
// the demand lists, the deals, the traders, the deposits, the chat frame and the brokers' session
// control. Each interface does nothing by default, so the window runs before its tabs exist.
// An implementation is made by its factory below when the main window is created; it receives
// the window, finds its controls there (by objectName) and adds its own.

// The demands tab: the sale and the buy list.
class IDemandsTab {
public:
    virtual ~IDemandsTab() = default;
    // Fetch and show the current page; update asks for the whole page (UPDATE=1).
    virtual void RefreshSaleDemands(bool update) {}
    virtual void RefreshBuyDemands(bool update) {}
    // Empty the sale grid (bit 0, value 1) and/or the buy grid (bit 1, value 2).
    virtual void ClearDemandGrids(int which) {}
    // The window has written the captions of row 0 of both grids.
    virtual void HeadersWritten() {}
};

// The deals tab.
class IDealsTab {
public:
    virtual ~IDealsTab() = default;
    virtual void RefreshDeals() {}
    virtual void ClearDealsGrid() {}
    // Fill the list of currencies the deals' sum is converted into.
    virtual void FillDealsSumCurrencies() {}
};

// The traders tab.
class ITradersTab {
public:
    virtual ~ITradersTab() = default;
    virtual void RefreshTraders() {}
    virtual void ClearTradersGrid() {}
};

// The deposit tab.
class IDepositsTab {
public:
    virtual ~IDepositsTab() = default;
    virtual void RefreshDeposits() {}
    virtual void ClearDepositGrid() {}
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
};

// The factories the main window creates its parts with. An empty one gives the do-nothing part
// (for the chat frame an empty widget; for the session control the bar's controls, inert).
struct TMainTabFactories {
    std::function<std::unique_ptr<IDemandsTab>(TFMain&)> Demands;
    std::function<std::unique_ptr<IDealsTab>(TFMain&)> Deals;
    std::function<std::unique_ptr<ITradersTab>(TFMain&)> Traders;
    std::function<std::unique_ptr<IDepositsTab>(TFMain&)> Deposits;
    std::function<std::unique_ptr<IMessageFrame>(TFMain&, const TMessageFrameArgs&)> Messages;
    std::function<std::unique_ptr<ISessionControl>(TFMain&)> SessionControl;
};

// The process's factories, read when a main window is created.
TMainTabFactories& MainTabFactories();

// The parts made by the factories, or the defaults.
std::unique_ptr<IDemandsTab> CreateDemandsTab(TFMain& main);
std::unique_ptr<IDealsTab> CreateDealsTab(TFMain& main);
std::unique_ptr<ITradersTab> CreateTradersTab(TFMain& main);
std::unique_ptr<IDepositsTab> CreateDepositsTab(TFMain& main);
std::unique_ptr<IMessageFrame> CreateMessageFrame(TFMain& main, const TMessageFrameArgs& args);
std::unique_ptr<ISessionControl> CreateSessionControl(TFMain& main);
