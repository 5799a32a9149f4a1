/*
 * Lays the program into a temporary folder, starts it with a controlled environment, and turns
 * what it prints and writes into values a test can compare. A blocking run is just a start
 * followed at once by finish(), so both ways share one setup. Output is gathered in buffers that
 * live as long as the running process object, which lets a test peek midway and still get the full
 * text at the end. Mails left in the outbox go through a separate Python process and come back as
 * JSON. Failures of the setup, the time limit or the parser surface as std::runtime_error.
 */
#include "support/ProgramRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::test {

namespace {
// "dd.mm.yyyy hh:nn:ss - "
const QRegularExpression Stamp(u"^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d) - "_s);
} // namespace

ProgramFolder::ProgramFolder()
{
    // The settings are found beside the executable, so the program needs a folder of its
    // own: a hard link where the file system allows it, a copy otherwise.
    const QString binary = QStringLiteral(QUELVOR_BINARY);
    const QString target = m_dir.file(u"quelvor"_s);
    if (::link(QFile::encodeName(binary).constData(), QFile::encodeName(target).constData()) != 0 &&
        !QFile::copy(binary, target))
        throw std::runtime_error("cannot lay the program into its folder");
}

ProgramResult ProgramFolder::run(const QStringList& arguments,
                                 const QStringList& extraEnvironment) const
{
    RunOptions options;
    options.arguments = arguments;
    options.environment = extraEnvironment;
    return run(options);
}

ProgramResult ProgramFolder::run(const RunOptions& options) const
{
    return start(options)->finish();
}

std::unique_ptr<RunningProgram> ProgramFolder::start(const RunOptions& options) const
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    // Removal comes before insertion, so a name given in both lists ends up set.
    for (const QString& name : options.unset)
        env.remove(name);
    // Only the first '=' separates: "A=b=c" sets A to "b=c".
    for (const QString& kv : options.environment)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QDir::tempPath());
    switch (options.output) {
    case RunOptions::Output::Captured:
        break;
    case RunOptions::Output::Closed:
        // The modifier runs in the child after QProcess has set up its redirections and before
        // exec, so this closes the program's own standard output and leaves the test's open.
        p->setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        break;
    case RunOptions::Output::BrokenPipe:
        // The pipe is made in the child, so once its read end is closed here no process holds one,
        // and the first write raises SIGPIPE. The default action is restored because an ignored
        // signal would stay ignored across exec.
        p->setChildProcessModifier([] {
            int ends[2];
            if (::pipe(ends) == 0) {
                ::dup2(ends[1], STDOUT_FILENO);
                ::close(ends[0]);
                ::close(ends[1]);
            }
            ::signal(SIGPIPE, SIG_DFL);
        });
        break;
    }
    p->start(m_dir.file(u"quelvor"_s), options.arguments);
    if (!p->waitForStarted(30000))
        throw std::runtime_error("the program did not start");
    return std::make_unique<RunningProgram>(std::move(p), options.timeoutMs);
}

RunningProgram::RunningProgram(std::unique_ptr<QProcess> process, int timeoutMs)
    : m_process(std::move(process)), m_timeoutMs(timeoutMs)
{
}

// A test that leaves early, by an exception for instance, must not leave the program running.
RunningProgram::~RunningProgram()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

// Reading empties QProcess's buffers, so the bytes are appended here; otherwise a second look
// would lose what the first one saw.
void RunningProgram::read()
{
    m_out += m_process->readAllStandardOutput();
    m_err += m_process->readAllStandardError();
}

QString RunningProgram::output()
{
    // A zero timeout takes in what has already arrived without blocking or needing an event loop.
    m_process->waitForReadyRead(0);
    read();
    return QString::fromUtf8(m_out);
}

QString RunningProgram::errors()
{
    m_process->waitForReadyRead(0);
    read();
    return QString::fromUtf8(m_err);
}

bool RunningProgram::waitForErrors(const QString& text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!errors().contains(text)) {
        // One last read catches text that came in just before the end or the deadline.
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return errors().contains(text);
        // This waits on standard output, the default read channel, so the short limit is what
        // brings the loop back to look at standard error.
        m_process->waitForReadyRead(50);
    }
    return true;
}

bool RunningProgram::running() const
{
    return m_process->state() != QProcess::NotRunning;
}

void RunningProgram::kill()
{
    m_process->kill();
}

void RunningProgram::sendSignal(int signal)
{
    // After the end processId() is 0, and kill(0, ...) would signal the test's own process group.
    if (m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), signal);
}

ProgramResult RunningProgram::finish()
{
    // A program seen to end already (running() false) is not waited for again.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(m_timeoutMs)) {
        m_process->kill();
        m_process->waitForFinished();
        throw std::runtime_error("the program did not end by itself");
    }
    read();
    ProgramResult r;
    // An end by a signal gives -1, whatever exitCode() holds.
    r.exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    // Blank lines are dropped. A stamp with its " - " takes 22 characters, which are cut off the
    // line; lines without one stay whole, so stamps and lines match by index only when each line
    // has a stamp.
    for (QString line : QString::fromUtf8(m_out).split(u'\n', Qt::SkipEmptyParts)) {
        const auto m = Stamp.match(line);
        if (m.hasMatch()) {
            r.stamps.append(m.captured(1));
            line = line.mid(m.capturedLength());
        }
        r.lines.append(line);
    }
    r.errors = QString::fromUtf8(m_err);
    return r;
}

QStringList ProgramFolder::outbox(const QString& folder) const
{
    // A folder that does not exist yet lists as empty, so no mail is not an error.
    QDir dir(m_dir.file(folder + u"/new"_s));
    QStringList files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

QList<ParsedMail> ProgramFolder::outboxMails(const QString& folder) const
{
    QList<QByteArray> raw;
    for (const QString& f : outbox(folder))
        raw.append(readAll(f));
    return parseMails(raw);
}

QList<ParsedMail> parseMails(const QList<QByteArray>& messages)
{
    QList<ParsedMail> mails;
    for (const QByteArray& raw : messages) {
        const QJsonObject o = readByPython(raw);
        ParsedMail m;
        m.subject = o[u"subject"_s].toString();
        // Each entry is an array of which the second element is kept; a missing one becomes an
        // empty string.
        for (const auto& v : o[u"to"_s].toArray())
            m.to.append(v.toArray().at(1).toString());
        for (const auto& v : o[u"cc"_s].toArray())
            m.cc.append(v.toArray().at(1).toString());
        m.body = o[u"body"_s].toString();
        for (const auto& v : o[u"headers"_s].toArray())
            m.headerNames.append(v.toString());
        m.raw = raw;
        mails.append(m);
    }
    return mails;
}

QJsonObject readByPython(const QByteArray& message)
{
    QProcess p;
    p.start(u"/usr/bin/python3"_s, {QStringLiteral(TEST_SUPPORT_DIR "/parse_message.py")});
    p.write(message);
    // The end of input tells the parser that the message is complete.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("mail parser failed: " + p.readAllStandardError().toStdString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("mail parser gave no JSON: " + error.errorString().toStdString());
    return doc.object();
}

} // namespace quelvor::test
