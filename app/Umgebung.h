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
struct Umgebung
{
    Clock& uhr;
    Sleeper& schlaf;
    ui::MessageBox& meldung;
    ui::ProgramEnd& ende;
    ui::MousePointer& zeiger;
    ui::LineSink* echo;
    mapi::SessionControl& MAPISess;
    mapi::MessageControl& MAPIMess;
    QString programmOrdner;
    QString argumente;
    bool anzeige = true; // false on the offscreen platform
    std::chrono::milliseconds aktivierungsFrist{3000};
    std::function<int()> stopSignal{};
};

// The unattended mode: "/S" anywhere in the argument text upper-cased one character to one
// character (so "/ß" stays what it is).
bool Unbeaufsichtigt(const QString& argumente);

} // namespace quelvor
