#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

// The text of a caught exception: our Exception's message, a standard exception's what() read as
// UTF-8, or a fixed text for anything else.
QString ExceptionMessage(std::exception_ptr error);

// Runs fn; an exception that leaves it is shown in the application's default error box and goes
// no further (it must never cross the event loop). Answers false when fn threw.
bool Guard(const std::function<void()>& fn);

// Wraps a handler for connect() and timers so that every call runs under Guard.
template <class F>
auto Guarded(F f)
{
    return [f = std::move(f)](auto&&... args) { Guard([&] { f(std::forward<decltype(args)>(args)...); }); };
}
