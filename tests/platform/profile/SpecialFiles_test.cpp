// Files that are no settings files: FIFOs, devices and links to them read as missing.
#include "platform/profile/ProfileReader.h"
#include "support/Hangs.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::profile::readableFile;
using quelvor::profile::readKeyNames;
using quelvor::profile::readProfileString;
using quelvor::test::TempDir;

namespace {

// The fallback is a text that stands in no file here, so getting it back shows that nothing was
// read, which an empty default could not tell from an empty value.
const QString Default = u"?"_s;

TEST(ReadProfileStringFile, FifoReadsAsMissingAtOnce)
{
    TempDir dir;
    const QString path = dir.file(u"QUELVOR.INI"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer. This first read therefore runs
    // inside releasingFifo, where a blocked open ends with the given message instead of hanging
    // the whole run. The two calls after it have no such guard.
    const QString value = quelvor::test::releasingFifo(path, "the read waited for a writer", [&] {
        return readProfileString(u"Main"_s, u"k"_s, Default, 250, path);
    });
    EXPECT_EQ(value, Default);
    EXPECT_TRUE(readKeyNames(u"Main"_s, path).isEmpty());
    EXPECT_EQ(readableFile(path), QString());
}

TEST(ReadProfileStringFile, EndlessDeviceReadsAsMissing)
{
    TempDir dir;
    const QString path = dir.file(u"QUELVOR.INI"_s);
    // /dev/zero opens at once but has no end, so a reader that reads to the end of the file before
    // parsing would not come back.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, path), Default);
    EXPECT_TRUE(readKeyNames(u"Main"_s, path).isEmpty());
    EXPECT_EQ(readableFile(path), QString());
}

TEST(ReadProfileStringFile, LinkToARegularFileIsRead)
{
    TempDir dir;
    const QString target = dir.write(u"echt.ini"_s, "[Main]\nk=v\n");
    const QString path = dir.file(u"QUELVOR.INI"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
    EXPECT_EQ(readProfileString(u"Main"_s, u"k"_s, Default, 250, path), u"v"_s);
    // The path comes back as it was asked for, the link's own and not that of echt.ini.
    EXPECT_EQ(readableFile(path), path);
}

} // namespace
