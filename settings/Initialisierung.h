#pragma once

// Reading the settings file never fails and never shows a message: whatever is missing
// takes its default.

#include "core/Status.h"
#include "settings/Settings.h"

namespace quelvor {

inline constexpr int VersionMajor = QUELVOR_VERSION_MAJOR;
inline constexpr int VersionMinor = QUELVOR_VERSION_MINOR;
inline constexpr int VersionRevision = QUELVOR_VERSION_REVISION;

// "Major.Minor.Revision".
QString versionNumber();

// The user's own settings file, for a program whose folder is not the user's to write (one
// installed under /opt): $XDG_CONFIG_HOME/quelvor/QUELVOR.INI, or ~/.config/quelvor/ when
// XDG_CONFIG_HOME is unset, empty or relative (a relative one is no base, as XDG says).
// Empty when neither gives an absolute folder.
QString userSettingsPath(const QString& configHome, const QString& home);
// The same from the environment.
QString userSettingsPath();

// The settings file's path: the program's folder, "/" and "QUELVOR.INI" when there is such a
// file (in any case of its name); else the user's own settings file when that exists; else
// the one beside the program again, which then reads as missing.
QString settingsFilePath(const QString& programFolder);

// Where relative paths of the settings file at einstellungsPfad start: the program's folder
// for the file beside the program, the file's own folder for any other.
QString settingsFolder(const QString& einstellungsPfad, const QString& programFolder);

// Value of a key in section "Main", "?" when the file, the section or the key is missing;
// at most 249 characters.
QString IniLesen(const QString& key, const QString& programFolder);

// Writes the start line and the reading line, then reads the settings file.
Settings Initialisierung(Status& status, const QString& programFolder);

} // namespace quelvor
