// The Maildir writer shared by the outbox, the queue and the sent folder: line ends as mail
// programs on Linux read them, the seen flag in cur/, and what a killed writer left in tmp/.
#include "core/Error.h"
#include "platform/mailsystem/store/Maildir.h"
#include "platform/system/SystemReason.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::store::Maildir;
using quelvor::mailsystem::store::withCrLfLineEnds;
using quelvor::mailsystem::store::withLfLineEnds;
using quelvor::test::readAll;
using quelvor::test::TempDir;
using quelvor::test::treeSnapshot;

namespace {

// Hidden and System are both set so that dot files, FIFOs and dangling links show up as leftovers
// too. The result is sorted by name, so an expected list has to be sorted before it is compared.
// QDir gives an empty list for a folder that does not exist, so an empty result alone does not
// prove that the folder is there.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// One input with the wire form expected of it. The file form is not stored: the tests derive it,
// from the wire form in the round trip and from the given bytes in the direct conversion.
struct LineEndCase
{
    const char* name;
    QByteArray given;
    QByteArray wire;
};
QUELVOR_ROW_PRINTER(LineEndCase)

class LineEnds : public testing::TestWithParam<LineEndCase>
{
};

TEST_P(LineEnds, EveryBreakGoesOnTheWireAsCrLf)
{
    EXPECT_EQ(withCrLfLineEnds(GetParam().given), GetParam().wire);
}

TEST_P(LineEnds, TheWireFormComesBackFromTheFileUnchanged)
{
    // What the composer writes (CR LF only) survives the LF file of the Maildir byte for byte.
    const QByteArray& wire = GetParam().wire;
    // Starts from the wire form, not from the given bytes: a lone CR or LF in the input has become
    // CR LF by then and could not be restored. "a\r\nb\r\n" goes to "a\nb\n" and back.
    const QByteArray file = withLfLineEnds(wire);
    // In these wire forms each CR stands before an LF, so none may be left once the pairs are
    // reduced.
    EXPECT_FALSE(file.contains('\r'));
    EXPECT_EQ(withCrLfLineEnds(file), wire);
}

TEST_P(LineEnds, OnlyACrLfBecomesLfInTheFile)
{
    // A CR that ends no line, or one before another CR, stays as it was.
    QByteArray expected = GetParam().given;
    // QByteArray::replace makes one pass and does not look at its own output again. "a\r\r\nb"
    // therefore becomes "a\r\nb": the first CR stays and now stands before the LF. A conversion
    // repeated until no CR LF is left would give "a\nb" and fail here.
    expected.replace("\r\n", "\n");
    EXPECT_EQ(withLfLineEnds(GetParam().given), expected);
}

// The mixed rows pin down how breaks are counted. In "a\r\r\nb" the first CR is a break of its own
// and the CR LF after it a second one; "\n\r" is likewise two breaks, not one swapped pair. Text
// without a break gets none added at its end, and empty input stays empty.
INSTANTIATE_TEST_SUITE_P(Maildir, LineEnds,
                         testing::Values(LineEndCase{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
                                         LineEndCase{"LoneLf", "a\nb\n", "a\r\nb\r\n"},
                                         LineEndCase{"LoneCr", "a\rb\r", "a\r\nb\r\n"},
                                         LineEndCase{"CrBeforeCrLf", "a\r\r\nb", "a\r\n\r\nb"},
                                         LineEndCase{"LfCr", "a\n\rb", "a\r\n\r\nb"},
                                         LineEndCase{"NoLineEndAtAll", "abc", "abc"},
                                         LineEndCase{"EmptyLinesOnly", "\r\n\r\n", "\r\n\r\n"},
                                         LineEndCase{"Empty", "", ""}),
                         quelvor::test::RowName());

// The folder is a path below the temporary directory, so dir has to be declared before it. One
// value of now serves the whole test: file ages are set against the same instant that is handed to
// open().
class MaildirFolder : public testing::Test
{
protected:
    TempDir dir;
    QString folder = dir.file(u"Ablage"_s);
    QDateTime now = QDateTime::currentDateTime();
};

TEST_F(MaildirFolder, DeliveryIntoCurIsFiledAsSeen)
{
    Maildir maildir(folder, u"Gesendet"_s);
    maildir.open(now);
    // The name returned is the final one, with the flags, so a caller can find the file in cur/ by
    // it.
    const QString name = maildir.deliver("Subject: x\r\n\r\nText\r\n", now, Maildir::Into::CurSeen);
    // In a Maildir name ":2," opens the flag list and S means seen, so mail programs do not show
    // the copy as unread.
    EXPECT_TRUE(name.endsWith(u":2,S"_s)) << qPrintable(name);
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList{name});
    EXPECT_EQ(entries(folder + u"/new"_s), QStringList());
    // The message is written in tmp/ first and then moved; an entry left here would mean that it
    // was copied or the move was not completed.
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    EXPECT_EQ(readAll(folder + u"/cur/"_s + name), QByteArray("Subject: x\n\nText\n"));
}

TEST_F(MaildirFolder, FailureNamesTheFoldersRole)
{
    // A regular file as the parent makes it impossible to create the folder, whatever rights the
    // test runs with.
    const QString file = dir.write(u"datei"_s, "x");
    const quelvor::Error e =
        quelvor::test::errorOf([&] { Maildir(file + u"/Gesendet"_s, u"Gesendet"_s).open(now); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    // The label given to the constructor comes first, then the full path, then the reason, so the
    // user can tell which of several mail folders failed.
    EXPECT_TRUE(e.description().contains(u"Gesendet "_s + file + u"/Gesendet: "_s))
        << qPrintable(e.description());
}

// Sets access and modification time to hours before now.
void age(const QString& path, const QDateTime& now, double accessHours, double modifyHours)
{
    // Turns an age into a point in time with whole seconds: 35 hours are 126000 seconds before
    // now. Fractions of an hour are allowed, and the nanoseconds stay zero.
    const auto at = [&](double hours) {
        timespec t{};
        t.tv_sec = time_t(now.toSecsSinceEpoch() - qint64(hours * 3600));
        return t;
    };
    // utimensat() takes the access time first and the modification time second; the test of
    // recently read and recently written files depends on this order.
    const timespec times[2] = {at(accessHours), at(modifyHours)};
    // AT_SYMLINK_NOFOLLOW gives the new times to a link itself and leaves its target alone. A
    // failed ASSERT in this helper ends the helper and marks the test as failed, but the test body
    // runs on.
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A name of the form the Maildir writer gives its own files, which the cleanup has to recognise.
// Repeated calls with the same time must give different names, since the cleanup test makes
// several from one instant.
QString ourName(const QDateTime& when)
{
    return QString::fromLatin1(quelvor::mailsystem::store::uniqueMaildirName(when));
}

// The target comes first, as in symlink(). It need not exist, which the dangling link case makes
// use of.
void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

// A file goes when three things hold together: it is a regular file, its name has our form, and
// both its times are more than 36 hours back. The entries below each break one of these
// conditions, apart from the one that has to go.
TEST_F(MaildirFolder, OpenRemovesOnlyOurFilesThatLayInTmpForMoreThan36Hours)
{
    Maildir maildir(folder, u"Postausgang"_s);
    // The first open() creates tmp/, new/ and cur/; the cleanup under test is that of the second
    // open() further down.
    maildir.open(now);
    const QString tmp = folder + u"/tmp/"_s;
    // All names made from this carry a time 40 hours back. The entries that stay although their
    // name is that old show that the times of the file decide, not the time in its name.
    const QDateTime then = now.addSecs(-40 * 3600);
    const QString killed = ourName(then);
    // The one file that must disappear: our name, a regular file, and 37 hours since both its last
    // access and its last change.
    age(dir.write(u"Ablage/tmp/"_s + killed, "half a message"), now, 37, 37);
    const QString young = ourName(then);
    // One hour below the limit, under a name that is past it.
    age(dir.write(u"Ablage/tmp/"_s + young, "still young"), now, 35, 35);
    // Read a moment ago, or written a moment ago: somebody still works on it.
    const QString read = ourName(then);
    // Accessed 1 hour ago, changed 40 hours ago: one recent time is enough to keep the file. The
    // next one is the reverse, so a cleanup that looked at one of the two times alone would fail
    // on one of them.
    age(dir.write(u"Ablage/tmp/"_s + read, "x"), now, 1, 40);
    const QString written = ourName(then);
    age(dir.write(u"Ablage/tmp/"_s + written, "x"), now, 40, 1);
    // Old, but what other programs leave in a Maildir's tmp/, or no file at all.
    const QStringList foreign = {u"killed"_s, u"1766000000.M20P7.host"_s, u"1766000000.123.host"_s,
                                 u"1766000000.1_2_zz.host"_s, u"1766000000.1_2_ab.host:2,S"_s};
    // At 100 hours only the name can keep these. Each misses our form in a different place: no
    // number groups joined by "_", a lone number in the middle, a random part that is not
    // hexadecimal, and a name of our kind with flags appended.
    for (const QString& name : foreign)
        age(dir.write(u"Ablage/tmp/"_s + name, "x"), now, 100, 100);
    // Name and age fit, but it is a folder, so the cleanup has to look at the type as well. It is
    // aged after it was created, because creating it sets fresh times.
    const QString folderNamedLikeOurs = ourName(then);
    ASSERT_TRUE(QDir().mkpath(tmp + folderNamedLikeOurs));
    age(tmp + folderNamedLikeOurs, now, 50, 50);
    // A link named like ours, to an old file of the user's: neither goes.
    const QString usersFile = dir.write(u"eigen/brief.txt"_s, "des Nutzers");
    // The target is past the limit too, so a cleanup that followed the link would find an old
    // regular file and take it for one of ours.
    age(usersFile, now, 100, 100);
    const QString linkNamedLikeOurs = ourName(then);
    link(usersFile, tmp + linkNamedLikeOurs);
    // Ages the link itself. Were it left young, it would survive because of its age and the test
    // would say nothing about links.
    age(tmp + linkNamedLikeOurs, now, 50, 50);
    // new/ and cur/ are the reader's, however old.
    age(dir.write(u"Ablage/new/old"_s, "x"), now, 100, 100);
    age(dir.write(u"Ablage/cur/old:2,S"_s, "x"), now, 100, 100);

    // A second object on the same folder, as after a restart of the program: open() accepts the
    // existing Maildir and cleans its tmp/.
    Maildir(folder, u"Postausgang"_s).open(now);

    // What should be left is listed in full, so a file removed by mistake fails the comparison
    // just as the killed one does if it stays.
    QStringList kept = foreign;
    kept << young << read << written << folderNamedLikeOurs << linkNamedLikeOurs;
    kept.sort();
    EXPECT_EQ(entries(tmp), kept);
    // The contents are read as well, since a file emptied through the link would still be there.
    EXPECT_EQ(readAll(usersFile), QByteArray("des Nutzers"));
    EXPECT_EQ(entries(folder + u"/new"_s), QStringList{u"old"_s});
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList{u"old:2,S"_s});
}

// What lies somewhere else than a Maildir of its own, and must stay as it is.
struct HostileLayoutCase
{
    const char* name;
    // The role handed to the Maildir constructor, and the first word of the refusal.
    const char* label;
    // Lays out the folder (and the user's folder "eigen" of old files) under root.
    void (*layOut)(const TempDir& root, const QString& folder);
    // What the refusal names after "<label> <folder>", and its reason.
    const char* where;
    // The expected text after the colon, in UTF-8 because of its umlauts.
    const char* reason;
};
QUELVOR_ROW_PRINTER(HostileLayoutCase)

const char* const LinkReason = "ist eine symbolische Verknüpfung, kein Ordner";

// The description of a folder's failure: "<what>: <reason>" after the heading of 32002.
QString failure(const QString& what, const char* reason)
{
    // Built with mailError() like the real failure, so the tests compare whole descriptions
    // without repeating the heading in each of them.
    return quelvor::mailError(quelvor::err::MapiFailure, what + u": "_s + QString::fromUtf8(reason))
        .description();
}

// Lays out a Maildir without the class under test. A shorter list leaves a gap, which a row then
// fills with a link or a file, or leaves open. mkpath() creates the folder itself along the way.
void makeMaildir(const QString& folder,
                 std::initializer_list<const char*> subs = {"tmp", "new", "cur"})
{
    for (const char* sub : subs)
        ASSERT_TRUE(QDir().mkpath(folder + u'/' + QLatin1StringView(sub)));
}

// The folder is only a path at first; what lies there is up to the row's layOut function.
class HostileLayout : public testing::TestWithParam<HostileLayoutCase>
{
protected:
    TempDir root;
    QString folder = root.file(u"Post"_s);
    QDateTime now = QDateTime::currentDateTime();
};

// Files of the user's, old and named as we name ours: the cleanup would remove them.
void usersOldFiles(const TempDir& root, const QString& sub, const QDateTime& now)
{
    // Three files that meet all conditions of the cleanup. If open() followed a link or cleaned
    // before it checked the layout, they would be gone from the second snapshot.
    for (int i = 0; i < 3; ++i) {
        const QString path = root.write(sub + u'/' + ourName(now.addSecs(-100 * 3600)),
                                        "des Nutzers " + QByteArray::number(i));
        age(path, now, 100, 100);
    }
    // A name that is plainly not ours, to notice a cleanup that goes by age alone.
    age(root.write(sub + u"/notiz.txt"_s, "des Nutzers"), now, 100, 100);
}

TEST_P(HostileLayout, IsRefusedAtOpenAndNothingIsTouched)
{
    GetParam().layOut(root, folder);
    // Taken after the layout and before open(), so any difference later on comes from open()
    // itself, including subfolders it created before refusing.
    const QStringList before = treeSnapshot(root.path());
    Maildir maildir(folder, QString::fromLatin1(GetParam().label));
    const quelvor::Error e = quelvor::test::errorOf([&] { maildir.open(now); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    // For the first row this gives "Postausgang", the folder with "/tmp" after it, and the reason
    // for a link. Where the row's place is empty, the refusal names the folder as a whole.
    EXPECT_EQ(e.description(), failure(QString::fromLatin1(GetParam().label) + u' ' + folder +
                                           QString::fromUtf8(GetParam().where),
                                       GetParam().reason));
    EXPECT_EQ(treeSnapshot(root.path()), before);
}

// The layouts are lambdas kept as plain function pointers, so they can capture nothing and do not
// see the now of the fixture. This one is taken a little earlier, at program start, which does not
// matter with files 100 hours old and a limit of 36.
const QDateTime LayoutTime = QDateTime::currentDateTime();

INSTANTIATE_TEST_SUITE_P(
    Maildir, HostileLayout,
    testing::Values(HostileLayoutCase{"TmpLinksToAFolderOfOldFiles", "Postausgang",
                                      [](const TempDir& root, const QString& folder) {
                                          // tmp is left out because symlink() fails on a name that
                                          // is already taken.
                                          makeMaildir(folder, {"new", "cur"});
                                          usersOldFiles(root, u"eigen"_s, LayoutTime);
                                          link(root.file(u"eigen"_s), folder + u"/tmp"_s);
                                      },
                                      "/tmp", LinkReason},
                    HostileLayoutCase{"FolderWithATmpOfItsOwn", "Postausgang",
                                      [](const TempDir& root, const QString&) {
                                          // Writes to the test's folder by its path under root,
                                          // hence the unused second parameter. Nothing creates new
                                          // or cur, so this is a folder of the user's that merely
                                          // has a tmp in it.
                                          usersOldFiles(root, u"Post/tmp"_s, LayoutTime);
                                          root.write(u"Post/.profile"_s, "des Nutzers");
                                      },
                                      "",
                                      "hat einen Ordner tmp, aber nicht new und cur, ist also kein "
                                      "Maildir; einen eigenen Ordner angeben"},
                    HostileLayoutCase{"FolderWithTmpAndNewButNoCur", "Postausgang",
                                      [](const TempDir& root, const QString& folder) {
                                          // Having new as well is not enough: without cur the
                                          // folder is still refused, and the old files in its tmp
                                          // stay.
                                          makeMaildir(folder, {"new"});
                                          usersOldFiles(root, u"Post/tmp"_s, LayoutTime);
                                      },
                                      "",
                                      "hat einen Ordner tmp, aber nicht new und cur, ist also kein "
                                      "Maildir; einen eigenen Ordner angeben"},
                    HostileLayoutCase{"NewLinksToAFolderOfTheUsers", "Postausgang",
                                      [](const TempDir& root, const QString& folder) {
                                          makeMaildir(folder, {"tmp", "cur"});
                                          usersOldFiles(root, u"eigen"_s, LayoutTime);
                                          link(root.file(u"eigen"_s), folder + u"/new"_s);
                                      },
                                      "/new", LinkReason},
                    HostileLayoutCase{"DanglingNewLink", "Postausgang",
                                      [](const TempDir& root, const QString& folder) {
                                          makeMaildir(folder, {"tmp", "cur"});
                                          // The target is never created. A check that follows
                                          // links would find nothing at new/ and might take it for
                                          // a folder still to be made.
                                          link(root.file(u"nirgends"_s), folder + u"/new"_s);
                                      },
                                      "/new", LinkReason},
                    HostileLayoutCase{"SentCurLinksToAFolderOfTheUsers", "Gesendet",
                                      [](const TempDir& root, const QString& folder) {
                                          makeMaildir(folder, {"tmp", "new"});
                                          usersOldFiles(root, u"eigen"_s, LayoutTime);
                                          link(root.file(u"eigen"_s), folder + u"/cur"_s);
                                      },
                                      "/cur", LinkReason},
                    HostileLayoutCase{"LinkedTmpWithoutNewAndCur", "Gesendet",
                                      [](const TempDir& root, const QString& folder) {
                                          // Two faults at once: tmp is a link, and new and cur are
                                          // absent. The absent folders are what gets reported, so
                                          // that check comes before the one for links.
                                          ASSERT_TRUE(QDir().mkpath(folder));
                                          usersOldFiles(root, u"eigen"_s, LayoutTime);
                                          link(root.file(u"eigen"_s), folder + u"/tmp"_s);
                                      },
                                      "",
                                      "hat einen Ordner tmp, aber nicht new und cur, ist also kein "
                                      "Maildir; einen eigenen Ordner angeben"},
                    HostileLayoutCase{"NewIsAFile", "Postausgang",
                                      [](const TempDir& root, const QString& folder) {
                                          makeMaildir(folder, {"tmp", "cur"});
                                          // A regular file instead of a link, so the reason is the
                                          // one for ENOTDIR and not the text about links.
                                          root.write(u"Post/new"_s, "des Nutzers");
                                      },
                                      "/new", "Ist kein Verzeichnis"}),
    quelvor::test::RowName());

TEST_F(MaildirFolder, TheFolderItselfMayBeALink)
{
    // Named by the user, so the user's choice, e.g. a folder of a mail program's Maildir.
    const QString real = dir.file(u"Mail/.Ausgang"_s);
    // The target is a complete Maildir, so nothing but the link at the top could be a reason to
    // refuse.
    makeMaildir(real);
    link(real, folder);
    Maildir maildir(folder, u"Postausgang"_s);
    maildir.open(now);
    const QString name = maildir.deliver("x\r\n", now);
    // Looked up by the real path, which shows that the message went through the link and did not
    // land in a new folder beside it.
    EXPECT_EQ(entries(real + u"/new"_s), QStringList{name});
}

// The check at open() is not enough, since a subfolder can be exchanged while the session runs.
// Each delivery therefore has to notice a link at the place it writes to.
TEST_F(MaildirFolder, ALinkPutInPlaceAfterOpenTakesNoMessage)
{
    Maildir maildir(folder, u"Gesendet"_s);
    maildir.open(now);
    const QString elsewhere = dir.file(u"eigen"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    for (const char* sub : {"new", "cur"}) {
        const QString path = folder + u'/' + QLatin1StringView(sub);
        // rmdir() works because nothing has been delivered yet.
        ASSERT_TRUE(QDir().rmdir(path));
        link(elsewhere, path);
    }
    // Both targets fail in turn, and the path in the message follows the choice: "/new" for New,
    // "/cur" for CurSeen.
    for (const Maildir::Into into : {Maildir::Into::New, Maildir::Into::CurSeen}) {
        const quelvor::Error e =
            quelvor::test::errorOf([&] { maildir.deliver("x\r\n", now, into); });
        EXPECT_EQ(e.description(), failure(u"Gesendet "_s + folder +
                                               (into == Maildir::Into::New ? u"/new"_s : u"/cur"_s),
                                           LinkReason));
    }
    EXPECT_EQ(entries(elsewhere), QStringList());
    // The refused messages leave no half-delivered file behind either.
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());

    // The same for tmp/: nothing is written through it.
    ASSERT_TRUE(QDir().rmdir(folder + u"/tmp"_s));
    // new/ is still a link at this point, yet the failure names tmp/: that is the folder a
    // delivery needs first.
    link(elsewhere, folder + u"/tmp"_s);
    EXPECT_EQ(quelvor::test::errorOf([&] { maildir.deliver("x\r\n", now); }).description(),
              failure(u"Gesendet "_s + folder + u"/tmp"_s, LinkReason));
    EXPECT_EQ(entries(elsewhere), QStringList());
}

TEST_F(MaildirFolder, AFailedMoveLeavesNothingInTmpOrNew)
{
    Maildir maildir(folder, u"Postausgang"_s);
    maildir.open(now);
    // In a child: new/ becomes a file system of its own, so the rename from tmp/ fails.
    const pid_t pid = ::fork();
    // The mount is made in a child so that the test process keeps its own view of the file system.
    // The child has to end with _exit(): a normal return would run the fixture's destructors and
    // delete the temporary folder under the parent.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order matters. The child first gets its own mount namespace, then makes all mounts
        // in it private so that nothing spreads back, and only then mounts over new/. Where the
        // rights for this are lacking, 77 tells the parent to skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", QFile::encodeName(folder + u"/new"_s).constData(), "tmpfs", 0,
                    "size=64k,mode=0700") != 0)
            ::_exit(77);
        // The exit status carries the result to the parent: 2 if the delivery succeeded, 3 if the
        // description is wrong, 4 if a file was left in tmp/ or new/, 0 if all is well.
        try {
            maildir.deliver("x\r\n", now);
            ::_exit(2);
        } catch (const quelvor::Error& e) {
            // rename() between two mounts fails with EXDEV, and the failure has to name new/, the
            // target of the move, not tmp/.
            if (e.description() != failure(u"Postausgang "_s + folder + u"/new"_s,
                                           "Verknüpfung über Gerätegrenzen nicht möglich"))
                ::_exit(3);
        }
        ::_exit(entries(folder + u"/tmp"_s).isEmpty() && entries(folder + u"/new"_s).isEmpty() ? 0
                                                                                               : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so this has to hold before the status is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The mount covered new/ alone, so the parent sees the same tmp/ the child wrote to and can
    // confirm that it is empty.
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
}

TEST_F(MaildirFolder, BatchedDeliveriesWaitInTmpAndAreFiledWholeByTheSync)
{
    Maildir maildir(folder, u"Gesendet"_s);
    maildir.open(now);
    // Called before the deliveries, which then pass Sync::Later; the two belong together, and
    // syncDelivered() completes them.
    maildir.batchFileSyncs();
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names.append(maildir.deliver("Subject: " + QByteArray::number(i) + "\r\n\r\nText\r\n", now,
                                     Maildir::Into::CurSeen, Maildir::Sync::Later));
    // Until the batch is synced, a crash finds them in tmp/ only: never a cut file in cur/.
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList());
    EXPECT_EQ(entries(folder + u"/tmp"_s).size(), 3);
    // Moves the whole batch from tmp/ to cur/, under the names deliver() had already returned.
    maildir.syncDelivered();
    names.sort();
    EXPECT_EQ(entries(folder + u"/cur"_s), names);
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    // After the sort the index no longer follows the order of delivery, so this checks the start
    // that all three messages share and not the number.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readAll(folder + u"/cur/"_s + names[i]).startsWith("Subject: "));
}

TEST_F(MaildirFolder, BatchedCopiesNeverSyncedLeaveNothingBehind)
{
    {
        // The inner block ends the object without a call to syncDelivered(). Its destruction has
        // to remove the waiting copy from tmp/; none may be filed unsynced.
        Maildir maildir(folder, u"Gesendet"_s);
        maildir.open(now);
        maildir.batchFileSyncs();
        maildir.deliver("x\r\n", now, Maildir::Into::CurSeen, Maildir::Sync::Later);
    }
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList());
}

TEST_F(MaildirFolder, ABatchedCopyThatCannotBeFiledIsRaisedByTheSyncAndLeavesNothingInTmp)
{
    Maildir maildir(folder, u"Gesendet"_s);
    maildir.open(now);
    maildir.batchFileSyncs();
    // cur/ is replaced by a new folder before the sync: the folder the delivery opened is
    // gone when the sync moves the copy into it.
    maildir.deliver("x\r\n", now, Maildir::Into::CurSeen, Maildir::Sync::Later);
    // Possible although a delivery was made: the copy still waits in tmp/ and cur/ is empty.
    ASSERT_TRUE(QDir().rmdir(folder + u"/cur"_s));
    ASSERT_TRUE(QDir().mkdir(folder + u"/cur"_s));
    const quelvor::Error e = quelvor::test::errorOf([&] { maildir.syncDelivered(); });
    // The reason is ENOENT although a cur/ exists at that path: the move goes to the folder opened
    // at delivery, and that one has been removed.
    EXPECT_EQ(e.description(), failure(u"Gesendet "_s + folder + u"/cur"_s,
                                       quelvor::system::reasonText(ENOENT).toUtf8().constData()));
    EXPECT_EQ(entries(folder + u"/tmp"_s), QStringList());
    EXPECT_EQ(entries(folder + u"/cur"_s), QStringList());
    // Raised once: the next batch starts clean.
    maildir.deliver("y\r\n", now, Maildir::Into::CurSeen, Maildir::Sync::Later);
    maildir.syncDelivered();
    // Exactly one file: the second delivery finds the new cur/, and the copy that failed before is
    // not tried again.
    EXPECT_EQ(entries(folder + u"/cur"_s).size(), 1);
}

TEST_F(MaildirFolder, NamesNeverRepeat)
{
    Maildir maildir(folder, u"Postausgang"_s);
    maildir.open(now);
    QStringList names;
    // All 200 get the same now, so the time in the name cannot tell them apart; the other parts
    // have to.
    for (int i = 0; i < 200; ++i)
        names.append(maildir.deliver("x\r\n", now));
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 200);
    // Counted on disk too, because a rename onto an existing name replaces that file silently and
    // a message would be lost.
    EXPECT_EQ(entries(folder + u"/new"_s).size(), 200);
}

} // namespace
