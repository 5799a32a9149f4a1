#pragma once

// Job files for the tests of a file that changes while it is open.

#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <stdexcept>

namespace quelvor::test {

inline const QByteArray JobContent = "#AN#a@example.org\r\n#SE#\r\n#AN#b@example.org\r\n#SE#\r\n";

// The file as it was written an hour ago, so that any change gives it a new time even on a
// file system whose clock ticks coarsely.
inline QString writeOld(const TempDir& dir, const QString& name, const QByteArray& content)
{
    QString path = dir.write(name, content);
    QFile f(path);
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(hourAgo, QFileDevice::FileAccessTime) ||
        !f.setFileTime(hourAgo, QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot date back " + path.toStdString());
    return path;
}

} // namespace quelvor::test
