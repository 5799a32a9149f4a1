#pragma once

// The Windows profile-file rules, read-only. Nothing here raises: a file that is missing,
// is no regular file (a FIFO, a device, a folder) or cannot be read looks like an empty one,
// and anything missing yields the caller's default. A file saved as UTF-16 with its byte
// order mark (little or big endian) reads like any other.

#include <QString>
#include <QStringList>

namespace quelvor::profile {

// The most of a file that is read, 1 MiB: far more than any settings file holds, while a
// huge file costs no more than this. A longer file is read up to its last line end within
// the limit.
inline constexpr qsizetype MaxProfileBytes = qsizetype(1) << 20;

// GetPrivateProfileString semantics: the value of key in section, else defaultValue; cut to
// size-1 characters. Never fails: an unreadable or missing file reads as empty.
QString readProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          qsizetype size, const QString& path);

// The names of the keys in section, in the order of the file; empty when the file or the
// section is missing.
QStringList readKeyNames(const QString& section, const QString& path);

// One section, the file read once: for a caller that wants many of its keys. Its values
// are wiped when it goes.
class ProfileSection
{
public:
    ProfileSection(const QString& section, const QString& path);
    ~ProfileSection();
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

    // As readProfileString gives it.
    QString value(const QString& key, const QString& defaultValue, qsizetype size) const;
    // As readKeyNames gives them.
    QStringList keyNames() const;

private:
    struct Entry
    {
        QString name;
        QString value;
    };
    QList<Entry> m_entries; // in the order of the file
};

// The file a read of path takes (a case-insensitive match included), or empty when there is
// none that can be read.
QString readableFile(const QString& path);

// The file of that exact name, or a case-insensitive match in the same folder; the path as given
// when neither exists.
QString findCaseInsensitive(const QString& path);

} // namespace quelvor::profile
