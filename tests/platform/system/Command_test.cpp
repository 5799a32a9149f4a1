/*
 * Runs real shell commands through runForFirstLine and checks the result: either a first line
 * without its line end, or a failure text and no line. Two tables of commands cover what counts as
 * a line and what counts as a failure; the single tests look at what the command inherits, where
 * it runs and when waiting for it stops. Commands that should print something secret print the
 * word Sesam, which the failure text must not repeat. The last two tests leave a background sleep
 * whose process number passes through a file named kind, so that the test can watch it or end it.
 */
#include "platform/system/Command.h"
#include "support/Cases.h"
#include "support/Hangs.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using quelvor::system::runForFirstLine;

namespace {

// The result holds the line as bytes; it is decoded as UTF-8 here so that it compares with the
// expected text and prints readably.
QString firstLineOf(const quelvor::system::CommandResult& result)
{
    return QString::fromUtf8(result.firstLine.bytes());
}

// --- what counts as the first line -------------------------------------------------------

struct LineCase
{
    const char* name;
    QString command;
    QString firstLine;
};
QUELVOR_ROW_PRINTER(LineCase)

class FirstLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(FirstLine, IsTakenWithoutItsLineEnd)
{
    // The empty second argument names no folder, and 20 seconds is only a bound for a hang: the
    // commands in the tables end far sooner.
    const auto result = runForFirstLine(GetParam().command, {}, 20s);
    ASSERT_TRUE(result.succeeded()) << result.failure.toStdString();
    EXPECT_EQ(firstLineOf(result), GetParam().firstLine);
}

// The doubled backslashes reach the shell as single ones, so its printf makes the control
// characters: 'abc\\r\\n' arrives as abc, CR, LF and must give abc. In ArrivingInPieces the line
// is complete only with the second piece, ab + cd. The last case prints 64 * 1024 = 65536
// characters without a line end, the longest line still accepted.
INSTANTIATE_TEST_SUITE_P(
    Command, FirstLine,
    ::testing::Values(
        LineCase{"OneLine", u"echo 'Geheim 7f3a!'"_s, u"Geheim 7f3a!"_s},
        LineCase{"NoLineEnd", u"printf 'token-ohne-Ende'"_s, u"token-ohne-Ende"_s},
        LineCase{"CrLf", u"printf 'abc\\r\\nrest\\r\\n'"_s, u"abc"_s},
        // pass show prints the password, then the rest of the entry.
        LineCase{"PassEntry", u"printf 'pw\\nurl: mail.example\\nuser: hans\\n'"_s, u"pw"_s},
        LineCase{"BlanksStay", u"echo '  pw  '"_s, u"  pw  "_s},
        LineCase{"Utf8", u"echo 'Grüße-ß'"_s, u"Grüße-ß"_s},
        // More than a pipe holds after the line: read to the end, the command is not
        // broken off with SIGPIPE.
        LineCase{"MuchMoreAfterTheLine", u"echo pw; head -c 1000000 /dev/zero; exit 0"_s, u"pw"_s},
        LineCase{"ArrivingInPieces", u"printf 'ab'; sleep 0.2; printf 'cd\\nef'"_s, u"abcd"_s},
        LineCase{"StandardErrorIsNotOutput", u"echo fehler >&2; echo pw"_s, u"pw"_s},
        LineCase{"AtTheLimitOfItsLength", u"head -c 65536 /dev/zero | tr '\\0' x"_s,
                 QString(65536, u'x')}),
    quelvor::test::RowName());

// --- what is a failure, and that it never shows the output ---------------------------------

struct FailureCase
{
    const char* name;
    QString command;
    // Only a part, because the rest of the text may name the command or add detail.
    QString failure; // a part of the text
};
QUELVOR_ROW_PRINTER(FailureCase)

class Failure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(Failure, GivesNoLineAndATextWithoutTheOutput)
{
    const auto result = runForFirstLine(GetParam().command, {}, 20s);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.firstLine.isEmpty());
    EXPECT_TRUE(result.failure.contains(GetParam().failure)) << result.failure.toStdString();
    // Sesam stands in the output of most cases and in MissingProgram as an argument of the
    // command, so neither may leak into a text that could end up in a log.
    EXPECT_FALSE(result.failure.contains(u"Sesam"_s)) << result.failure.toStdString();
}

// In KilledBySignal, $$ is the shell's own number, so the shell itself dies and not a child whose
// status it would pass on. The byte \\377 (0xFF) occurs nowhere in valid UTF-8. LongerThanTheLimit
// prints 5 + 70000 bytes without a line end, past the 65536 that the table above still accepts. A
// command of blanks alone counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Command, Failure,
    ::testing::Values(
        FailureCase{"NonZeroStatus", u"echo Sesam; exit 3"_s, u"endet mit Status 3"_s},
        FailureCase{"MissingProgram", u"/nicht/da/helfer Sesam"_s,
                    u"endet mit Status 127: Befehl nicht gefunden"_s},
        FailureCase{"KilledBySignal", u"echo Sesam; kill -9 $$"_s, u"Signal 9"_s},
        FailureCase{"NoOutput", u"true"_s, u"gibt nichts aus"_s},
        FailureCase{"EmptyFirstLine", u"echo; echo Sesam"_s, u"leere erste Zeile"_s},
        FailureCase{"OnlyCrLf", u"printf '\\r\\nSesam'"_s, u"leere erste Zeile"_s},
        FailureCase{"NotUtf8", u"printf 'Sesam\\377'"_s, u"UTF-8"_s},
        FailureCase{"Nul", u"printf 'Ses\\000am'"_s, u"NUL"_s},
        FailureCase{"LongerThanTheLimit", u"printf Sesam; head -c 70000 /dev/zero | tr '\\0' x"_s,
                    u"64 KiB"_s},
        FailureCase{"EmptyCommand", u"  "_s, u"leer"_s}),
    quelvor::test::RowName());

// --- no terminal, no waiting for ever -------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    NoTerminal, FirstLine,
    ::testing::Values(
        // Standard input is /dev/null: cat ends at once instead of waiting for a line.
        LineCase{"StandardInputIsDevNull", u"cat; echo gelesen"_s, u"gelesen"_s},
        LineCase{"NoControllingTerminal",
                 u"if (exec 3</dev/tty) 2>/dev/null; then echo terminal; else echo kein; fi"_s,
                 u"kein"_s},
        // Field 6 of /proc/PID/stat is the session: the shell leads its own.
        LineCase{"ASessionOfItsOwn",
                 u"read -r p c s pp g sid rest < /proc/$$/stat; "
                 u"if [ \"$sid\" = \"$$\" ]; then echo eigene; else echo fremde; fi"_s,
                 u"eigene"_s}),
    quelvor::test::RowName());

// A descriptor without O_CLOEXEC survives an exec unless it is closed on purpose. The shell looks
// for its number among its own in /proc, so the file has to stay open here until the command has
// ended.
TEST(Command, GetsNoDescriptorOfTheProgram)
{
    quelvor::test::TempDir dir;
    const QString path = dir.write(u"offen"_s, "x");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY); // no O_CLOEXEC
    // Numbers 0 to 2 exist in the shell in any case, so finding one of them there would prove
    // nothing.
    ASSERT_GE(fd, 3);
    const auto result = runForFirstLine(
        u"if [ -e /proc/$$/fd/%1 ]; then echo offen; else echo zu; fi"_s.arg(fd), {}, 20s);
    ::close(fd);
    ASSERT_TRUE(result.succeeded()) << result.failure.toStdString();
    EXPECT_EQ(firstLineOf(result), u"zu"_s);
}

TEST(Command, RunsInTheGivenFolder)
{
    quelvor::test::TempDir dir;
    dir.write(u"token.sh"_s, "echo aus-dem-ordner\n");
    // The script is named relative to the current folder, so it is found only if the command
    // really starts in dir.
    const auto result = runForFirstLine(u"sh ./token.sh"_s, dir.path(), 20s);
    ASSERT_TRUE(result.succeeded()) << result.failure.toStdString();
    EXPECT_EQ(firstLineOf(result), u"aus-dem-ordner"_s);
}

bool processGone(pid_t pid)
{
    // Gone, or a zombie waiting for a reaper that this container may not have.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The state follows the program name, which stands in brackets and may itself hold blanks or
    // brackets; hence the search for the last one. In "42 (sleep) Z 1" it is at index 9, and 9 + 2
    // = 11 is the Z.
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

TEST(Command, ThatRunsTooLongIsKilledWithItsChildren)
{
    quelvor::test::TempDir dir;
    QElapsedTimer clock;
    clock.start();
    // The shell notes the number of its sleep in kind and then waits for it, so it is still
    // running when the 500 ms are over. Sesam has been printed by then, yet neither the line nor
    // the text may show it.
    const auto result =
        runForFirstLine(u"sleep 300 & echo $! > kind; echo Sesam; wait"_s, dir.path(), 500ms);
    EXPECT_LT(clock.elapsed(), quelvor::test::hangBoundMs(500));
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.firstLine.isEmpty());
    EXPECT_TRUE(result.failure.contains(u"500 Millisekunden"_s)) << result.failure.toStdString();
    EXPECT_FALSE(result.failure.contains(u"Sesam"_s));

    const pid_t child = pid_t(quelvor::test::readAll(dir.file(u"kind"_s)).trimmed().toInt());
    ASSERT_GT(child, 0);
    QElapsedTimer gone;
    gone.start();
    // A killed process does not vanish at the instant of the signal, so its state is asked every
    // 20 ms for up to 10 seconds.
    while (!processGone(child) && gone.elapsed() < 10000)
        usleep(20000);
    EXPECT_TRUE(processGone(child));
    // If the expectation failed, the sleep would otherwise outlive the test by up to 300 seconds.
    if (!processGone(child))
        ::kill(child, SIGKILL);
}

TEST(Command, ThatEndsIsNotWaitedForWhileAChildKeepsTheOutputOpen)
{
    quelvor::test::TempDir dir;
    QElapsedTimer clock;
    clock.start();
    const auto result = runForFirstLine(u"sleep 300 & echo $! > kind; echo pw"_s, dir.path(), 60s);
    // The sleep inherits standard output, so the pipe stays open after the shell has ended.
    // Waiting for the end of the output would last until the limit of 60 seconds; 30 seconds tells
    // the two apart even on a slow machine.
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_TRUE(result.succeeded()) << result.failure.toStdString();
    EXPECT_EQ(firstLineOf(result), u"pw"_s);
    const pid_t child = pid_t(quelvor::test::readAll(dir.file(u"kind"_s)).trimmed().toInt());
    // The text may fail to give a number, and toInt then yields 0; kill with 0 would hit the
    // test's own process group.
    if (child > 0)
        ::kill(child, SIGKILL);
}

} // namespace
