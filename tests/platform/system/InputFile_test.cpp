// The file a run reads: only regular files are opened, at once and without blocking on a
// FIFO; a read that fails is 57; a file that changes while it is open is noticed.
#include "core/Error.h"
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

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void makeFifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(native(path).constData(), 0600), 0);
}

void makeSocket(const QString& path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = native(path);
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
    const std::string blocked = "the open of " + path.toStdString() + " blocked";
    return test::releasingFifo(path, blocked.c_str(), [path] {
        return test::errorOf([&] { system::InputFile file(path); });
    });
}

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
    EXPECT_EQ(file.read(buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "inhalt");
    EXPECT_EQ(file.sizeAtOpen(), 6);
}

TEST(InputFile, AFailedReadIs57WithTheReason)
{
    // The process's own memory: a regular file whose read at offset 0 (an address nothing is
    // mapped at) fails with EIO.
    const QString path = u"/proc/self/mem"_s;
    system::InputFile file(path);
    char buffer[16];
    const Error e = test::errorOf([&] { file.read(buffer, sizeof buffer); });
    EXPECT_EQ(e.number(), err::DeviceIo);
    EXPECT_EQ(e.description(), u"Geräte-E/A-Fehler: /proc/self/mem (Ein-/Ausgabefehler)"_s);
}

// --- a file that changes while it is open ---------------------------------------------------

const QByteArray Inhalt = "#AN#a@example.org\r\n#SE#\r\n#AN#b@example.org\r\n#SE#\r\n";

// The file as it was written an hour ago, so that any change gives it a new time even on a
// file system whose clock ticks coarsely.
QString writeOld(const test::TempDir& dir, const QString& name, const QByteArray& content)
{
    QString path = dir.write(name, content);
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, native(path).constData(), times, 0);
    return path;
}

void rewrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset), bytes.size());
    ::close(fd);
}

struct ChangeCase
{
    const char* name;
    std::function<void(const test::TempDir&, const QString&)> change;
    QString reason;
};
QUELVOR_ROW_PRINTER(ChangeCase)

class ChangedFile : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(ChangedFile, IsNoticed)
{
    test::TempDir dir;
    const QString path = writeOld(dir, u"job.txt"_s, Inhalt);
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    file.checkUnchanged();
    GetParam().change(dir, path);
    // The rest of the old version still comes from the reader's block...
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, u"#SE#"_s);
    // ...which is why the check before a submission must fail.
    const Error e = test::errorOf([&] { file.checkUnchanged(); });
    EXPECT_EQ(e.number(), err::PathFileAccess);
    EXPECT_EQ(e.source(), u"Quelvor"_s);
    EXPECT_EQ(e.description(), u"Fehler beim Zugriff auf Pfad/Datei: "_s + path + u" ("_s +
                                   GetParam().reason + u')');
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, ChangedFile, ::testing::Values(
    ChangeCase{"truncated", [](const test::TempDir&, const QString& p) {
        ASSERT_EQ(::truncate(native(p).constData(), 21), 0);
    }, u"Datei während des Laufs geändert: jetzt 21 statt 50 Bytes"_s},
    ChangeCase{"appendedTo", [](const test::TempDir&, const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("#AN#c@example.org\r\n#SE#\r\n");
    }, u"Datei während des Laufs geändert: jetzt 75 statt 50 Bytes"_s},
    ChangeCase{"rewrittenInPlaceAtTheSameSize", [](const test::TempDir&, const QString& p) {
        rewrite(p, 25, "#AN#x@example.org");
    }, u"Datei während des Laufs geändert"_s},
    ChangeCase{"replacedByAnotherFile", [](const test::TempDir& d, const QString& p) {
        const QString neu = writeOld(d, u"neu.txt"_s, Inhalt);
        ASSERT_EQ(::rename(native(neu).constData(), native(p).constData()), 0);
    }, u"Datei während des Laufs durch eine andere ersetzt"_s},
    ChangeCase{"removed", [](const test::TempDir&, const QString& p) {
        ASSERT_TRUE(QFile::remove(p));
    }, u"Datei während des Laufs gelöscht"_s},
    ChangeCase{"movedAway", [](const test::TempDir& d, const QString& p) {
        ASSERT_EQ(::link(native(p).constData(), native(d.file(u"kopie"_s)).constData()), 0);
        ASSERT_TRUE(QFile::remove(p));
    }, u"Datei während des Laufs umbenannt oder verschoben"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(ChangedFile, ReadingAloneChangesNothing)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, Inhalt);
    system::TextFile file(path);
    QString line;
    while (file.readLine(line))
        file.checkUnchanged();
    file.checkUnchanged();
}

TEST(ChangedFile, ModeAccessTimeAndLinksAreNoChange)
{
    test::TempDir dir;
    const QString path = writeOld(dir, u"job.txt"_s, Inhalt);
    system::TextFile file(path);
    QString line;
    ASSERT_TRUE(file.readLine(line));
    ASSERT_EQ(::chmod(native(path).constData(), 0640), 0);
    const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, 0), 0);
    ASSERT_EQ(::link(native(path).constData(), native(dir.file(u"zweitname"_s)).constData()), 0);
    file.checkUnchanged();
    while (file.readLine(line)) {
    }
    file.checkUnchanged();
}

TEST(ChangedFile, ALinkToTheFileIsFollowedNotCompared)
{
    test::TempDir dir;
    writeOld(dir, u"echt.txt"_s, Inhalt);
    link(dir.file(u"echt.txt"_s), dir.file(u"job.txt"_s));
    system::TextFile file(dir.file(u"job.txt"_s));
    QString line;
    ASSERT_TRUE(file.readLine(line));
    file.checkUnchanged();
    // Pointing the link at another file replaces the job file.
    writeOld(dir, u"anders.txt"_s, Inhalt);
    ASSERT_TRUE(QFile::remove(dir.file(u"job.txt"_s)));
    link(dir.file(u"anders.txt"_s), dir.file(u"job.txt"_s));
    EXPECT_EQ(test::errorOf([&] { file.checkUnchanged(); }).number(), err::PathFileAccess);
}

} // namespace
