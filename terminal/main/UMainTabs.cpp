/*
 * Builds the main window's parts from two process-wide sets of factories, a primary one and a
 * fallback. Each Create function hands the matching pair of entries and the host on, and its
 * caller owns the part returned. Both sets are read at every call, so they have to be filled
 * before a part is asked for.
 */
#include "terminal/main/UMainTabs.h"

#include <stdexcept>
#include <string>

namespace {

// Start-up installs every part; a test gives the ones it does not build as fallbacks.
template <class T, class F>
std::unique_ptr<T> Made(const F& factory, const F& fallback, IMainHost& host, const char* name)
{
    // An empty factory is skipped, and one that returns null counts as giving no part, so either
    // case moves on to the fallback. The throw is reached only after both.
    for (const F* f : {&factory, &fallback})
        if (*f)
            if (std::unique_ptr<T> part = (*f)(host))
                return part;
    throw std::logic_error(std::string("The main window has no ") + name);
}

} // namespace

TMainTabFactories& MainTabFactories()
{
    static TMainTabFactories factories;
    return factories;
}

TMainTabFactories& MainTabFallbacks()
{
    static TMainTabFactories fallbacks;
    return fallbacks;
}

std::unique_ptr<IDemandsTab> CreateDemandsTab(IMainHost& host)
{
    return Made<IDemandsTab>(MainTabFactories().Demands, MainTabFallbacks().Demands, host, "demands tab");
}

std::unique_ptr<IDealsTab> CreateDealsTab(IMainHost& host)
{
    return Made<IDealsTab>(MainTabFactories().Deals, MainTabFallbacks().Deals, host, "deals tab");
}

std::unique_ptr<ITradersTab> CreateTradersTab(IMainHost& host)
{
    return Made<ITradersTab>(MainTabFactories().Traders, MainTabFallbacks().Traders, host, "traders tab");
}

std::unique_ptr<IDepositsTab> CreateDepositsTab(IMainHost& host)
{
    return Made<IDepositsTab>(MainTabFactories().Deposits, MainTabFallbacks().Deposits, host, "deposit tab");
}

std::unique_ptr<IMessageFrame> CreateMessageFrame(IMainHost& host, const TMessageFrameArgs& args)
{
    // Written out because this factory takes a second argument, which Made does not pass; order
    // and null handling are the same.
    for (const auto* f : {&MainTabFactories().Messages, &MainTabFallbacks().Messages})
        if (*f)
            if (std::unique_ptr<IMessageFrame> frame = (*f)(host, args))
                return frame;
    throw std::logic_error("The main window has no chat frame");
}

std::unique_ptr<ISessionControl> CreateSessionControl(IMainHost& host)
{
    return Made<ISessionControl>(MainTabFactories().SessionControl, MainTabFallbacks().SessionControl, host,
                                 "session control");
}
