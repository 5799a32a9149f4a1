#pragma once

#include "core/Secret.h"

#include <QString>

namespace quelvor {

// The program-wide settings values, set once while the window loads.
struct Einstellungen
{
    QString sInputDat;
    QString sMailUser;
    Secret sMailPasswort;
    qint16 bMailDialog = -1; // -1 true, 0 false
};

} // namespace quelvor
