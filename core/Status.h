#pragma once

#include <QString>

namespace quelvor {

// The status list as the program's routines write to it: one time-stamped line per call.
// It has no failure of its own.
class Status
{
public:
    virtual ~Status() = default;
    virtual void StatusAusgabe(const QString& text) = 0;
};

} // namespace quelvor
