// The real program with address books that are no books: a device that never ends, a FIFO
// without a writer, a card larger than the limit. Each run ends at once with the report and
// exit status 1, in bounded memory; a name that does not resolve without a book says so; and a
// parent of book folders, as khard keeps them, resolves names from each.
#include "support/MemoryBound.h"
#include "support/ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray Job = "#AN#Hans Meier\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n";

QByteArray ini(const QByteArray& book)
{
    QByteArray text = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                      "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n";
    if (!book.isEmpty())
        text += "Adressbuch=" + book + "\r\n";
    return text;
}

// The largest peak of the programs this test process has run and waited for.
double childPeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

class AddressBookRun : public ::testing::Test
{
protected:
    ProgramResult run(const QByteArray& book)
    {
        folder.write(u"QUELVOR.INI"_s, ini(book));
        folder.write(u"job.txt"_s, Job);
        QElapsedTimer timer;
        timer.start();
        ProgramResult r = folder.run();
        seconds = double(timer.elapsed()) / 1000.0;
        return r;
    }
    struct Report
    {
        QString path;
        QString reason;
    };
    // The report of a sign-on that failed on the book, with the path and the reason named.
    void expectBookReport(const ProgramResult& r, const Report& report)
    {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32002, Zeile: MAPISession\n"_s))
            << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(u"Adressbuch "_s + report.path + u" nicht lesbar: "_s))
            << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(report.reason)) << r.errors.toStdString();
        EXPECT_TRUE(folder.outbox().isEmpty());
    }

    ProgramFolder folder;
    double seconds = 0;
};

TEST_F(AddressBookRun, DeviceAsBookEndsAtOnceInLittleMemory)
{
    const ProgramResult r = run("/dev/zero");
    expectBookReport(r, {u"/dev/zero"_s, u"Ist ein Gerät, keine reguläre Datei"_s});
    EXPECT_LT(seconds, 10.0);
    EXPECT_LT(childPeakMb(), 300.0 * quelvor::test::MemoryFactor);
}

TEST_F(AddressBookRun, FifoWithoutWriterAsBookEndsAtOnce)
{
    const QString fifo = folder.file(u"buch.vcf"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ProgramResult r = run("buch.vcf");
    expectBookReport(r, {fifo, u"Ist eine Pipe (FIFO), keine reguläre Datei"_s});
    EXPECT_LT(seconds, 10.0);
}

TEST_F(AddressBookRun, CardOverTheLimitEndsInBoundedMemory)
{
    // A card that starts and never ends: 300 MiB of zero bytes after BEGIN, left as a hole.
    const QString path =
        folder.writeSparse(u"buch.vcf"_s, "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:", qint64(300) << 20);
    const ProgramResult r = run("buch.vcf");
    expectBookReport(r, {path, u"vCard ab Zeile 1 ist größer als 64 MiB"_s});
    EXPECT_LT(childPeakMb(), 300.0 * quelvor::test::MemoryFactor);
}

TEST_F(AddressBookRun, NameWithoutABookSaysNoBookIsSet)
{
    const ProgramResult r = run(QByteArray());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32014, Zeile: MAPIMessages\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"Hans Meier (kein Adressbuch eingestellt)"_s))
        << r.errors.toStdString();
}

TEST_F(AddressBookRun, FolderBookResolvesAPartOfAName)
{
    folder.write(u"buch/a.vcf"_s, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Meier;Hans;;;\r\n"
                                  "FN:Hans Meier\r\nEMAIL:hans.meier@example.org\r\nEND:VCARD\r\n");
    folder.write(u"buch/b.vcf"_s, "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-"
                                  "PRINTABLE:M=C3=BCller;Anna\r\n"
                                  "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Anna M=C3=BCller\r\n"
                                  "EMAIL;PREF;INTERNET:anna@example.org\r\nEND:VCARD\r\n");
    folder.write(u"QUELVOR.INI"_s, ini("buch"));
    folder.write(u"job.txt"_s, "#AN#müll\r\n#CC#hans MEIER\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].to, QStringList{u"anna@example.org"_s});
    EXPECT_EQ(mails[0].cc, QStringList{u"hans.meier@example.org"_s});
}

// khard's layout: one folder per book under the parent that "Adressbuch" names.
TEST_F(AddressBookRun, ParentOfBookFoldersResolvesANameFromEach)
{
    folder.write(u"kontakte/privat/3f2a.vcf"_s,
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:3f2a\r\nN:Meier;Hans;;;\r\n"
                 "FN:Hans Meier\r\nEMAIL:hans.meier@example.org\r\nEND:VCARD\r\n");
    folder.write(u"kontakte/arbeit/91bc.vcf"_s,
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:91bc\r\nN:Müller;Anna;;;\r\n"
                 "FN:Anna Müller\r\nEMAIL;PREF=1:anna@example.com\r\nEND:VCARD\r\n");
    folder.write(u"QUELVOR.INI"_s, ini("kontakte"));
    folder.write(u"job.txt"_s, "#AN#Anna Müller\r\n#CC#Hans Meier\r\n#BT#Eins\r\n#SE#\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].to, QStringList{u"anna@example.com"_s});
    EXPECT_EQ(mails[0].cc, QStringList{u"hans.meier@example.org"_s});
}

} // namespace
