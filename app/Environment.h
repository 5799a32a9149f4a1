#pragma once

#include "core/Seams.h"
#include "platform/mapi/Controls.h"
#include "platform/ui/Desktop.h"

#include <QString>
#include <chrono>
#include <functional>

namespace quelvor {

// What the window gets from the program's start-up: the desktop seams, the two mail
// controls, the program's folder, the argument text of the command line, whether a
// person can see the screen, how long an unattended start waits for its activation, and
// the signal that asked the program to stop (0 while none did; empty: nothing asks).
struct Environment
{
    Clock& clock;
    Sleeper& sleeper;
    ui::MessageBox& messageBox;
    ui::ProgramEnd& ende;
    ui::MousePointer& pointer;
    ui::LineSink* echo;
    mapi::SessionControl& MAPISess;
    mapi::MessageControl& MAPIMess;
    QString programFolder;
    QString arguments;
    bool display = true; // false on the offscreen platform
    std::chrono::milliseconds activationGrace{3000};
    std::function<int()> stopSignal{};
};

// The unattended mode: "/S" anywhere in the argument text upper-cased one character to one
// character (so "/ß" stays what it is).
bool isUnattended(const QString& arguments);

} // namespace quelvor
