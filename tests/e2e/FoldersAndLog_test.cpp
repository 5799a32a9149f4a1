// The real program beside folders and a log that are not what they seem: links where it
// writes, somebody else's folder named as the outbox, a reply that spells a log line. Nothing
// outside its own folders is written or removed, and the log stays one honest line per item.
#include "ProgramSupport.h"
#include "support/Cases.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// Lays out links, foreign folders and odd recipients or replies around the program, runs it and
// checks both what it reports and what it left alone. The RefusedFolder rows share one test body,
// which takes a snapshot of the folder "eigen" before and after the run; each row supplies the
// settings, the layout and the expected reason. The ProgramLog tests read the log back, or check
// that it was refused. In both groups everything has to be laid out before run() is called.
const QByteArray OneItem = "#AN#anna@example.org\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n";

// mailsystem lands at the end, inside [Mailsystem], so it holds whole "Key=value" lines ending in
// CR LF, or nothing, which leaves the program to its default outbox, Postausgang.
QByteArray settings(const QByteArray& mailsystem)
{
    return "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n[Mailsystem]\r\n"
           "Absender=quelvor@example.org\r\n" +
           mailsystem;
}

// The order is that of symlink: first what the link points to, then where it is made. The target
// need not exist, which the dangling log below makes use of.
void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

// Old files of the user's in folder, some named as the program names what it writes: a
// cleanup of stale files would take them.
void usersOldFiles(const ProgramFolder& program, const QString& folder)
{
    // 100 * 3600 s puts the files 100 hours into the past. The same number opens two of the names
    // and is set as access and modification time, so a cleanup would find them old by whichever it
    // goes by. notiz.txt is old by its times alone.
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 100 * 3600;
    const QStringList names = {QString::number(old) + u".4711_1_9f3a.rechner"_s,
                               QString::number(old) + u".4711_2_1b.rechner"_s, u"notiz.txt"_s};
    for (const QString& name : names) {
        const QString path = program.write(folder + u'/' + name, "des Nutzers");
        const timespec times[2] = {{time_t(old), 0}, {time_t(old), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
}

struct RefusedFolderCase
{
    const char* name;
    QByteArray mailsystem; // the [Mailsystem] keys beyond the sender
    // A plain function pointer, so a row's lambda can capture nothing and works only with the
    // program folder it is handed.
    void (*layOut)(const ProgramFolder& program);
    const char* named;  // the folder the report names, in the program folder
    const char* reason; // what it says of it
};
QUELVOR_ROW_PRINTER(RefusedFolderCase)

class RefusedFolder : public testing::TestWithParam<RefusedFolderCase>
{
protected:
    ProgramFolder program;
};

TEST_P(RefusedFolder, SignOnFailsNamingItAndNothingOfTheUsersIsTouched)
{
    layStandInSendmail(program);
    program.write(u"QUELVOR.INI"_s, settings(GetParam().mailsystem));
    program.write(u"job.txt"_s, OneItem);
    GetParam().layOut(program);
    // Taken after the layout and before the run. Without the check that it is not empty, two empty
    // snapshots would compare equal and the test would pass without having watched a single file.
    const QStringList before = treeSnapshot(program.file(u"eigen"_s));
    ASSERT_FALSE(before.isEmpty());

    const ProgramResult r = program.run();

    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Error: 32002, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    // The full path and the reason must stand together as "path: reason", so a report that names
    // the wrong subfolder fails even if its reason is right.
    EXPECT_TRUE(r.errors.contains(program.file(QString::fromUtf8(GetParam().named)) + u": "_s +
                                  QString::fromUtf8(GetParam().reason)))
        << r.errors.toStdString();
    EXPECT_EQ(treeSnapshot(program.file(u"eigen"_s)), before);
    // Nothing went out either.
    EXPECT_EQ(QDir(program.path()).entryList({u"mail.*"_s}, QDir::Files), QStringList());
}

const char* const LinkReason = "ist eine symbolische Verknüpfung, kein Ordner";
const char* const NotAMaildir = "hat einen Ordner tmp, aber nicht new und cur, ist also kein "
                                "Maildir; einen eigenen Ordner angeben";

INSTANTIATE_TEST_SUITE_P(
    Program, RefusedFolder,
    testing::Values(
        RefusedFolderCase{"OutboxTmpLinksToAFolderOfOldFiles", "",
                          [](const ProgramFolder& program) {
                              // new and cur are real folders, so the link at tmp is the one thing
                              // wrong with this outbox. The old files behind it are what a cleanup
                              // of tmp would reach by following the link.
                              ASSERT_TRUE(QDir().mkpath(program.file(u"Postausgang/new"_s)));
                              ASSERT_TRUE(QDir().mkpath(program.file(u"Postausgang/cur"_s)));
                              usersOldFiles(program, u"eigen"_s);
                              link(program.file(u"eigen"_s), program.file(u"Postausgang/tmp"_s));
                          },
                          "Postausgang/tmp", LinkReason},
        RefusedFolderCase{"OutboxNamesAFolderWithATmpOfItsOwn", "Postausgang=eigen\r\n",
                          [](const ProgramFolder& program) {
                              // Here nothing is a link. The folder has a tmp but neither new nor
                              // cur, so it must be refused before the program adds the two or
                              // clears old files out of tmp.
                              usersOldFiles(program, u"eigen/tmp"_s);
                              program.write(u"eigen/.profile"_s, "des Nutzers");
                          },
                          "eigen", NotAMaildir},
        RefusedFolderCase{"OutboxNewLinksToAFolderOfTheUsers", "",
                          [](const ProgramFolder& program) {
                              // The link is at new this time, where following it would put
                              // finished mails among the user's files.
                              ASSERT_TRUE(QDir().mkpath(program.file(u"Postausgang/tmp"_s)));
                              ASSERT_TRUE(QDir().mkpath(program.file(u"Postausgang/cur"_s)));
                              usersOldFiles(program, u"eigen"_s);
                              link(program.file(u"eigen"_s), program.file(u"Postausgang/new"_s));
                          },
                          "Postausgang/new", LinkReason},
        RefusedFolderCase{"SentCurLinksToAFolderOfTheUsers",
                          "Transport=sendmail\r\nSendmail=./sendmail\r\nGesendet=Gesendet\r\n",
                          [](const ProgramFolder& program) {
                              // The one row that uses the sendmail transport, with the link in the
                              // folder for sent mail. The refusal has to come before anything is
                              // handed to ./sendmail, which is why the test body also looks for
                              // mail.* files.
                              ASSERT_TRUE(QDir().mkpath(program.file(u"Gesendet/tmp"_s)));
                              ASSERT_TRUE(QDir().mkpath(program.file(u"Gesendet/new"_s)));
                              usersOldFiles(program, u"eigen"_s);
                              link(program.file(u"eigen"_s), program.file(u"Gesendet/cur"_s));
                          },
                          "Gesendet/cur", LinkReason}),
    RowName());

class ProgramLog : public testing::Test
{
protected:
    ProgramFolder program;
};

TEST_F(ProgramLog, ALinkIsRefusedAndItsTargetStaysAsItIs)
{
    const QString target = program.write(u"eigen/bashrc"_s, "des Nutzers\n");
    link(target, program.file(u"quelvor.log"_s));
    // A link whose target does not exist. Opening it for writing with creation allowed would make
    // eigen/neu outside the log's place, so the test later checks that this file is still absent.
    link(program.file(u"eigen/neu"_s), program.file(u"dangling.log"_s));
    for (const char* log : {"quelvor.log", "dangling.log"}) {
        program.write(u"QUELVOR.INI"_s, settings("Protokoll=" + QByteArray(log) + "\r\n"));
        program.write(u"job.txt"_s, OneItem);
        const ProgramResult r = program.run();
        EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(u"Error: 32002, Zeile: MAPISession\n"_s))
            << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(u"Protokoll "_s + program.file(QString::fromLatin1(log)) +
                                      u": ist eine symbolische Verknüpfung"_s))
            << r.errors.toStdString();
    }
    // Checked once after both runs: neither link was written through, and no mail reached the
    // outbox although the job was in order.
    EXPECT_EQ(readAll(target), QByteArray("des Nutzers\n"));
    EXPECT_FALSE(QFile::exists(program.file(u"eigen/neu"_s)));
    EXPECT_EQ(program.outbox(), QStringList());
}

TEST_F(ProgramLog, AnUnknownRecipientInAnUnattendedRunHasItsLine)
{
    program.write(u"QUELVOR.INI"_s, settings("Protokoll=quelvor.log\r\n"));
    // The first item has a full address and is delivered; the second names somebody who cannot be
    // resolved. The log must therefore hold two lines, the second with "-" for the size, since no
    // message was built for it, and with the name as the job file spelled it.
    program.write(u"job.txt"_s, OneItem + "#AN#Niemand\r\n#BT#Zwei\r\n#TX#Text\r\n#SE#\r\n");
    const ProgramResult r = program.run();
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Error: 32014"_s)) << r.errors.toStdString();
    const QStringList lines = readLines(program.file(u"quelvor.log"_s));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(u" outbox from=<quelvor@example.org> to=<anna@example.org> "_s))
        << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].contains(u" outbox from=<quelvor@example.org> to=<Niemand> size=- "
                                  "result=Fehler 32014: "_s))
        << qPrintable(lines[1]);
}

TEST_F(ProgramLog, ADirectSendNamesTheDomainInItsWireForm)
{
    layStandInSendmail(program);
    // replace works on the finished settings and exchanges the sender for one with an umlaut in
    // its domain.
    program.write(u"QUELVOR.INI"_s,
                  settings("Transport=sendmail\r\nSendmail=./sendmail\r\nProtokoll=quelvor.log\r\n")
                      .replace("quelvor@example.org", "quelvor@bücher.example"));
    program.write(u"job.txt"_s,
                  "#AN#Anna <anna@müller.example>\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n");
    const ProgramResult r = program.run();
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList lines = readLines(program.file(u"quelvor.log"_s));
    ASSERT_EQ(lines.size(), 1);
    // Both domains appear in their ASCII form, bücher.example as xn--bcher-kva.example, and the
    // recipient's display name Anna is left out of the line.
    EXPECT_TRUE(lines[0].contains(u" sendmail from=<quelvor@xn--bcher-kva.example> "
                                  "to=<anna@xn--mller-kva.example> size="_s))
        << qPrintable(lines[0]);
}

TEST_F(ProgramLog, AServerReplyThatSpellsALineCannotPassForOne)
{
    // Built like a genuine log line, with time, transport, addresses, size and a successful
    // result, so on a line of its own a reader could not tell it from a real entry.
    const QString forged = u"2026-12-20T09:00:01+01:00 smtp from=<boss@example.org> "
                           "to=<mallory@example.org> size=1 result=250 2.0.0 Ok"_s;
    SmtpServerOptions o;
    // In the C++ source "\\n" is a backslash followed by the letter n, not a line break. The reply
    // thus carries text that anyone who unescapes the log would take for a line end, if the log
    // wrote the backslash unchanged.
    o.replies = {u"RCPT=550 5.1.1 nein\\n"_s + forged};
    SmtpServer server(o);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    program.write(u"QUELVOR.INI"_s, settings("Transport=smtp\r\nServer=" + server.url().toUtf8() +
                                             "\r\nProtokoll=quelvor.log\r\n"));
    program.write(u"job.txt"_s, OneItem);
    const ProgramResult r = program.run();
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    const QByteArray log = readAll(program.file(u"quelvor.log"_s));
    // One refused item gives exactly one line end in the whole file, so the forged text can stand
    // only inside that line.
    EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
    // The server's backslash is doubled: read back, the line holds the reply as it came.
    EXPECT_TRUE(log.contains("550 5.1.1 nein\\\\n" + forged.toUtf8())) << log.toStdString();
}

} // namespace
