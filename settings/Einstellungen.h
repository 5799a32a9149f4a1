#pragma once

#include "platform/mapi/MailSystemSettings.h"

#include <QString>

namespace quelvor {

// The program-wide settings values, set once while the window loads.
struct Einstellungen
{
    QString sInputDat;
    QString sMailUser;
    QString sMailPasswort;
    qint16 bMailDialog = -1; // -1 true, 0 false
    mapi::MailSystemSettings mailsystem;
};

} // namespace quelvor
