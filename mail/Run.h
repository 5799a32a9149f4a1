#pragma once

#include "core/Seams.h"
#include "core/Status.h"
#include "platform/mapi/Controls.h"
#include "platform/ui/Desktop.h"
#include "settings/Settings.h"

namespace quelvor {

// What a run over the job file works with: the status list, the settings, the two mail
// controls of the window and the desktop seams.
struct Run
{
    Status& status;
    const Settings& settings;
    mapi::SessionControl& MAPISess;
    mapi::MessageControl& MAPIMess;
    Sleeper& sleeper;
    ui::MessageBox& messageBox;
    ui::ProgramEnd& ende;
    QString programFolder; // relative job file paths start here
};

} // namespace quelvor
