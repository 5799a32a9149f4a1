// The file a run reads on Windows: only disk files are opened, through a handle that lets
// other programs go on reading, writing, renaming or removing it.
#include "core/Error.h"
#include "platform/system/InputFile.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <windows.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// The pointer leads into the string's own buffer and is valid only while that string lives
// unchanged. Passing a temporary works within one call expression, because it lives until the
// whole expression is done.
LPCWSTR native(const QString& path)
{
    return reinterpret_cast<LPCWSTR>(path.utf16());
}

// A handle of another program's, closed at the end of the test.
struct Held
{
    // Takes over the handle, even a failed one, so each test checks it against
    // INVALID_HANDLE_VALUE before relying on it.
    explicit Held(HANDLE h) : handle(h) {}
    ~Held()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
    // A copy would close the same handle twice. Returning a Held by value still works, since the
    // object is built directly in the caller's variable.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    HANDLE handle;
};

// Windows checks sharing per handle, not per process, so a second handle in this process acts like
// another program's. access is what this handle may do, share is what other handles may do while
// it is open. OPEN_EXISTING means the file has to be there already.
Held openAsAnotherProgram(const QString& path, DWORD access, DWORD share)
{
    return Held(::CreateFileW(native(QDir::toNativeSeparators(path)), access, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The process id keeps test processes running at the same time apart. Both the test body and the
// namedPipe row call this, so it has to give the same name each time.
QString pipeName()
{
    return u"//./pipe/quelvor-test-"_s + QString::number(::GetCurrentProcessId());
}

struct KindCase
{
    const char* name;
    // A function, because the temporary folder doesn't exist yet when the rows are built.
    std::function<QString(const test::TempDir&)> path;
    QString reason;
};
QUELVOR_ROW_PRINTER(KindCase)

class OnlyDiskFiles : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(OnlyDiskFiles, AnythingElseIs75)
{
    test::TempDir dir;
    // A pipe that waits for a client: opening it connects at once.
    const Held pipe(::CreateNamedPipeW(native(QDir::toNativeSeparators(pipeName())),
                                       PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                       nullptr));
    // Without the pipe, the namedPipe row would be testing a missing path.
    ASSERT_NE(pipe.handle, INVALID_HANDLE_VALUE);
    const QString path = GetParam().path(dir);
    const Error e = test::errorOf([&] { system::InputFile file(path); });
    EXPECT_EQ(e.number(), err::PathFileAccess);
    EXPECT_EQ(e.source(), u"Quelvor"_s);
    EXPECT_EQ(e.description(), u"Fehler beim Zugriff auf Pfad/Datei: "_s + path + u" ("_s +
                                   GetParam().reason + u')');
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, OnlyDiskFiles, ::testing::Values(
    KindCase{"nulDevice", [](const test::TempDir&) { return u"NUL"_s; },
             u"Ist ein Gerät, keine reguläre Datei"_s},
    KindCase{"namedPipe", [](const test::TempDir&) { return pipeName(); },
             u"Ist eine Pipe, keine reguläre Datei"_s},
    KindCase{"folder", [](const test::TempDir& d) { return d.path(); },
             u"Ist ein Verzeichnis"_s},
    KindCase{"folderWithBackslashes", [](const test::TempDir& d) {
        return QDir::toNativeSeparators(d.path());
    }, u"Ist ein Verzeichnis"_s}),
    quelvor::test::RowName());
// clang-format on

struct PathCase
{
    const char* name;
    // Written with forward slashes; the test derives the form with backslashes from it.
    QString relative;
    qint32 number;
    QString reason;
};
QUELVOR_ROW_PRINTER(PathCase)

class MissingPaths : public ::testing::TestWithParam<PathCase>
{
};

// Either separator names the same file; the error names the path as it was given.
TEST_P(MissingPaths, AreTheFileErrorsOfLinux)
{
    test::TempDir dir;
    dir.write(u"datei"_s, "x");
    for (const QString& path :
         {dir.file(GetParam().relative), QDir::toNativeSeparators(dir.file(GetParam().relative))}) {
        const Error e = test::errorOf([&] { system::InputFile file(path); });
        EXPECT_EQ(e.number(), GetParam().number) << path.toStdString();
        // Drops the text before the first ": " and keeps the rest. The colon of a drive, as in
        // "C:/", has no blank behind it and doesn't split the path.
        EXPECT_EQ(e.description().section(u": "_s, 1), path + u" ("_s + GetParam().reason + u')');
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, MissingPaths, ::testing::Values(
    PathCase{"missingFile", u"fehlt.txt"_s, 53, u"Datei nicht vorhanden"_s},
    PathCase{"missingFolder", u"ordner/fehlt.txt"_s, 76, u"Pfad nicht vorhanden"_s},
    PathCase{"missingFolders", u"a/b/fehlt.txt"_s, 76, u"Pfad nicht vorhanden"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(InputFile, AFileAnotherProgramStillWritesIsRead)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, "inhalt");
    // The writer lets others only read. The open below must in turn allow writing, or it would
    // clash with the write access this handle already has.
    const Held writer = openAsAnotherProgram(path, GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
    system::InputFile file(path);
    char buffer[16];
    // The buffer has room for 16 bytes but the file has 6, so read returns the shorter count. It
    // adds no end mark that the comparison could rely on, hence the explicit length.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "inhalt");
}

TEST(InputFile, AFileAnotherProgramHoldsAloneIs75WithTheReason)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, "inhalt");
    // A share mode of 0 refuses every further open, even one just for reading.
    const Held owner = openAsAnotherProgram(path, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(owner.handle, INVALID_HANDLE_VALUE);
    const Error e = test::errorOf([&] { system::InputFile file(path); });
    EXPECT_EQ(e.number(), err::PathFileAccess);
    EXPECT_EQ(e.description(), u"Fehler beim Zugriff auf Pfad/Datei: "_s + path +
                                   u" (Die Datei wird von einem anderen Prozess verwendet)"_s);
}

// While the run holds the file, the program that made it may still rename or remove it.
TEST(InputFile, AnOpenFileCanStillBeRenamedAndRemoved)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, "inhalt");
    // The handle stays open through both calls below. Windows allows a rename or removal then only
    // if the open handle shares delete access. Being declared after dir, file is closed before dir
    // is destroyed.
    system::InputFile file(path);
    EXPECT_TRUE(QFile::rename(path, dir.file(u"alt.txt"_s)));
    EXPECT_TRUE(QFile::remove(dir.file(u"alt.txt"_s)));
}

TEST(InputFile, ReadsAheadWithoutMovingItsPosition)
{
    test::TempDir dir;
    // The CRs lie at offset 2 and at 70006, the last byte. There is no y, so that search has to
    // run to the end of the file before it can say no.
    system::InputFile file(dir.write(u"job.txt"_s, "ab\r\ncd" + QByteArray(70000, 'x') + "\r"));
    char buffer[4];
    ASSERT_EQ(file.read(buffer, 2), 2);
    EXPECT_TRUE(file.containsFrom(2, '\r'));
    EXPECT_TRUE(file.containsFrom(70000, '\r'));
    EXPECT_FALSE(file.containsFrom(6, 'y'));
    // Continues at offset 2, where the first read stopped, although the searches went to the end
    // of the file in between.
    ASSERT_EQ(file.read(buffer, 4), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "\r\ncd");
}

} // namespace
