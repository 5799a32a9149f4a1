/*
 * Follows a path to the real file, then checks that file, the folder holding it and, when the path
 * itself is a link, the folder the link stands in. The first problem found ends the search and is
 * returned as German text. Each call looks at the file system afresh; no result is kept.
 */
#include "platform/system/FileTrust.h"

#include "platform/system/SystemReason.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::system {

namespace {

// What is wrong with one file or folder; empty when only the user or root can change it.
QString problemOf(const QString& path, bool folder)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return (folder ? u"der Ordner "_s : u"die Datei "_s) + path + u" ist nicht zu prüfen ("_s +
               reasonText(errno) + u')';
    const QString what = (folder ? u"der Ordner "_s : u"die Datei "_s) + path;
    const uid_t user = ::geteuid();
    if (st.st_uid != user && st.st_uid != 0)
        return what + u" gehört einem anderen Benutzer (UID "_s + QString::number(st.st_uid) +
               u"); abhelfen: chown "_s + QString::number(user) + u' ' + path;
    // Mode 0664 carries the group's write bit and is reported; 0644 passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return what + u" ist für andere beschreibbar; abhelfen: chmod go-w "_s + path;
    return {};
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

QString othersMayChange(const QString& path)
{
    if (path.isEmpty())
        return {};
    char resolved[PATH_MAX];
    // ENOENT also covers a link whose target is gone: no file, so no problem. Other failures are
    // reported, since the check could not be made.
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return errno == ENOENT ? QString()
                               : u"die Datei "_s + path + u" ist nicht zu prüfen ("_s +
                                     reasonText(errno) + u')';
    const QString file = QFile::decodeName(resolved);
    if (QString why = problemOf(file, false); !why.isEmpty())
        return why;
    if (QString why = problemOf(folderOf(file), true); !why.isEmpty())
        return why;
    // A link may be swapped for another where it stands.
    if (QFileInfo(path).isSymLink())
        return problemOf(folderOf(QFileInfo(path).absoluteFilePath()), true);
    return {};
}

} // namespace quelvor::system
