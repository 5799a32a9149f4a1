// The real program installed where its user cannot write (no QUELVOR.INI beside it): it reads
// the user's own settings file under XDG_CONFIG_HOME, or ~/.config, and every relative path
// in that file starts at the file's folder. A settings file beside the program still wins.
#include "QueueSupport.h"
#include "support/Cases.h"
#include "support/MessageHeaders.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray Job = "#AN#Hans Meier\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n";
const QByteArray Book =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans Meier\r\nEMAIL:hans@example.org\r\nEND:VCARD\r\n";

// A settings file whose job file, address book and log are named relative to it.
const QByteArray RelativeIni = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                               "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n"
                               "Adressbuch=buch.vcf\r\nProtokoll=quelvor.log\r\n";

// The files a user keeps beside a settings file in folder.
void layUserFiles(const TempDir& home, const QString& folder, const QByteArray& ini = RelativeIni)
{
    home.write(folder + u"/QUELVOR.INI"_s, ini);
    home.write(folder + u"/job.txt"_s, Job);
    home.write(folder + u"/buch.vcf"_s, Book);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

struct LocationCase
{
    const char* name;
    QString configHome; // XDG_CONFIG_HOME under the home folder; empty: unset
    bool relative;      // XDG_CONFIG_HOME given as a relative path, which does not count
    QString folder;     // where the settings file is read, under the home folder
};
QUELVOR_ROW_PRINTER(LocationCase)

class UserSettings : public ::testing::TestWithParam<LocationCase>
{
protected:
    RunOptions options(const LocationCase& c) const
    {
        RunOptions o;
        o.environment = {u"HOME="_s + home.path()};
        if (c.configHome.isEmpty())
            o.unset = {u"XDG_CONFIG_HOME"_s};
        else if (c.relative)
            o.environment.append(u"XDG_CONFIG_HOME="_s + c.configHome);
        else
            o.environment.append(u"XDG_CONFIG_HOME="_s + home.file(c.configHome));
        return o;
    }

    ProgramFolder program;
    TempDir home;
};

TEST_P(UserSettings, ReadsTheUserFileAndItsRelativePathsStartBesideIt)
{
    const LocationCase& c = GetParam();
    const QString folder = home.file(c.folder);
    layUserFiles(home, c.folder);
    const ProgramResult r = program.run(options(c));
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ASSERT_GE(r.lines.size(), 2);
    EXPECT_EQ(r.lines[1], u"Lesen "_s + folder + u"/QUELVOR.INI."_s);

    // The outbox by default and the log by name beside the settings file, the name resolved
    // from the book there; the program's folder holds nothing but the program.
    const QList<ParsedMail> mails = parseMails({readAll(
        QDir(folder + u"/Postausgang/new"_s).entryInfoList(QDir::Files).value(0).filePath())});
    EXPECT_EQ(entries(folder + u"/Postausgang/new"_s).size(), 1);
    EXPECT_EQ(mails.value(0).to, QStringList{u"hans@example.org"_s});
    EXPECT_EQ(readLines(folder + u"/quelvor.log"_s).size(), 1);
    EXPECT_EQ(entries(program.path()), QStringList{u"quelvor"_s});
}

const LocationCase locationCases[] = {
    {"ConfigHomeSet", u"konfig"_s, false, u"konfig/quelvor"_s},
    {"ConfigHomeUnsetTakesDotConfig", {}, false, u".config/quelvor"_s},
    {"RelativeConfigHomeIsIgnored", u"konfig"_s, true, u".config/quelvor"_s},
};

INSTANTIATE_TEST_SUITE_P(Locations, UserSettings, testing::ValuesIn(locationCases), RowName());

class SettingsLocation : public ::testing::Test
{
protected:
    RunOptions options() const
    {
        RunOptions o;
        o.environment = {u"HOME="_s + home.path(), u"XDG_CONFIG_HOME="_s + home.file(u"k"_s)};
        return o;
    }
    QString user() const { return home.file(u"k/quelvor"_s); }

    ProgramFolder program;
    TempDir home;
};

// A copy beside the program, even one in another case of its name, decides alone.
TEST_F(SettingsLocation, FileBesideTheProgramWins)
{
    layUserFiles(home, u"k/quelvor"_s);
    program.write(u"quelvor.ini"_s, "[Main]\r\nInputDat=auftrag.txt\r\nMailSend=1\r\n"
                                    "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n");
    program.write(u"auftrag.txt"_s, "#AN#neben@example.org\r\n#BT#Neben\r\n#SE#\r\n");
    const ProgramResult r = program.run(options());
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ASSERT_GE(r.lines.size(), 2);
    EXPECT_EQ(r.lines[1], u"Lesen "_s + program.file(u"QUELVOR.INI."_s));
    const QList<ParsedMail> mails = program.outboxMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].to, QStringList{u"neben@example.org"_s});
    EXPECT_FALSE(QFile::exists(user() + u"/Postausgang"_s));
}

// With neither file the reading line names the one beside the program, as without a user
// file, and the report says it is missing.
TEST_F(SettingsLocation, WithoutEitherFileTheOneBesideTheProgramIsNamed)
{
    const ProgramResult r = program.run(options());
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_GE(r.lines.size(), 2);
    EXPECT_EQ(r.lines[1], u"Lesen "_s + program.file(u"QUELVOR.INI."_s));
    EXPECT_TRUE(r.errors.contains(program.file(u"QUELVOR.INI"_s) + u" fehlt"_s))
        << r.errors.toStdString();
}

TEST_F(SettingsLocation, HelpNamesTheFileThatIsRead)
{
    layUserFiles(home, u"k/quelvor"_s);
    RunOptions o = options();
    o.arguments = {u"--help"_s};
    const ProgramResult r = program.run(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.lines.contains(u"  "_s + user() + u"/QUELVOR.INI"_s))
        << qPrintable(r.lines.join(u'\n'));
}

// The queue run reads the same file: what a run queued beside it while the server was away,
// a later -q delivers from there.
TEST_F(SettingsLocation, QueueRunTakesItsQueueFromTheUserFile)
{
    const quint16 port = freePort();
    layUserFiles(home, u"k/quelvor"_s,
                 "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n"
                 "[Mailsystem]\r\nTransport=smtp\r\nServer=smtp://127.0.0.1:" +
                     QByteArray::number(port) +
                     "\r\nAbsender=quelvor@example.org\r\nAdressbuch=buch.vcf\r\n"
                     "Warteschlange=1\r\nProtokoll=quelvor.log\r\nZeitlimit=20\r\n");
    const ProgramResult queued = program.run(options());
    EXPECT_EQ(queued.exitCode, 0) << queued.errors.toStdString();

    SmtpServerOptions serverOptions;
    serverOptions.port = port;
    SmtpServer server(std::move(serverOptions));
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    RunOptions q = options();
    q.arguments = {u"-q"_s};
    const ProgramResult delivered = program.run(q);
    EXPECT_EQ(delivered.exitCode, 0) << delivered.errors.toStdString();
    const QList<CapturedMessage> received = server.messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].recipients, QStringList{u"hans@example.org"_s});
    EXPECT_EQ(entries(program.path()), QStringList{u"quelvor"_s});
}

} // namespace
