#pragma once

// A file opened for reading only when it is a regular file (a symbolic link to one is fine):
// a FIFO, a device or a folder would block, never end or make no sense as input. Raises
// (source "Quelvor", the path and the system's reason in the description): 53 missing
// file, 76 missing folder, 75 no access, not a regular file or changed since it was opened,
// 57 a failed read.

#include <QString>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace quelvor::system {

class InputFile
{
public:
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to size bytes into buffer; 0 at the end of the file.
    qsizetype read(char* buffer, qsizetype size);
    void close();
    // Whether the file holds byte at offset or later; reads ahead without moving the
    // position of read().
    bool containsFrom(qint64 offset, char byte) const;

    const QString& path() const { return m_path; }
    // The size when the file was opened.
#ifdef _WIN32
    qint64 sizeAtOpen() const
    {
        return m_atOpen.size;
    }
#else
    qint64 sizeAtOpen() const
    {
        return qint64(m_atOpen.st_size);
    }
#endif

    // Raises 75 when the file is no longer what was opened: another size or modification
    // time, removed, or its path now names another file. Its mode, access time and links
    // may change. What was read before may
    // then belong to another version than what is still to come.
    void checkUnchanged() const;

private:
    QString m_path;
#ifdef _WIN32
    // What identifies the file and its content on Windows.
    struct Identity
    {
        quint32 volume = 0;
        quint64 index = 0;
        qint64 size = 0;
        quint64 writeTime = 0;
    };
    void* m_handle = nullptr; // a HANDLE
    Identity m_atOpen;
#else
    int m_fd = -1;
    struct stat m_atOpen
    {
    };
#endif
};

} // namespace quelvor::system
