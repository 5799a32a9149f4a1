#pragma once

// A Maildir folder (tmp/, new/, cur/) as mail programs on Linux read it: one message per
// file, LF line ends, written to tmp/ first, synced, renamed into new/ or cur/ and the folder
// synced, so a crash never leaves a half message where a reader looks.
//
// Failures raise 32002 with the description "<label> <folder>: <reason of the operating
// system>", the label naming the folder's role ("Postausgang", "Gesendet"); a failure of
// tmp/, new/ or cur/ names that folder ("<label> <folder>/new: ...").

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace quelvor::mailsystem::store {

class FolderFd;

class Maildir
{
public:
    Maildir(QString folder, QString label);
    ~Maildir();
    Maildir(const Maildir&) = delete;
    Maildir& operator=(const Maildir&) = delete;

    const QString& folder() const { return m_folder; }

    // Creates the folder with tmp/, new/ and cur/ (mode 0700) where missing and checks that
    // tmp/, new/ and cur/ are writable folders of their own, not links (the folder itself may
    // be one). A folder that has a tmp/ but not new/ and cur/ is no Maildir and is refused
    // before anything in it is touched. Removes what a killed writer of ours left in tmp/:
    // regular files named as uniqueMaildirName names them, untouched for 36 hours by now,
    // the Maildir rule; new/ and cur/ stay as they are.
    void open(const QDateTime& now);

    enum class Into
    {
        New,     // unread: what a mail program, or the queue, picks up
        CurSeen, // filed as read (info ":2,S"), as a sent folder keeps its messages
    };
    enum class Sync
    {
        Now,   // the folder synced before deliver returns
        Later, // by syncDelivered(), once for a batch; until then a crash may lose it
    };
    // Stores a message given with CR LF line ends (the wire form) with LF line ends, under a
    // unique name. Returns the name in its folder, info included. tmp/ and the target folder
    // are checked again to be folders of their own, not links. With Sync::Later the target
    // folder is synced by syncDelivered(), for a batch of deliveries at once.
    QString deliver(const QByteArray& message, const QDateTime& now, Into into = Into::New,
                    Sync sync = Sync::Now);
    // Syncs the folders that deliveries with Sync::Later left unsynced.
    void syncDelivered();

    // From now on a delivery with Sync::Later stays in tmp/, unsynced, until syncDelivered()
    // syncs the file system once for the batch, moves each file into its target folder and
    // syncs that; a file that cannot be moved is removed from tmp/, and the first failure is
    // raised. For the sent copies of a queue run: one sync per batch instead of one per file.
    void batchFileSyncs() { m_batchFiles = true; }

    // The failure of an operation on this folder, for errno.
    [[noreturn]] void fail(int error) const;

private:
    // "<label> <folder>[/<sub>]: <reason>"
    [[noreturn]] void fail(const char* sub, const QString& reason) const;

    // tmp/, new/ or cur/ kept open from one delivery to the next, as it was when opened.
    struct HeldFolder
    {
        std::shared_ptr<const FolderFd> fd;
        dev_t device = 0;
        ino_t inode = 0;
    };
    enum Sub
    {
        TmpSub,
        NewSub,
        CurSub,
        SubCount
    };
    // The sub folder's descriptor, opened anew when its path names another folder by now.
    std::shared_ptr<const FolderFd> held(Sub sub);
    HeldFolder m_held[SubCount];

    QString m_folder;
    QString m_label;
    bool m_unsyncedNew = false;
    bool m_unsyncedCur = false;
    bool m_batchFiles = false;
    // Written to tmp/, waiting for syncDelivered().
    struct Waiting
    {
        std::shared_ptr<const FolderFd> tmp;
        std::shared_ptr<const FolderFd> target;
        QByteArray name;
        QByteArray targetName;
        const char* sub;
    };
    std::vector<Waiting> m_waiting;
};

// time.pid_counter_random.host, as Maildir asks: never the same twice on this machine.
QByteArray uniqueMaildirName(const QDateTime& now);

// CR LF as LF: the local line end, of a Maildir file and of what sendmail reads.
QByteArray withLfLineEnds(const QByteArray& message);
// Every line end (CR LF, a lone LF, a lone CR) as CR LF: the form of the wire and of the
// composer.
QByteArray withCrLfLineEnds(const QByteArray& message);

} // namespace quelvor::mailsystem::store
