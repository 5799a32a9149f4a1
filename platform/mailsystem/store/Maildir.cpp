#include "platform/mailsystem/store/Maildir.h"

#include "core/Error.h"
#include "platform/system/FileWrites.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

namespace {

constexpr mode_t FolderMode = 0700;
constexpr mode_t FileMode = 0600;
// What tmp/ holds longer than this, nobody is writing any more.
constexpr qint64 StaleSeconds = qint64(36) * 60 * 60;

constexpr const char* Tmp = "tmp";
constexpr const char* New = "new";
constexpr const char* Cur = "cur";

struct OsFailure
{
    enum class Kind
    {
        System,     // error holds errno
        Link,       // the sub folder is a symbolic link
        NotAMaildir // tmp/ without new/ and cur/: somebody else's folder
    };
    int error = 0;
    const char* sub = nullptr; // the sub folder it concerns, if any
    Kind kind = Kind::System;
};

[[noreturn]] void raise(const char* sub = nullptr)
{
    throw OsFailure{errno, sub};
}

} // namespace

// An open folder, closed with its scope.
class FolderFd
{
public:
    explicit FolderFd(int fd) : m_fd(fd) {}
    ~FolderFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

namespace {

// The Maildir folder itself may be a link: the user named it, so it is the user's choice.
FolderFd openBase(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        raise();
    return FolderFd(fd);
}

// tmp/, new/ and cur/ must be folders of their own: a link would put messages, or the
// removal of stale files, wherever it points.
FolderFd openSub(int base, const char* sub)
{
    const int fd = system::openRealFolder(base, sub);
    if (fd >= 0)
        return FolderFd(fd);
    OsFailure failure{errno, sub};
    struct stat st;
    if ((failure.error == ENOTDIR || failure.error == ELOOP) &&
        ::fstatat(base, sub, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        failure.kind = OsFailure::Kind::Link;
    throw failure;
}

// Whether the entry exists, as itself (a link counts as there).
bool present(int base, const char* sub)
{
    struct stat st;
    if (::fstatat(base, sub, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        raise(sub);
    return false;
}

void requireFolder(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        raise();
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        raise();
    }
}

// mkdir -p with our mode for every folder it creates.
void makeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), FolderMode) == 0)
        return;
    if (errno == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0)
            raise();
        makeFolder(path.left(slash));
        if (::mkdir(path.constData(), FolderMode) == 0)
            return;
    }
    if (errno != EEXIST)
        raise();
    requireFolder(path);
}

bool allOf(QByteArrayView text, bool (*accept)(char))
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), accept);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool isHostChar(char c)
{
    return c != ':';
}

// The form of uniqueMaildirName: time.pid_counter_random.host. Whatever else lies in tmp/
// is not ours to remove.
bool isOurName(QByteArrayView name)
{
    const qsizetype dot = name.indexOf('.');
    if (dot < 0 || !allOf(name.first(dot), isDigit))
        return false;
    name = name.sliced(dot + 1);
    const qsizetype hostDot = name.indexOf('.');
    if (hostDot < 0 || !allOf(name.sliced(hostDot + 1), isHostChar))
        return false;
    const QByteArrayView rest = name.first(hostDot);
    const qsizetype first = rest.indexOf('_');
    const qsizetype second = first < 0 ? -1 : rest.indexOf('_', first + 1);
    return second > 0 && allOf(rest.first(first), isDigit) &&
           allOf(rest.sliced(first + 1, second - first - 1), isDigit) &&
           allOf(rest.sliced(second + 1), isHexDigit);
}

// Best effort: a file that cannot be removed now is tried again at the next sign-on. Only
// regular files in tmp/ itself, named as this program names them, are removed.
void removeStale(int tmpFolder, qint64 nowSeconds)
{
    const int fd = ::dup(tmpFolder);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOurName(QByteArrayView(entry->d_name)))
            continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A file still being written has a fresh modification time; a reader, a fresh access.
        const qint64 touched = std::max<qint64>(st.st_mtim.tv_sec, st.st_atim.tv_sec);
        if (nowSeconds - touched > StaleSeconds)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

QByteArray uniqueMaildirName(const QDateTime& now)
{
    static std::atomic<quint32> counter{0};
    // The host part is built once per run; the pid is read each time, a fork changes it.
    static const QByteArray host = [] {
        QByteArray name = QSysInfo::machineHostName().toUtf8();
        if (name.isEmpty())
            name = "localhost";
        // "/" and ":" of the host name escaped as Maildir asks.
        name.replace('/', "\\057").replace(':', "\\072");
        return '.' + name;
    }();
    // The counter already makes the name unique; the random part only guards against a
    // second process that reuses this pid within the same second, which the seeded
    // generator does as well as the system's, without a system call per message.
    return QByteArray::number(now.toSecsSinceEpoch()) + '.' +
           QByteArray::number(qint64(::getpid())) + '_' + QByteArray::number(++counter) + '_' +
           QByteArray::number(QRandomGenerator::global()->generate(), 16) + host;
}

QByteArray withLfLineEnds(const QByteArray& message)
{
    // One pass that copies the runs between line ends, rather than a replace in place.
    QByteArray local(message.size(), Qt::Uninitialized);
    char* out = local.data();
    const char* from = message.constData();
    const char* const end = from + message.size();
    while (from < end) {
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(end - from)));
        const char* const runEnd = cr ? cr : end;
        out = std::copy(from, runEnd, out);
        if (!cr)
            break;
        if (cr + 1 < end && cr[1] == '\n') {
            *out++ = '\n';
            from = cr + 2;
        } else {
            *out++ = '\r';
            from = cr + 1;
        }
    }
    local.truncate(out - local.constData());
    return local;
}

QByteArray withCrLfLineEnds(const QByteArray& message)
{
    QByteArray wire;
    wire.reserve(message.size() + message.size() / 32 + 2);
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = message[i];
        if (c == '\r') {
            if (i + 1 < n && message[i + 1] == '\n')
                ++i;
            wire.append("\r\n", 2);
        } else if (c == '\n') {
            wire.append("\r\n", 2);
        } else {
            wire.append(c);
        }
    }
    return wire;
}

Maildir::Maildir(QString folder, QString label)
    : m_folder(std::move(folder)), m_label(std::move(label))
{
}

Maildir::~Maildir()
{
    // Never synced, so never filed: nothing of them is left behind.
    for (const Waiting& w : m_waiting)
        ::unlinkat(w.tmp->get(), w.name.constData(), 0);
}

std::shared_ptr<const FolderFd> Maildir::held(Sub sub)
{
    static constexpr const char* Names[SubCount] = {Tmp, New, Cur};
    HeldFolder& h = m_held[sub];
    const QByteArray path = QFile::encodeName(m_folder) + '/' + Names[sub];
    struct stat st;
    // The sub folder itself, not what a link there points to: one look at the path tells
    // whether it is still the folder held, so that it need not be opened again.
    if (h.fd && ::fstatat(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && st.st_dev == h.device && st.st_ino == h.inode)
        return h.fd;
    const FolderFd folder = openBase(QFile::encodeName(m_folder));
    auto opened = std::make_shared<const FolderFd>(openSub(folder.get(), Names[sub]).release());
    if (::fstat(opened->get(), &st) != 0)
        raise(Names[sub]);
    // A delivery the worker still finishes keeps the folder it was given open.
    h = HeldFolder{std::move(opened), st.st_dev, st.st_ino};
    return h.fd;
}

void Maildir::fail(int error) const
{
    throw mailError(err::MapiFailure,
                    m_label + u' ' + m_folder + u": "_s + system::reasonText(error));
}

namespace {

QString reasonOf(const OsFailure& failure)
{
    switch (failure.kind) {
    case OsFailure::Kind::Link:
        return u"ist eine symbolische Verknüpfung, kein Ordner"_s;
    case OsFailure::Kind::NotAMaildir:
        return u"hat einen Ordner tmp, aber nicht new und cur, ist also kein Maildir; "
               u"einen eigenen Ordner angeben"_s;
    case OsFailure::Kind::System:
        break;
    }
    return system::reasonText(failure.error);
}

} // namespace

void Maildir::fail(const char* sub, const QString& reason) const
{
    QString where = m_folder;
    if (sub)
        where += u'/' + QString::fromLatin1(sub);
    throw mailError(err::MapiFailure, m_label + u' ' + where + u": "_s + reason);
}

void Maildir::open(const QDateTime& now)
{
    if (m_folder.isEmpty())
        throw mailError(err::MapiFailure, m_label + u": kein Ordner angegeben"_s);
    const QByteArray base = QFile::encodeName(m_folder);
    try {
        makeFolder(base);
        const FolderFd folder = openBase(base);
        // Seen before anything is created: a folder with a tmp/ of its own that is no
        // Maildir belongs to somebody else, and its tmp/ is not ours to clean.
        if (present(folder.get(), Tmp) &&
            !(present(folder.get(), New) && present(folder.get(), Cur)))
            throw OsFailure{0, nullptr, OsFailure::Kind::NotAMaildir};
        // tmp/ last: a run starting beside this one never sees a tmp/ without new/ and cur/.
        for (const char* sub : {New, Cur, Tmp}) {
            if (::mkdirat(folder.get(), sub, FolderMode) != 0 && errno != EEXIST)
                raise(sub);
        }
        for (const char* sub : {New, Cur}) {
            const FolderFd checked = openSub(folder.get(), sub);
            if (::faccessat(checked.get(), ".", W_OK | X_OK, 0) != 0)
                raise(sub);
        }
        const FolderFd tmp = openSub(folder.get(), Tmp);
        if (::faccessat(tmp.get(), ".", W_OK | X_OK, 0) != 0)
            raise(Tmp);
        removeStale(tmp.get(), now.toSecsSinceEpoch());
    } catch (const OsFailure& f) {
        fail(f.sub, reasonOf(f));
    }
}

QString Maildir::deliver(const QByteArray& message, const QDateTime& now, Into into, Sync sync)
{
    const QByteArray name = uniqueMaildirName(now);
    const QByteArray targetName = into == Into::New ? name : name + ":2,S";
    try {
        // Checked at every delivery, not once: only a real folder takes a message.
        // Shared with the worker, which may finish the delivery after this returns.
        const std::shared_ptr<const FolderFd> tmp = held(TmpSub);
        const char* sub = into == Into::New ? New : Cur;
        const std::shared_ptr<const FolderFd> target = held(into == Into::New ? NewSub : CurSub);
        bool inTmp = false;
        bool inTarget = false;
        int fd = -1;
        try {
            fd = ::openat(tmp->get(), name.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode);
            if (fd < 0)
                raise(Tmp);
            inTmp = true;
            if (!system::writeAll(fd, withLfLineEnds(message)))
                raise(Tmp);
            if (sync == Sync::Later && m_batchFiles) {
                // Synced with the rest of the batch by syncDelivered(), then moved.
                const int closing = fd;
                fd = -1;
                if (::close(closing) != 0)
                    raise(Tmp);
                m_waiting.push_back(Waiting{tmp, target, name, targetName, sub});
                (into == Into::New ? m_unsyncedNew : m_unsyncedCur) = true;
                return QFile::decodeName(targetName);
            }
            if (::fsync(fd) != 0)
                raise(Tmp);
            const int closing = fd;
            fd = -1;
            if (::close(closing) != 0)
                raise(Tmp);
            if (!system::moveWithoutReplacing(tmp->get(), name, target->get(), targetName))
                raise(sub);
            inTmp = false;
            inTarget = true;
            if (sync == Sync::Later)
                (into == Into::New ? m_unsyncedNew : m_unsyncedCur) = true;
            else if (::fsync(target->get()) != 0)
                raise(sub);
        } catch (const OsFailure&) {
            if (fd >= 0)
                ::close(fd);
            if (inTmp)
                ::unlinkat(tmp->get(), name.constData(), 0);
            // Not durable means not stored: take it back rather than let it count twice.
            if (inTarget)
                ::unlinkat(target->get(), targetName.constData(), 0);
            throw;
        }
    } catch (const OsFailure& f) {
        fail(f.sub, reasonOf(f));
    }
    return QFile::decodeName(targetName);
}

void Maildir::syncDelivered()
{
    // One sync of the file system for the whole batch instead of one per file; only then do
    // the files leave tmp/, so that the target folder never holds a message cut by a crash.
    std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    OsFailure unfinished{0, nullptr};
    if (!waiting.empty() && ::syncfs(waiting.front().tmp->get()) != 0)
        unfinished = OsFailure{errno, Tmp};
    for (const Waiting& w : waiting) {
        if (unfinished.error == 0 &&
            system::moveWithoutReplacing(w.tmp->get(), w.name, w.target->get(), w.targetName))
            continue;
        if (unfinished.error == 0)
            unfinished = OsFailure{errno, w.sub};
        ::unlinkat(w.tmp->get(), w.name.constData(), 0);
    }
    const QByteArray base = QFile::encodeName(m_folder);
    for (auto [unsynced, sub] : {std::pair{&m_unsyncedNew, "/new"}, {&m_unsyncedCur, "/cur"}}) {
        if (!*unsynced)
            continue;
        if (!system::syncFolder(base + sub))
            fail(errno);
        *unsynced = false;
    }
    if (unfinished.error != 0)
        fail(unfinished.sub, system::reasonText(unfinished.error));
}

} // namespace quelvor::mailsystem::store
