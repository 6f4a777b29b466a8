#pragma once

#include <QString>

// Stands in for a named mutex held while the program runs: a lock file in the user's runtime
// folder, named after the mutex. It is made and held, never examined: a second program starts
// like the first.
class TNamedLock {
public:
    explicit TNamedLock(const QString& name);
    ~TNamedLock();
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    const QString& FileName() const { return FFileName; }
    bool IsHeld() const { return FFd >= 0; }

private:
    QString FFileName;
    int FFd = -1;
};
