#pragma once

#include <QPointer>
#include <QTimer>

#include <initializer_list>
#include <vector>

// Stops the given timers for the life of the object; afterwards those still alive start again,
// whatever happened in between (an exception, the window gone).
class TTimersPause {
public:
    explicit TTimersPause(std::initializer_list<QTimer*> timers)
    {
        for (QTimer* t : timers) {
            FTimers.emplace_back(t);
            if (t)
                t->stop();
        }
    }
    ~TTimersPause()
    {
        for (const QPointer<QTimer>& t : FTimers)
            if (t)
                t->start();
    }
    TTimersPause(const TTimersPause&) = delete;
    TTimersPause& operator=(const TTimersPause&) = delete;

private:
    std::vector<QPointer<QTimer>> FTimers;
};
