#pragma once

// Writing files so that a crash or a second writer never leaves half of something: the
// steps the Maildir folders and the log are built from. Each returns false with errno set.

#include <QByteArray>
#include <QByteArrayView>

namespace quelvor::system {

// All of the bytes, however many calls the kernel wants for them.
bool writeAll(int fd, QByteArrayView bytes);

// rename(2) that never replaces a file already there, where the file system allows saying
// so; plain rename(2) where it does not.
bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to);

// fsync of a folder, so a rename into it survives a crash.
bool syncFolder(const QByteArray& path);

} // namespace quelvor::system
