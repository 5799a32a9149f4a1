#pragma once

#include "core/Seams.h"
#include "core/Status.h"
#include "platform/mapi/Controls.h"
#include "platform/ui/Desktop.h"
#include "settings/Einstellungen.h"

namespace quelvor {

// What a run over the job file works with: the status list, the settings, the two mail
// controls of the window and the desktop seams.
struct Lauf
{
    Status& status;
    const Einstellungen& einstellungen;
    mapi::SessionControl& MAPISess;
    mapi::MessageControl& MAPIMess;
    Sleeper& schlaf;
    ui::MessageBox& meldung;
    ui::ProgramEnd& ende;
    QString programmOrdner; // relative job file paths start here
};

} // namespace quelvor
