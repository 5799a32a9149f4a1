/*
 * Reads a disk file from front to back through a synchronous Win32 handle and can tell whether it
 * changed meanwhile. The constructor opens the file, refuses pipes and devices, and notes the
 * file's identity, size and write time in m_atOpen; checkUnchanged later holds the open handle and
 * the path against that note. containsFrom looks ahead without disturbing the position that read
 * goes on from. Failures are thrown as file errors with a German reason. Once closed, read and
 * containsFrom behave as at the end of the file, and checkUnchanged does nothing.
 */
#include "platform/system/InputFile.h"

#include "core/Error.h"
#include "platform/system/windows/WindowsReason.h"

#include <QDir>
#include <cstring>
#include <memory>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace quelvor::system {

namespace {

// The pointer belongs to path and is valid only while that string lives unchanged; a temporary
// lasts just to the end of the calling expression.
LPCWSTR native(const QString& path)
{
    return reinterpret_cast<LPCWSTR>(path.utf16());
}

bool isFolder(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(native(path));
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so without the first test a
    // missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// error comes in by value because isFolder makes a system call of its own, which may overwrite the
// thread's last error.
Error openError(const QString& path, const QString& nativePath, DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: {
        // A missing folder is another failure than a missing file in an existing folder.
        const qsizetype cut = nativePath.lastIndexOf(u'\\');
        // For C:\daten\a.txt cut is 8 and the folder asked about is C:\daten\. The backslash stays
        // on, since C: alone would mean the current folder of that drive. A bare file name (cut
        // -1) skips the test.
        if (cut > 0 && !isFolder(nativePath.left(cut + 1)))
            return fileError(err::PathNotFound, path, windowsReasonText(ERROR_PATH_NOT_FOUND));
        return fileError(err::FileNotFound, path, windowsReasonText(error));
    }
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return fileError(err::PathNotFound, path, windowsReasonText(error));
    case ERROR_ACCESS_DENIED:
        // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses a folder with "access denied";
        // this tells that case from missing rights.
        if (isFolder(nativePath))
            return fileError(err::PathFileAccess, path, u"Ist ein Verzeichnis"_s);
        return fileError(err::PathFileAccess, path, windowsReasonText(error));
    default:
        return fileError(err::PathFileAccess, path, windowsReasonText(error));
    }
}

QString kindOf(DWORD type)
{
    switch (type) {
    case FILE_TYPE_PIPE:
        return u"Ist eine Pipe, keine reguläre Datei"_s;
    case FILE_TYPE_CHAR:
        return u"Ist ein Gerät, keine reguläre Datei"_s;
    default:
        return u"Keine reguläre Datei"_s;
    }
}

// Volume and index together name the file whatever its path; size and write time show changes to
// its content. The outputs are written only on success.
bool identify(HANDLE handle, quint32& volume, quint64& index, qint64& size, quint64& writeTime)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    writeTime =
        (quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Shared for everything, so that the file may be renamed or removed while it is open (as on
// Linux) and the change is seen.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

InputFile::InputFile(const QString& path) : m_path(path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    const HANDLE handle = ::CreateFileW(native(nativePath), GENERIC_READ, ShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw openError(path, nativePath, ::GetLastError());
    m_handle = handle;
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        // A constructor that throws gets no destructor call, so the handle is closed by hand here
        // and below.
        close();
        throw fileError(err::PathFileAccess, path, kindOf(type));
    }
    if (!identify(handle, m_atOpen.volume, m_atOpen.index, m_atOpen.size, m_atOpen.writeTime)) {
        // Fetched before close(), whose CloseHandle may replace the last error.
        const DWORD error = ::GetLastError();
        close();
        throw fileError(err::PathFileAccess, path, windowsReasonText(error));
    }
}

InputFile::~InputFile()
{
    close();
}

void InputFile::close()
{
    // Null stands for closed, so a second close, or the destructor after one, does nothing.
    if (m_handle) {
        ::CloseHandle(static_cast<HANDLE>(m_handle));
        m_handle = nullptr;
    }
}

qsizetype InputFile::read(char* buffer, qsizetype size)
{
    if (!m_handle)
        return 0;
    DWORD n = 0;
    // ReadFile counts in 32 bits, so one call takes at most 1 GiB. Fewer bytes than asked for are
    // no sign of the end; only 0 is.
    const DWORD wanted = DWORD(qMin<qsizetype>(size, 1 << 30));
    if (!::ReadFile(static_cast<HANDLE>(m_handle), buffer, wanted, &n, nullptr))
        throw fileError(err::DeviceIo, m_path, windowsReasonText(::GetLastError()));
    return qsizetype(n);
}

bool InputFile::containsFrom(qint64 offset, char byte) const
{
    if (!m_handle)
        return false;
    const auto handle = static_cast<HANDLE>(m_handle);
    // A read at an offset moves the position of a synchronous handle: put it back.
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
        throw fileError(err::DeviceIo, m_path, windowsReasonText(::GetLastError()));
    // Its destructor puts the position back on every way out below, the throw included.
    struct Restore
    {
        HANDLE handle;
        LARGE_INTEGER position;
        ~Restore() { ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN); }
    } restore{handle, position};

    constexpr DWORD ChunkSize = 64 * 1024;
    const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(ChunkSize);
    for (;;) {
        OVERLAPPED at{};
        // The offset goes in as two halves: 5 GiB, 0x140000000, gives OffsetHigh 1 and Offset
        // 0x40000000.
        at.Offset = DWORD(quint64(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(quint64(offset) >> 32);
        DWORD n = 0;
        if (!::ReadFile(handle, chunk.get(), ChunkSize, &n, &at)) {
            const DWORD error = ::GetLastError();
            // With an OVERLAPPED offset, a read at or past the end fails with this code rather
            // than succeeding with 0 bytes.
            if (error == ERROR_HANDLE_EOF)
                return false;
            throw fileError(err::DeviceIo, m_path, windowsReasonText(error));
        }
        if (n == 0)
            return false;
        if (std::memchr(chunk.get(), byte, n))
            return true;
        offset += n;
    }
}

void InputFile::checkUnchanged() const
{
    if (!m_handle)
        return;
    Identity now;
    if (!identify(static_cast<HANDLE>(m_handle), now.volume, now.index, now.size, now.writeTime))
        throw fileError(err::PathFileAccess, m_path, windowsReasonText(::GetLastError()));
    QString change;
    // Opens whatever bears the name now. Asking for the attributes alone keeps another program's
    // share mode from refusing it.
    const HANDLE named =
        ::CreateFileW(native(QDir::toNativeSeparators(m_path)), FILE_READ_ATTRIBUTES, ShareAll,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Identity byName;
    const bool found = named != INVALID_HANDLE_VALUE &&
                       identify(named, byName.volume, byName.index, byName.size, byName.writeTime);
    if (named != INVALID_HANDLE_VALUE)
        ::CloseHandle(named);
    // A file removed while open stays usable through its handle; this flag tells removal from
    // renaming.
    FILE_STANDARD_INFO standard{};
    const bool deleted =
        ::GetFileInformationByHandleEx(static_cast<HANDLE>(m_handle), FileStandardInfo, &standard,
                                       sizeof standard) &&
        standard.DeletePending;
    // The first match names the change: the path is settled before the content, as size and time
    // say little once the name leads elsewhere.
    if (!found || deleted)
        change = deleted ? u"Datei während des Laufs gelöscht"_s
                         : u"Datei während des Laufs umbenannt oder verschoben"_s;
    else if (byName.volume != m_atOpen.volume || byName.index != m_atOpen.index)
        change = u"Datei während des Laufs durch eine andere ersetzt"_s;
    else if (now.size != m_atOpen.size)
        change = u"Datei während des Laufs geändert: jetzt "_s + QString::number(now.size) +
                 u" statt "_s + QString::number(m_atOpen.size) + u" Bytes"_s;
    else if (now.writeTime != m_atOpen.writeTime)
        change = u"Datei während des Laufs geändert"_s;
    if (!change.isEmpty())
        throw fileError(err::PathFileAccess, m_path, change);
}

} // namespace quelvor::system
