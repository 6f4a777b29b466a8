#pragma once

#include "terminal/common/UTabHost.h"

#include <QPointer>
#include <QWidget>

// The main window's modal state of one user action for the life of the object, so that a forced
// close waits for its end; the kind says which timers stop and what runs afterwards. Nothing is
// asked of a window that has gone in between.
class TModalActionScope {
public:
    TModalActionScope(IMainHost& host, IMainHost::TModalKind kind)
        : FHost(host), FWindow(host.HostWindow()), FKind(kind)
    {
        FHost.BeginModalAction(FKind);
    }
    ~TModalActionScope()
    {
        if (FWindow)
            FHost.EndModalAction(FKind);
    }
    TModalActionScope(const TModalActionScope&) = delete;
    TModalActionScope& operator=(const TModalActionScope&) = delete;

private:
    IMainHost& FHost;
    QPointer<QWidget> FWindow;
    IMainHost::TModalKind FKind;
};
