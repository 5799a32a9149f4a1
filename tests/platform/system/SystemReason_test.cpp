// The system's reason in a file error is German: made by real failures where this machine
// can make them, and by the table for the rest.
#include "core/Error.h"
#include "platform/system/InputFile.h"
#include "platform/system/SystemReason.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Returns the whole description, path included; the callers therefore compare only its end.
QString reasonOfOpening(const QString& path)
{
    return test::errorOf([&] { system::InputFile file(path); }).description();
}

struct ReasonCase
{
    const char* name;
    // The number as errno gives it; 0 stands for no error and gives an empty text.
    int error;
    QString text;
};
QUELVOR_ROW_PRINTER(ReasonCase)

class ReasonTable : public ::testing::TestWithParam<ReasonCase>
{
};

// EACCES and EPERM share one text. A number without an entry of its own is shown with its symbol,
// as 71 with EPROTO, and one that has no symbol either, such as 4000, stands alone.
TEST_P(ReasonTable, IsGerman)
{
    EXPECT_EQ(system::reasonText(GetParam().error), GetParam().text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, ReasonTable, ::testing::Values(
    ReasonCase{"ENOENT", ENOENT, u"Datei oder Verzeichnis nicht vorhanden"_s},
    ReasonCase{"EACCES", EACCES, u"Zugriff verweigert"_s},
    ReasonCase{"EPERM", EPERM, u"Zugriff verweigert"_s},
    ReasonCase{"EISDIR", EISDIR, u"Ist ein Verzeichnis"_s},
    ReasonCase{"ENOTDIR", ENOTDIR, u"Ist kein Verzeichnis"_s},
    ReasonCase{"ENOSPC", ENOSPC, u"Kein Platz mehr auf dem Gerät"_s},
    ReasonCase{"EROFS", EROFS, u"Dateisystem nur lesbar"_s},
    ReasonCase{"EIO", EIO, u"Ein-/Ausgabefehler"_s},
    ReasonCase{"ELOOP", ELOOP, u"Zu viele Ebenen symbolischer Verknüpfungen"_s},
    ReasonCase{"EMFILE", EMFILE, u"Zu viele offene Dateien"_s},
    ReasonCase{"ENAMETOOLONG", ENAMETOOLONG, u"Dateiname zu lang"_s},
    ReasonCase{"unknownNumberByItsSymbol", EPROTO, u"Systemfehler 71 (EPROTO)"_s},
    ReasonCase{"numberWithoutSymbol", 4000, u"Systemfehler 4000"_s},
    ReasonCase{"none", 0, QString()}),
    quelvor::test::RowName());
// clang-format on

TEST(SystemReason, NoNumberGivesTheCLibrarysEnglish)
{
    // Linux numbers its errors up to 133. The few gaps in between are asked too and must also give
    // a text of their own.
    for (int error = 1; error < 134; ++error) {
        const QString text = system::reasonText(error);
        EXPECT_FALSE(text.isEmpty()) << error;
        // Without a call of setlocale strerror answers in English, so finding its text in ours
        // would mean that it was passed through. Ignoring case also catches it with another
        // initial letter.
        EXPECT_FALSE(text.contains(QString::fromLatin1(std::strerror(error)), Qt::CaseInsensitive))
            << error << ": " << text.toStdString();
    }
}

// --- real failures --------------------------------------------------------------------------

// Lay something into the folder, open the file named there: the reason ends the text.
struct OpeningCase
{
    const char* name;
    // Prepares the folder, which is new and empty for each case.
    std::function<void(const test::TempDir&)> lay;
    QString opened; // in the folder
    QString reason; // the end of the description
};
QUELVOR_ROW_PRINTER(OpeningCase)

class SystemReasonOfOpening : public ::testing::TestWithParam<OpeningCase>
{
};

TEST_P(SystemReasonOfOpening, EndsTheDescription)
{
    const OpeningCase& c = GetParam();
    test::TempDir dir;
    // A failed ASSERT inside lay only leaves lay itself. Without this wrapper the test would go on
    // and open a path that was not set up.
    ASSERT_NO_FATAL_FAILURE(c.lay(dir));
    const QString description = reasonOfOpening(dir.file(c.opened));
    EXPECT_TRUE(description.endsWith(c.reason)) << description.toStdString();
}

// For the cases an empty folder is enough for: a name that is missing, and one of 300 characters,
// above the 255 bytes that Linux file systems usually allow.
void nothing(const test::TempDir&) {}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RealFailures, SystemReasonOfOpening, ::testing::Values(
    OpeningCase{"MissingFile", nothing, u"fehlt"_s,
                u"(Datei oder Verzeichnis nicht vorhanden)"_s},
    OpeningCase{"FileUsedAsFolder", [](const test::TempDir& d) { d.write(u"datei"_s, "x"); },
                u"datei/x"_s, u"(Ist kein Verzeichnis)"_s},
    OpeningCase{"LinkLoop", [](const test::TempDir& d) {
        // a leads to b and b back to a, so following them finds no end. The targets are relative
        // and are looked up in the folder of the links; the first link may be made before its
        // target exists.
        ASSERT_EQ(::symlink("b", native(d.file(u"a"_s)).constData()), 0);
        ASSERT_EQ(::symlink("a", native(d.file(u"b"_s)).constData()), 0);
    }, u"a"_s, u"(Zu viele Ebenen symbolischer Verknüpfungen)"_s},
    OpeningCase{"NameTooLong", nothing, QString(300, u'n'), u"(Dateiname zu lang)"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(SystemReasonOfRealFailures, Folder)
{
    test::TempDir dir;
    EXPECT_TRUE(reasonOfOpening(dir.path()).endsWith(u"(Ist ein Verzeichnis)"_s));
    // The kernel's own EISDIR, from reading a folder.
    const int fd = ::open(native(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    char c;
    EXPECT_LT(::read(fd, &c, 1), 0);
    // errno is used before the close below, which could overwrite it.
    EXPECT_EQ(system::reasonText(errno), u"Ist ein Verzeichnis"_s);
    ::close(fd);
}

// Forces a real EMFILE by lowering the process's own limit for one open, without having to use up
// all the descriptors.
TEST(SystemReasonOfRealFailures, TooManyOpenFiles)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, "x");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // No descriptor is free below the lowest free one.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit low = before;
    // The limit is one above the highest number allowed. If 5 is the lowest free one, 0 to 4 are
    // taken, and a limit of 5 refuses the next open. Only the soft limit goes down, since raising
    // it again up to the hard one needs no privilege.
    low.rlim_cur = rlim_t(lowest);
    // Only the open itself runs under the limit: the sanitizers' runtime needs descriptors
    // of its own for the checks in the error's construction.
    const QByteArray name = native(path);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // Saved at once, because the setrlimit that follows may change errno.
    const int error = errno;
    // Restored before anything is expected, as reporting a failure may itself need a descriptor.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(system::reasonText(error), u"Zu viele offene Dateien"_s);
}

TEST(SystemReasonOfRealFailures, NoAccess)
{
    test::TempDir dir;
    const QString path = dir.write(u"job.txt"_s, "x");
    // Mode 0 keeps out even the owner, but not root, so the refusal is made in two ways depending
    // on who runs the test.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(native(path).constData(), 0), 0);
        EXPECT_TRUE(reasonOfOpening(path).endsWith(u"(Zugriff verweigert)"_s));
        return;
    }
    // Root reads every file; running one that is not executable is refused to root too.
    EXPECT_NE(::access(native(path).constData(), X_OK), 0);
    EXPECT_EQ(system::reasonText(errno), u"Zugriff verweigert"_s);
}

TEST(SystemReasonOfRealFailures, DeviceFull)
{
    // /dev/full can be opened like any device, but a write to it fails with ENOSPC, which gives a
    // full disk without filling one.
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_LT(::write(fd, "x", 1), 0);
    EXPECT_EQ(system::reasonText(errno), u"Kein Platz mehr auf dem Gerät"_s);
    ::close(fd);
}

TEST(SystemReasonOfRealFailures, ReadError)
{
    // Opened outside the lambda, so that an error in opening could not pass for the read error
    // expected below.
    system::InputFile file(u"/proc/self/mem"_s);
    char buffer[8];
    EXPECT_TRUE(test::errorOf([&] { file.read(buffer, sizeof buffer); })
                    .description()
                    .endsWith(u"(Ein-/Ausgabefehler)"_s));
}

} // namespace
