#pragma once

#include "core/Secret.h"

#include <QString>

namespace quelvor {

// The program-wide settings values, set once while the window loads.
struct Settings
{
    QString sInputDat;
    QString sMailUser;
    Secret sMailPasswort;
    bool bMailDialog = true; // the send dialog for every item

    // Where the values came from, for the texts of errors: the settings file that was read
    // (empty when there was none that could be read) and whether it names "InputDat".
    QString sSettingsFile;
    bool bInputDatSet = false;

    // The settings file looked for, as the reading line names it, and the folder its
    // relative paths start at; empty: the program's folder.
    QString settingsPath;
    QString settingsFolder;
};

} // namespace quelvor
