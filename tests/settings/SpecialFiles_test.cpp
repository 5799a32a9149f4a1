// What is no regular file reads as a missing one, at once and without growing: FIFOs, devices
// and links to them.
#include "settings/Initialisierung.h"
#include "settings/InitialisierungFixture.h"
#include "support/Hangs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelvor;
using namespace Qt::StringLiterals;
using quelvor::test::InitialisierungTest;
using quelvor::test::UserSettingsFile;

namespace {

TEST_F(InitialisierungTest, FifoOrDeviceReadsAsMissing)
{
    const QString path = dir.file(u"QUELVOR.INI"_s);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
    Settings e = Initialisierung(status, dir.path());
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.sMailUser, u"?"_s);
    EXPECT_TRUE(e.bMailDialog);
    EXPECT_EQ(e.sSettingsFile, QString());
    EXPECT_FALSE(e.bInputDatSet);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    e = test::releasingFifo(path, "the settings waited for a writer",
                            [&] { return Initialisierung(status, dir.path()); });
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.sSettingsFile, QString());
}

// A device of that name beside the program decides too; the user's file is then not read.
TEST_F(UserSettingsFile, ADeviceBesideTheProgramWins)
{
    config.write(u"quelvor/QUELVOR.INI"_s, "[Main]\nInputDat=benutzer.txt\n");
    const QString neben = dir.file(u"QUELVOR.INI"_s);
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(neben)), 0);
    const Settings e = Initialisierung(status, dir.path());
    EXPECT_EQ(status.texts.value(1), u"Lesen "_s + neben + u'.');
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.settingsFolder, dir.path());
}

} // namespace
