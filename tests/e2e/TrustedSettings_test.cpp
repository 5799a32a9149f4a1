// Settings that name a program to run are used only when no one but the user can change
// them, and the sendmail program is found by one rule.

#include "ProgramSupport.h"
#include "support/Cases.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quelvor::test;

namespace {

const QByteArray Sendmail = "[Main]\r\nInputDat=job.txt\r\nMailSend=1\r\n[Mailsystem]\r\n"
                            "Transport=sendmail\r\nSendmail=./sendmail\r\n"
                            "Absender=quelvor@example.org\r\n";
// One finished item with a plain address, so no address book is needed and one successful run
// leaves exactly one args.* file.
const QByteArray Job = "#AN#anna@example.org\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n";

enum class Weakness
{
    WorldWritable,
    GroupWritable,
    OtherOwner,
    LinkIntoOpenFolder,
};

// One way of leaving the settings open to others, with the piece of the report that must explain
// it.
struct WeakCase
{
    const char* name;
    Weakness weakness;
    QString says;
};
QUELVOR_ROW_PRINTER(WeakCase)

class WeakSettings : public ::testing::TestWithParam<WeakCase>
{
protected:
    // The two folders are separate, so a link in the first can point to a file that lies outside
    // the program's folder.
    ProgramFolder folder;
    TempDir elsewhere;
};

// Each row starts from the same working setup and spoils one thing about the settings file. The
// run must then end with status 1, name the file or folder at fault and give the reason.
TEST_P(WeakSettings, NamingSendmailAreRefusedBeforeAnythingRuns)
{
    layStandInSendmail(folder);
    folder.write(u"job.txt"_s, Job);
    const QString ini = folder.write(u"QUELVOR.INI"_s, Sendmail);
    QString named = ini; // the file the text must name
    switch (GetParam().weakness) {
    // 0666 lets group and others write, while 0620 below gives the write bit to the group alone,
    // so each bit is tested as a reason of its own.
    case Weakness::WorldWritable:
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0666), 0);
        break;
    case Weakness::GroupWritable:
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0620), 0);
        break;
    case Weakness::OtherOwner:
        // Another user's file, however its mode: as root, only root's own files count.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give a file away";
        // The number needs no account on the machine, and the expected text repeats it as "UID
        // 65534", so both must change together.
        ASSERT_EQ(::chown(QFile::encodeName(ini).constData(), 65534, 65534), 0);
        break;
    // The file keeps mode 0600 and its owner, which leaves the 0777 folder as the reason to
    // refuse. The rename has to come before the link, because QFile::link fails while something
    // still stands at the link's name.
    case Weakness::LinkIntoOpenFolder: {
        const QString open = elsewhere.file(u"offen"_s);
        ASSERT_TRUE(QDir().mkpath(open));
        ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
        const QString target = open + u"/QUELVOR.INI"_s;
        ASSERT_TRUE(QFile::rename(ini, target));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(target, ini));
        // The report has to name the folder, since changing the mode of the file would not help.
        named = open;
        break;
    }
    }
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32002, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(named)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(GetParam().says)) << r.errors.toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList({u"args.*"_s}, QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WeakSettings,
    ::testing::Values(WeakCase{"WorldWritable", Weakness::WorldWritable, u"chmod go-w"_s},
                      WeakCase{"GroupWritable", Weakness::GroupWritable, u"chmod go-w"_s},
                      WeakCase{"OtherOwner", Weakness::OtherOwner,
                               u"gehört einem anderen Benutzer (UID 65534)"_s},
                      WeakCase{"LinkIntoOpenFolder", Weakness::LinkIntoOpenFolder,
                               u"für andere beschreibbar"_s}),
    quelvor::test::RowName());

TEST(TrustedSettings, ALinkToAnOwnFileInAClosedFolderIsUsed)
{
    ProgramFolder folder;
    TempDir elsewhere;
    layStandInSendmail(folder);
    folder.write(u"job.txt"_s, Job);
    const QString target = elsewhere.write(u"QUELVOR.INI"_s, Sendmail);
    ASSERT_TRUE(QFile::link(target, folder.file(u"QUELVOR.INI"_s)));
    // Relative paths still start at the program's folder.
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList({u"args.*"_s}, QDir::Files).size(), 1);
}

TEST(SendmailName, WithoutASlashIsLookedUpOnPathOnly)
{
    ProgramFolder folder;
    layStandInSendmail(folder);
    // No program of this name may exist in /usr/bin or /bin, or the first run below would find it
    // and succeed.
    QFile::rename(folder.file(u"sendmail"_s), folder.file(u"fake-sendmail"_s));
    folder.write(u"job.txt"_s, Job);
    QByteArray ini = Sendmail;
    ini.replace("Sendmail=./sendmail", "Sendmail=fake-sendmail");
    folder.write(u"QUELVOR.INI"_s, ini);

    // In the program's folder, the current one, but not on PATH: refused at sign-on.
    RunOptions options;
    options.environment = {u"PATH=/usr/bin:/bin"_s};
    const ProgramResult missing = folder.run(options);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains(u"\"fake-sendmail\" ist kein ausführbares Programm in "
                                        u"einem Ordner des PATH"_s))
        << missing.errors.toStdString();
    EXPECT_TRUE(missing.errors.contains(u"\"Sendmail\" im Abschnitt [Mailsystem]"_s));
    // A report without execvp shows that the lookup refused the name, not a failed attempt to
    // start it.
    EXPECT_FALSE(missing.errors.contains(u"execvp"_s));

    // The assignment replaces the earlier list, so the second run gets a single PATH, now with the
    // program's folder in front.
    options.environment = {u"PATH="_s + folder.path() + u":/usr/bin:/bin"_s};
    const ProgramResult found = folder.run(options);
    EXPECT_EQ(found.exitCode, 0) << found.errors.toStdString();
    // Counts the files of both runs: one from this run and none from the refused one.
    EXPECT_EQ(QDir(folder.path()).entryList({u"args.*"_s}, QDir::Files).size(), 1);
}

} // namespace
