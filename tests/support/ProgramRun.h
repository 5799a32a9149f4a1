#pragma once

// The real program in a program folder of its own: the binary beside a QUELVOR.INI, a job
// file and whatever else a test lays there, run with no display.

#include "support/TempDir.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <memory>

class QProcess;

namespace quelvor::test {

struct ProgramResult
{
    int exitCode = -1;
    QStringList lines;  // standard output, one status line each, time stamps removed
    QStringList stamps; // the time stamps of those lines
    QString errors;     // standard error
};

// A message as an independent parser (Python's email package) reads it back.
struct ParsedMail
{
    QString subject;
    QStringList to;
    QStringList cc;
    QString body;
    QStringList headerNames;
    QByteArray raw;
};

// How a run of the program is set up beyond its arguments.
struct RunOptions
{
    // "-v": the status lines on standard output, which is no terminal here.
    QStringList arguments{QStringLiteral("/S"), QStringLiteral("-v")};
    QStringList environment; // NAME=value, set after DISPLAY and the rest are removed
    QStringList unset;       // names removed from the environment as well
    enum class Output
    {
        Captured,
        Closed,     // quelvor /S >&-
        BrokenPipe, // quelvor /S | head -0: nobody reads, and SIGPIPE as a shell leaves it
    } output = Output::Captured;
    int timeoutMs = 120000; // a run that takes longer is killed and fails the test
};

// A run that goes on while the test looks at it (a box waiting on an X server, a window being
// photographed).
class RunningProgram
{
public:
    explicit RunningProgram(std::unique_ptr<QProcess> process, int timeoutMs);
    ~RunningProgram();
    // Standard output and standard error so far, read as they come.
    QString output();
    QString errors();
    // Waits until standard error holds text, false after timeoutMs.
    bool waitForErrors(const QString& text, int timeoutMs = 20000);
    bool running() const;
    // Sends SIGKILL and returns at once; finish() then waits for the end.
    void kill();
    // Sends the signal (SIGTERM, SIGINT, ...) and returns at once.
    void sendSignal(int signal);
    // Waits for the end, killing a program that outlives the run's time limit (and throwing).
    ProgramResult finish();

private:
    void read();
    std::unique_ptr<QProcess> m_process;
    int m_timeoutMs;
    QByteArray m_out;
    QByteArray m_err;
};

class ProgramFolder
{
public:
    ProgramFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.file(name); }
    QString write(const QString& name, const QByteArray& content) const
    {
        return m_dir.write(name, content);
    }
    QString writeSparse(const QString& name, const QByteArray& head, qint64 size,
                        const QByteArray& tail = {}) const
    {
        return m_dir.writeSparse(name, head, size, tail);
    }

    ProgramResult run(const QStringList& arguments = {QStringLiteral("/S"), QStringLiteral("-v")},
                      const QStringList& extraEnvironment = {}) const;
    ProgramResult run(const RunOptions& options) const;
    std::unique_ptr<RunningProgram> start(const RunOptions& options) const;

    // Files in the outbox's new/, oldest first by name.
    QStringList outbox(const QString& folder = QStringLiteral("Postausgang")) const;
    QList<ParsedMail> outboxMails(const QString& folder = QStringLiteral("Postausgang")) const;

private:
    TempDir m_dir;
};

QList<ParsedMail> parseMails(const QList<QByteArray>& messages);

// All that Python's email package reads from one message (support/parse_message.py);
// throws when the parser fails or gives no JSON.
QJsonObject readByPython(const QByteArray& message);

} // namespace quelvor::test
