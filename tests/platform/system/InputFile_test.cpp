// The file a run reads on Linux: only regular files are opened, at once and without blocking
// on a FIFO; a link to one is followed; a read that fails is 57.
#include "core/Error.h"
#include "platform/system/ChangedFiles.h"
#include "platform/system/InputFile.h"
#include "platform/system/SystemReason.h"
#include "platform/system/TextFile.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Hangs.h"
#include "support/TempDir.h"

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quelvor;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The encoding QFile itself uses for names, so that the system calls here and the Qt calls mean
// the same file.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void makeFifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(native(path).constData(), 0600), 0);
}

// Binding creates the entry in the file system, and closing the descriptor does not remove it. A
// path of kind socket stays behind although nobody listens.
void makeSocket(const QString& path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = native(path);
    // sun_path has a fixed length. Staying strictly below it leaves at least one byte of the
    // zeroed structure as the terminator.
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    std::copy(name.cbegin(), name.cend(), address.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(s);
}

void link(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(native(target).constData(), native(path).constData()), 0);
}

// The error of opening path, raised within a generous bound: a FIFO that blocked the open
// is released by a writer, so the test fails instead of hanging.
Error openError(const QString& path)
{
    // Kept in a variable because c_str() points into it and must stay valid for the whole call.
    const std::string blocked = "the open of " + path.toStdString() + " blocked";
    return test::releasingFifo(path, blocked.c_str(), [path] {
        return test::errorOf([&] { system::InputFile file(path); });
    });
}

// A thing that is no regular file: make lays it into the folder if needed and returns the path to
// open, which may also lie outside, as /dev/zero does. The reason is a part of the description,
// which differs by kind.
struct KindCase
{
    const char* name;
    std::function<QString(const test::TempDir&)> make;
    QString reason;
};
QUELVOR_ROW_PRINTER(KindCase)

class OnlyRegularFiles : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(OnlyRegularFiles, AnythingElseIs75AtOnce)
{
    test::TempDir dir;
    const QString path = GetParam().make(dir);
    const auto start = std::chrono::steady_clock::now();
    const Error e = openError(path);
    // releasingFifo makes sure that the open ends at all; the time shows that it did not have to
    // wait first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(e.number(), err::PathFileAccess);
    EXPECT_EQ(e.source(), u"Quelvor"_s);
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(GetParam().reason)) << e.description().toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, OnlyRegularFiles, ::testing::Values(
    KindCase{"fifoWithoutWriter", [](const test::TempDir& d) {
        makeFifo(d.file(u"job.txt"_s));
        return d.file(u"job.txt"_s);
    }, u"FIFO"_s},
    KindCase{"linkToFifo", [](const test::TempDir& d) {
        makeFifo(d.file(u"pipe"_s));
        link(d.file(u"pipe"_s), d.file(u"job.txt"_s));
        return d.file(u"job.txt"_s);
    }, u"FIFO"_s},
    KindCase{"devZero", [](const test::TempDir&) { return u"/dev/zero"_s; }, u"Gerät"_s},
    KindCase{"linkToDevZero", [](const test::TempDir& d) {
        link(u"/dev/zero"_s, d.file(u"job.txt"_s));
        return d.file(u"job.txt"_s);
    }, u"Gerät"_s},
    KindCase{"folder", [](const test::TempDir& d) { return d.path(); }, u"Ist ein Verzeichnis"_s},
    KindCase{"socket", [](const test::TempDir& d) {
        makeSocket(d.file(u"s"_s));
        return d.file(u"s"_s);
    }, u"Ist ein Socket"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(InputFile, LinkToARegularFileIsRead)
{
    test::TempDir dir;
    dir.write(u"echt.txt"_s, "inhalt");
    link(dir.file(u"echt.txt"_s), dir.file(u"job.txt"_s));
    system::InputFile file(dir.file(u"job.txt"_s));
    char buffer[16];
    // Of the 16 bytes asked for, the 6 of "inhalt" come back. The buffer gets no terminator, which
    // is why the next line gives the length.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "inhalt");
    // This is the size of the target; a link's own size would be the length of the path it holds.
    EXPECT_EQ(file.sizeAtOpen(), 6);
}

TEST(InputFile, AFailedReadIs57WithTheReason)
{
    // The process's own memory: a regular file whose read at offset 0 (an address nothing is
    // mapped at) fails with EIO.
    const QString path = u"/proc/self/mem"_s;
    // The opening has to succeed and stands outside the lambda below, so the error caught there
    // can only come from the read.
    system::InputFile file(path);
    char buffer[16];
    const Error e = test::errorOf([&] { file.read(buffer, sizeof buffer); });
    EXPECT_EQ(e.number(), err::DeviceIo);
    EXPECT_EQ(e.description(), u"Geräte-E/A-Fehler: /proc/self/mem (Ein-/Ausgabefehler)"_s);
}

TEST(ChangedFile, ALinkToTheFileIsFollowedNotCompared)
{
    test::TempDir dir;
    test::writeOld(dir, u"echt.txt"_s, test::JobContent);
    link(dir.file(u"echt.txt"_s), dir.file(u"job.txt"_s));
    system::TextFile file(dir.file(u"job.txt"_s));
    QString line;
    ASSERT_TRUE(file.readLine(line));
    // The entry at this path is a link and the open file is its target. A check that looked at the
    // link itself would report another file here although nothing has changed.
    file.checkUnchanged();
    // Pointing the link at another file replaces the job file.
    test::writeOld(dir, u"anders.txt"_s, test::JobContent);
    // The new target has the same content and the same age, so the check has to notice that the
    // path now leads to another file.
    ASSERT_TRUE(QFile::remove(dir.file(u"job.txt"_s)));
    link(dir.file(u"anders.txt"_s), dir.file(u"job.txt"_s));
    EXPECT_EQ(test::errorOf([&] { file.checkUnchanged(); }).number(), err::PathFileAccess);
}

// Two changes Windows does not allow while the file is open.
TEST(ChangedFile, AReplaceOverTheOpenFileIsNoticed)
{
    test::TempDir dir;
    const QString path = test::writeOld(dir, u"job.txt"_s, test::JobContent);
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    const QString neu = test::writeOld(dir, u"neu.txt"_s, test::JobContent);
    // The system call replaces the existing file in one step; QFile::rename refuses when the new
    // name is already taken.
    ASSERT_EQ(::rename(native(neu).constData(), native(path).constData()), 0);
    const Error e = test::errorOf([&] { file.checkUnchanged(); });
    EXPECT_EQ(e.description(), u"Fehler beim Zugriff auf Pfad/Datei: "_s + path +
                                   u" (Datei während des Laufs durch eine andere ersetzt)"_s);
}

TEST(ChangedFile, ALinkLeftBehindIsAMove)
{
    test::TempDir dir;
    const QString path = test::writeOld(dir, u"job.txt"_s, test::JobContent);
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    // The leading colons choose the system's hard link and not the helper above, which makes
    // symbolic ones. With kopie as a second name, removing the first does not delete the file, so
    // the reason must be the move and not the deletion.
    ASSERT_EQ(::link(native(path).constData(), native(dir.file(u"kopie"_s)).constData()), 0);
    ASSERT_TRUE(QFile::remove(path));
    const Error e = test::errorOf([&] { file.checkUnchanged(); });
    EXPECT_EQ(e.description(), u"Fehler beim Zugriff auf Pfad/Datei: "_s + path +
                                   u" (Datei während des Laufs umbenannt oder verschoben)"_s);
}

} // namespace
