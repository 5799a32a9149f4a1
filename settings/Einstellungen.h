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

    // Where the values came from, for the texts of errors: the settings file that was read
    // (empty when there was none that could be read) and whether it names "InputDat".
    QString sEinstellungsDatei;
    bool bInputDatGesetzt = false;
};

} // namespace quelvor
