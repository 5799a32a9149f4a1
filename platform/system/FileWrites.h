#pragma once

// Writing files so that a crash or a second writer never leaves half of something: the
// steps the Maildir folders and the log are built from. Each returns false (or -1) with
// errno set.

#include <QByteArray>
#include <QByteArrayView>

namespace quelvor::system {

// All of the bytes, however many calls the kernel wants for them.
bool writeAll(int fd, QByteArrayView bytes);

// One write(2) of all of the bytes, tried again only when a signal came before anything was
// written. Returns how many bytes went out (fewer on a full disk or at a size limit), -1 when
// none did. A line appended by one call never interleaves with another writer's.
qsizetype writeOnce(int fd, QByteArrayView bytes);

// rename(2) that never replaces a file already there, where the file system allows saying
// so; plain rename(2) where it does not.
bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to);
// The same between two open folders, names relative to them.
bool moveWithoutReplacing(int fromFolder, const QByteArray& from, int toFolder,
                          const QByteArray& to);

// fsync of a folder, so a rename into it survives a crash.
bool syncFolder(const QByteArray& path);

// Opens path as a folder without following a link in its last part (links before it are
// followed): -1 with ENOTDIR for a link or for something else than a folder, as for a file.
int openRealFolder(int at, const QByteArray& path);

} // namespace quelvor::system
