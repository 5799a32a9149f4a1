#pragma once

#include "core/Seams.h"
#include "platform/mapi/Controls.h"
#include "platform/ui/Desktop.h"

#include <QString>

namespace quelvor {

// What the window gets from the program's start-up: the desktop seams, the two mail
// controls, the program's folder, the argument text of the command line and whether a
// person can see the screen.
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
};

// The unattended mode: "/S" anywhere in the upper-cased argument text.
bool Unbeaufsichtigt(const QString& argumente);

} // namespace quelvor
