#pragma once

#include "platform/mapi/MailSystem.h"
#include "platform/ui/Seams.h"

#include <QString>

namespace quelvor {

// What the window gets from its surroundings: the desktop seams, the program's folder,
// the argument text of the command line and whether a person can see the screen.
struct Umgebung
{
    ui::Clock& uhr;
    ui::Sleeper& schlaf;
    ui::MessageBox& meldung;
    ui::ProgramEnd& ende;
    ui::MousePointer& zeiger;
    ui::LineSink* echo = nullptr;
    mapi::MailSystem::TransportFactory transporte;
    QString programmOrdner;
    QString argumente;
    bool anzeige = true; // false on the offscreen platform: no dialogs
};

// The unattended mode: "/S" anywhere in the upper-cased argument text.
bool Unbeaufsichtigt(const QString& argumente);

} // namespace quelvor
