#pragma once

// Reading the settings file never fails and never shows a message: whatever is missing
// takes its default.

#include "core/Status.h"
#include "settings/Einstellungen.h"

namespace quelvor {

inline constexpr int VersionMajor = QUELVOR_VERSION_MAJOR;
inline constexpr int VersionMinor = QUELVOR_VERSION_MINOR;
inline constexpr int VersionRevision = QUELVOR_VERSION_REVISION;

// "Major.Minor.Revision".
QString Versionsnummer();

// The settings file's path: the program's folder, "/" and "QUELVOR.INI".
QString EinstellungsPfad(const QString& programmOrdner);

// Value of a key in section "Main", "?" when the file, the section or the key is missing;
// at most 249 characters.
QString IniLesen(const QString& schluessel, const QString& programmOrdner);

// Writes the start line and the reading line, then reads the settings file.
Einstellungen Initialisierung(Status& status, const QString& programmOrdner);

} // namespace quelvor
