// The real program against files that are hostile, huge or changing: a FIFO or a device as
// job file or settings file, a line of gigabytes, a job file cut short while the program
// pauses, and settings that a Windows editor saved as UTF-16. Each run is bounded in time,
// and its peak memory is read from the kernel.
#include "ProgramSupport.h"
#include "support/MemoryBound.h"
#include "support/ProgramRun.h"
#include "support/Utf16.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts the program as a child process, polls it until it ends or overruns its limit, and hands
// back exit code, output, duration and peak memory in one Measured. The tests put a job or
// settings file in the fixture's folder, run, and compare the report with the outbox. Two tests
// also pass a callback that alters the job file while the child is alive, taking the first mail in
// the outbox as their signal. The last test needs no measuring and uses the folder's own run()
// instead.
extern char** environ;

using namespace quelvor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// 300 MiB written in KiB, the unit in which Linux reports ru_maxrss, and scaled by MemoryFactor.
// With a factor of 1 the bound is 307200.
constexpr long MaxPeakKiB = 300L * 1024 * MemoryFactor;

struct Measured
{
    int exitCode = -1; // -1 when a signal ended it
    QStringList lines; // status lines without their time stamps
    QString errors;
    std::chrono::milliseconds elapsed{};
    long peakKiB = 0; // the largest resident size, as the kernel counted it
};

// The POSIX calls below take bytes, not QString. The result is a temporary at most call sites, so
// its constData() is valid only until the end of that full expression.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The program unattended, without a display; while it runs, watch is called every few
// milliseconds. A run longer than limit is killed and fails the test.
Measured runMeasured(const ProgramFolder& folder, std::chrono::seconds limit = 60s,
                     const std::function<void()>& watch = {})
{
    // These three arrays stay named locals because argv and the file actions are given pointers
    // into them, which must be valid up to the spawn.
    const QByteArray program = native(folder.file(u"quelvor"_s));
    const QByteArray out = native(folder.file(u"stdout.txt"_s));
    const QByteArray err = native(folder.file(u"stderr.txt"_s));

    // Holds pointers into the test's own environment, not copies, and needs the closing nullptr as
    // its end mark. The display variables and any Qt platform choice are dropped, so a desktop
    // session around the test cannot change how the program starts.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!entry.startsWith("DISPLAY=") && !entry.startsWith("WAYLAND_DISPLAY=") &&
            !entry.startsWith("QT_QPA_PLATFORM="))
            env.push_back(*e);
    }
    env.push_back(nullptr);
    // argv takes pointers to non-const char, which a string literal does not convert to, hence the
    // writable arrays.
    char slashS[] = "/S";
    char verbose[] = "-v";
    std::vector<char*> argv{const_cast<char*>(program.constData()), slashS, verbose, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so both output files are open before the
    // directory changes. Starting in /tmp means that a relative name such as job.txt is found only
    // if the program looks beside itself and not in its working directory.
    posix_spawn_file_actions_addchdir_np(&actions, "/tmp");
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawn returns the error number itself, 0 meaning success. On failure there is no child
    // to wait for, and the caller gets a Measured whose exitCode is still -1.
    const int spawned =
        posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    Measured m;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start the program";
        return m;
    }

    int status = 0;
    rusage usage{};
    for (;;) {
        // With WNOHANG the call returns 0 while the child is running and its pid once it has been
        // reaped. wait4 gives the usage of this one child, whereas getrusage for children would
        // give the largest of all earlier runs in the same test process.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        // After the kill a second, blocking wait4 reaps the child, so no zombie is left and status
        // and usage are filled in for the lines below.
        if (std::chrono::steady_clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "the program ran for more than " << limit.count() << " s";
            break;
        }
        // Called in the test's own thread between two polls, so a callback may change captured
        // locals without a lock. It can also be called shortly after the program has ended, before
        // the next wait4 notices.
        if (watch)
            watch();
        std::this_thread::sleep_for(5ms);
    }
    m.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // A run killed at the limit ends by signal and so yields -1, which matches neither the 0 nor
    // the 1 that the tests expect.
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKiB = usage.ru_maxrss;
    // Takes off a leading stamp such as "20.12.2026 09:00:01 - ", so that "Senden Eins" can be
    // compared whatever the time of the run. A line without a stamp is kept as it is.
    const QRegularExpression stamp(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d - "_s);
    for (QString line :
         QString::fromUtf8(readAll(folder.file(u"stdout.txt"_s))).split(u'\n', Qt::SkipEmptyParts))
        m.lines.append(line.remove(stamp));
    m.errors = QString::fromUtf8(readAll(folder.file(u"stderr.txt"_s)));
    return m;
}

class FilesTest : public ::testing::Test
{
protected:
    // main is placed inside [Main] ahead of the fixed keys, so it must be empty or end in CR LF;
    // otherwise MailLogin would be glued to its last line. An empty main leaves InputDat unset.
    void writeIni(const QByteArray& main)
    {
        folder.write(u"QUELVOR.INI"_s, "[Main]\r\n" + main +
                                           "MailLogin=?\r\nMailSend=1\r\n"
                                           "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
    }
    // A run that ended on its own, within the bounds, with the report.
    void expectReport(const Measured& r, const QString& kopfzeile)
    {
        // Exit code 1 rather than -1 shows that the program stopped by itself. The status lines
        // must be the heading alone, that is, no item was begun. The 10 s here are stricter than
        // the limits of 30 s and 60 s passed to runMeasured, which serve to end a run that hangs.
        EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
        EXPECT_EQ(r.lines, heading(folder));
        EXPECT_TRUE(r.errors.contains(kopfzeile)) << r.errors.toStdString();
        EXPECT_LT(r.elapsed, 10s);
        EXPECT_LT(r.peakKiB, MaxPeakKiB);
        EXPECT_TRUE(folder.outbox().isEmpty());
    }

    ProgramFolder folder;
};

TEST_F(FilesTest, FifoAsJobFileEndsAtOnceWith75)
{
    writeIni("InputDat=job.txt\r\n");
    // Nobody opens this FIFO for writing. An ordinary blocking open for reading would wait for a
    // writer without end, and the run would be killed after 30 s.
    ASSERT_EQ(::mkfifo(native(folder.file(u"job.txt"_s)).constData(), 0600), 0);
    const Measured r = runMeasured(folder, 30s);
    expectReport(r, u"Sub Verarbeitung / Error: 75, Zeile: Quelvor\n"_s);
    EXPECT_TRUE(r.errors.contains(folder.file(u"job.txt"_s) +
                                  u" (Ist eine Pipe (FIFO), keine reguläre Datei)"_s))
        << r.errors.toStdString();
}

TEST_F(FilesTest, DeviceAsJobFileEndsAtOnceWith75)
{
    // An absolute path, and a device that delivers zero bytes without ever reaching an end, so
    // reading until end of file would not finish.
    writeIni("InputDat=/dev/zero\r\n");
    const Measured r = runMeasured(folder, 30s);
    expectReport(r, u"Sub Verarbeitung / Error: 75, Zeile: Quelvor\n"_s);
    EXPECT_TRUE(r.errors.contains(u"/dev/zero (Ist ein Gerät, keine reguläre Datei)"_s))
        << r.errors.toStdString();
}

TEST_F(FilesTest, LineOfGigabytesEndsWithOverflow)
{
    // 2 GiB of holes: one line of NUL bytes, stored in no disk block.
    writeIni("InputDat=job.txt\r\n");
    const QString job =
        folder.writeSparse(u"job.txt"_s, "#AN#a@example.org\r\n#TX#", qint64(2) << 30);
    const Measured r = runMeasured(folder, 60s);
    expectReport(r, u"Sub Verarbeitung / Error: 6, Zeile: Quelvor\n"_s);
    EXPECT_TRUE(r.errors.contains(u"Überlauf: Zeile 2 von "_s + job + u" ist länger als 64 MiB"_s))
        << r.errors.toStdString();
}

// One way for the settings path to exist without being a regular file: make creates it at the path
// it is given, and name marks the kind in a failure message.
struct SettingsKind
{
    const char* name;
    std::function<void(const QString&)> make;
};

TEST_F(FilesTest, SettingsThatAreNoRegularFileReadAsMissing)
{
    // A failed ASSERT returns from its lambda only, so the loop would still go on to the run; the
    // failure is recorded all the same.
    const QList<SettingsKind> kinds = {
        {"devZero",
         [](const QString& p) { ASSERT_EQ(::symlink("/dev/zero", native(p).constData()), 0); }},
        {"fifo", [](const QString& p) { ASSERT_EQ(::mkfifo(native(p).constData(), 0600), 0); }},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }},
    };
    for (const SettingsKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString ini = folder.file(u"QUELVOR.INI"_s);
        // The same path is used for every kind, so the previous one has to go first. QFile::remove
        // takes a link or a FIFO, and removes the link itself, not /dev/zero; removeRecursively
        // takes the folder, which QFile::remove cannot.
        QFile::remove(ini);
        QDir(ini).removeRecursively();
        kind.make(ini);
        const Measured r = runMeasured(folder, 30s);
        // Read as missing: the job file is "?", and the report says why.
        expectReport(r, u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\n"_s);
        EXPECT_TRUE(r.errors.contains(u"Datei nicht gefunden: "_s + folder.file(u"?"_s) +
                                      u" (Datei oder Verzeichnis nicht vorhanden). Die "
                                      u"Einstellungsdatei "_s +
                                      ini +
                                      u" fehlt oder ist keine lesbare Datei, daher ist "
                                      u"\"InputDat\" nicht gesetzt."_s))
            << r.errors.toStdString();
    }
}

TEST_F(FilesTest, SettingsWithoutInputDatNameTheFileThatWasRead)
{
    // The file exists and has its [Main] section but no InputDat, so the report must speak of the
    // missing key and not, as in the test above, of a missing file.
    writeIni("");
    const Measured r = runMeasured(folder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"\"InputDat\" ist im Abschnitt [Main] von "_s +
                                  folder.file(u"QUELVOR.INI"_s) + u" nicht gesetzt."_s))
        << r.errors.toStdString();
}

TEST_F(FilesTest, Utf16SettingsAreRead)
{
    // As Notepad saves "Unicode": little endian with a byte order mark, CR LF.
    const QString ini = u"[Main]\r\nInputDat=Aufträge.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                        u"[Mailsystem]\r\nAbsender=utf16@example.org\r\n"_s;
    // The umlaut in the job file's name has to survive the decoding, or Aufträge.txt would not be
    // found. The sender checked at the end shows that the second section was read too.
    folder.write(u"QUELVOR.INI"_s, utf16(ini, false));
    folder.write(u"Aufträge.txt"_s, "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n");
    const Measured r = runMeasured(folder);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].subject, u"Eins"_s);
    EXPECT_TRUE(mails[0].raw.contains("From: utf16@example.org")) << mails[0].raw.toStdString();
}

TEST_F(FilesTest, JobFileCutShortDuringThePauseStopsBeforeTheNextItem)
{
    writeIni("InputDat=job.txt\r\n");
    // Each item is 19 + 10 + 6 = 35 bytes with its line ends, so the three make the 105 bytes that
    // the report must give as the old size.
    const QString job = folder.write(u"job.txt"_s, "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n"
                                                   "#AN#b@example.org\r\n#BT#Zwei\r\n#SE#\r\n"
                                                   "#AN#c@example.org\r\n#BT#Drei\r\n#SE#\r\n");
    bool cut = false;
    // The first message in the outbox: the program now pauses for a second.
    const Measured r = runMeasured(folder, 60s, [&] {
        // The flag is set only when truncate succeeds, so a failed attempt is repeated at the next
        // poll and a successful one is not. The ASSERT after the run makes sure that the file
        // really was cut while the program was running.
        if (!cut && !folder.outbox().isEmpty()) {
            cut = ::truncate(native(job).constData(), 0) == 0;
        }
    });
    ASSERT_TRUE(cut);
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    EXPECT_EQ(r.lines, heading(folder) + QStringList{u"Senden Eins"_s});
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 75, Zeile: Quelvor\nFehler beim "
                                  u"Zugriff auf Pfad/Datei: "_s +
                                  job +
                                  u" (Datei während des Laufs geändert: jetzt 0 statt 105 "
                                  u"Bytes)"_s))
        << r.errors.toStdString();
    // The item sent before the cut stays in the outbox; the error takes nothing back.
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].subject, u"Eins"_s);
}

TEST_F(FilesTest, JobFileMetadataChangedDuringThePauseEndsNothing)
{
    writeIni("InputDat=job.txt\r\n");
    const QString job = folder.write(u"job.txt"_s, "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n"
                                                   "#AN#b@example.org\r\n#BT#Zwei\r\n#SE#\r\n"
                                                   "#AN#c@example.org\r\n#BT#Drei\r\n#SE#\r\n");
    bool changed = false;
    // In the pause after the first item: a new mode, a new access time and a second name.
    const Measured r = runMeasured(folder, 60s, [&] {
        if (!changed && !folder.outbox().isEmpty()) {
            // The first entry is the access time, set to now; the second is the modification time,
            // left alone. Size, content and modification time thus stay equal, while the inode's
            // change time moves, so a check that relied on the change time would wrongly end this
            // run.
            const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
            // The three calls are chained so that the flag means all of them worked. Once it is
            // set they are not repeated, which matters for link: a second call would fail because
            // the name exists.
            changed = ::chmod(native(job).constData(), 0640) == 0 &&
                      ::utimensat(AT_FDCWD, native(job).constData(), times, 0) == 0 &&
                      ::link(native(job).constData(),
                             native(folder.file(u"zweitname"_s)).constData()) == 0;
        }
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList expected =
        heading(folder) + QStringList{u"Senden Eins"_s, u"Senden Zwei"_s, u"Senden Drei"_s,
                                      u"Fertig..."_s, u"Programm beenden..."_s};
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(folder.outboxMails().size(), 3);
}

TEST_F(FilesTest, JobFileWithLfLineEndsSubmitsItsItems)
{
    writeIni("InputDat=job.txt\r\n");
    // A copy, so that ThreeItems itself keeps its CR LF line ends.
    QByteArray job = ThreeItems;
    job.replace("\r\n", "\n");
    folder.write(u"job.txt"_s, job);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList expected =
        heading(folder) +
        QStringList{u"Senden Eins"_s, u"Senden Grüße aus Köln"_s, u"Senden Drei"_s};
    // Compares the heading and the three item lines; whatever status lines follow are left out of
    // this test.
    EXPECT_EQ(r.lines.mid(0, 6), expected);
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 3);
    // The body is looked for among all the mails, so the test does not depend on their order. Its
    // line ends may be LF or CR LF, but the blank line inside the text must be kept.
    QStringList bodies;
    for (const ParsedMail& m : mails)
        bodies.append(m.body);
    bodies.sort();
    EXPECT_TRUE(bodies.contains(u"Zweiter\n\nText\n"_s) ||
                bodies.contains(u"Zweiter\r\n\r\nText\r\n"_s))
        << bodies.join(u'|').toStdString();
}

} // namespace
