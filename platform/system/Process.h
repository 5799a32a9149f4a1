#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>

namespace quelvor::system {

// No core dump of this process, and no other process of the user may read its memory: it
// holds the login password.
void protectMemory();

// The most of a program's standard error kept for a report; the rest is read and dropped, so
// that a program that writes without end cannot make this one hold it.
inline constexpr qsizetype MaxKeptErrorOutput = 4096;

struct ProgramResult
{
    enum class Outcome
    {
        Ended,         // status holds how
        InputNotTaken, // the limit passed while it took no more of its input; killed
        DidNotEnd,     // the limit passed after its input was closed; killed
        DidNotStart,   // startError holds the reason
    };
    Outcome outcome = Outcome::DidNotStart;
    int status = 0;         // as waitpid gives it
    int startError = 0;     // an errno value
    QByteArray errorOutput; // the start of its standard error, at most MaxKeptErrorOutput
    bool errorOutputCut = false;
};

// Runs the program at path (never looked up on PATH, never through a shell) with arguments
// (argument 0 included), input on its standard input and standard output dropped. It runs in
// a process group of its own: when the limit passes, first while it takes no more of its
// input, then after its input is closed, the whole group is killed, so that nothing it
// started lives on. What it leaves running after a normal end is its own affair. It gets no
// descriptor of this program beyond the three standard ones, and the default signal actions.
ProgramResult runProgram(const QByteArray& path, const QList<QByteArray>& arguments,
                         const QByteArray& input, std::chrono::milliseconds limit);

} // namespace quelvor::system
