#pragma once

// The Windows profile-file rules, read-only. Nothing here raises: a file that cannot be
// read looks like an empty one, and anything missing yields the caller's default.

#include <QString>
#include <QStringList>

namespace quelvor::profile {

// GetPrivateProfileString semantics: the value of key in section, else defaultValue; cut to
// size-1 characters. Never fails: an unreadable or missing file reads as empty.
QString readProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          qsizetype size, const QString& path);

// The names of the keys in section, in the order of the file; empty when the file or the
// section is missing.
QStringList readKeyNames(const QString& section, const QString& path);

// The file of that exact name, or a case-insensitive match in the same folder; the path as given
// when neither exists.
QString findCaseInsensitive(const QString& path);

} // namespace quelvor::profile
