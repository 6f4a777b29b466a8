#pragma once

#include "terminal/common/UTabHost.h"

#include <functional>
#include <memory>

// The factories the main window creates its parts with; the start-up chain fills them with the
// features.
struct TMainTabFactories {
    std::function<std::unique_ptr<IDemandsTab>(IMainHost&)> Demands;
    std::function<std::unique_ptr<IDealsTab>(IMainHost&)> Deals;
    std::function<std::unique_ptr<ITradersTab>(IMainHost&)> Traders;
    std::function<std::unique_ptr<IDepositsTab>(IMainHost&)> Deposits;
    std::function<std::unique_ptr<IMessageFrame>(IMainHost&, const TMessageFrameArgs&)> Messages;
    std::function<std::unique_ptr<ISessionControl>(IMainHost&)> SessionControl;
};

// The process's factories, read when a main window is created.
TMainTabFactories& MainTabFactories();
// What an empty factory falls back on: empty in the program; tests that build the window without
// some of its parts give their own stand-ins here.
TMainTabFactories& MainTabFallbacks();

// The parts made by the factories, or by their fallbacks; a part with neither is a fault of the
// program (std::logic_error).
std::unique_ptr<IDemandsTab> CreateDemandsTab(IMainHost& host);
std::unique_ptr<IDealsTab> CreateDealsTab(IMainHost& host);
std::unique_ptr<ITradersTab> CreateTradersTab(IMainHost& host);
std::unique_ptr<IDepositsTab> CreateDepositsTab(IMainHost& host);
std::unique_ptr<IMessageFrame> CreateMessageFrame(IMainHost& host, const TMessageFrameArgs& args);
std::unique_ptr<ISessionControl> CreateSessionControl(IMainHost& host);
