/*
 * Hands a message to a local program and turns the way its run ends into a receipt or an error.
 * The constructor settles the path once; open() examines the file at that path and submit() starts
 * the same one, while the name as configured goes along as the program's own first argument. In
 * submit() the checks build on one another: first the envelope, then the outcome of the run, then
 * signal and exit status, which mean something only for a program that ended.
 */
#include "platform/mailsystem/transports/SendmailTransport.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/store/Maildir.h"
#include "platform/system/Process.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

namespace {

// sysexits.h: a failure that may pass, the message should be tried again later.
constexpr int ExTempFail = 75;

const QString Setting = u"\"Sendmail\" im Abschnitt [Mailsystem]"_s;

// The one place the name becomes a path: a bare name is looked up on PATH (empty when it is
// not there), any other path is taken as it stands. The check and the start use the result.
QString resolvedProgram(const QString& program)
{
    // A name such as "sendmail" is searched for, while "./sendmail" comes back unchanged even if
    // no such file exists; open() finds that out. An empty name stays empty and is reported there
    // too.
    if (program.isEmpty() || program.contains(u'/'))
        return program;
    return QStandardPaths::findExecutable(program);
}

QString startFailure(int error)
{
    // The checks in open() cannot rule these out: a script may pass them and still fail here with
    // ENOENT because the interpreter it names is missing.
    switch (error) {
    case ENOENT:
        return u"das Programm oder der Interpreter in seiner ersten Zeile ist nicht zu finden"_s;
    case EACCES:
    case EPERM:
        return u"keine Berechtigung, es auszuführen"_s;
    case ENOEXEC:
        return u"es ist kein ausführbares Programm"_s;
    default:
        return system::reasonText(error);
    }
}

} // namespace

// m_path is computed from m_program, so m_program must stay declared before it in the class. A
// time limit of 0 or less becomes 1 second.
SendmailTransport::SendmailTransport(QString program, int timeoutSeconds)
    : m_program(std::move(program)), m_path(resolvedProgram(m_program)),
      m_timeoutSeconds(std::max(timeoutSeconds, 1))
{
}

void SendmailTransport::open()
{
    if (m_path.isEmpty())
        throw mailError(err::MapiFailure,
                        u"Sendmail-Programm nicht gefunden: \""_s + m_program +
                            u"\" ist kein ausführbares Programm in einem Ordner des PATH; "_s +
                            Setting + u" muss ein vorhandenes Programm nennen"_s);
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        // errno is copied before the text is put together, since a call made for that may change
        // it.
        const int error = errno;
        throw mailError(err::MapiFailure, u"Sendmail-Programm nicht gefunden: "_s + m_path +
                                              u"; "_s + Setting +
                                              u" muss ein vorhandenes Programm nennen ("_s +
                                              system::libraryText("stat", error) + u')');
    }
    // A folder usually has its execute bit set and could pass isExecutable() alone, so the file
    // type is tested as well.
    if (!S_ISREG(st.st_mode) || !QFileInfo(m_path).isExecutable())
        throw mailError(err::MapiFailure,
                        u"Sendmail-Programm nicht ausführbar: "_s + m_path + u" ist "_s +
                            (S_ISDIR(st.st_mode)   ? u"ein Ordner"_s
                             : S_ISREG(st.st_mode) ? u"ohne Recht zum Ausführen"_s
                                                   : u"keine reguläre Datei"_s) +
                            u"; "_s + Setting + u" muss ein ausführbares Programm nennen"_s);
}

QString SendmailTransport::submit(const message::Envelope& envelope, const QByteArray& message)
{
    message::checkEnvelope(envelope);

    // -i: a line of one dot is text, not the end. After "--" an address that starts with
    // "-" stays an address.
    QList<QByteArray> arguments = {QFile::encodeName(m_program), "-i", "-f",
                                   envelope.sender.toUtf8(), "--"};
    // For two recipients the vector reads: name, -i, -f, sender, --, first, second.
    for (const QString& recipient : envelope.recipients)
        arguments.append(recipient.toUtf8());

    // sendmail reads a message in the local line ends: LF, not the CR LF of SMTP.
    const system::ProgramResult run =
        system::runProgram(QFile::encodeName(m_path), arguments, store::withLfLineEnds(message),
                           std::chrono::seconds(m_timeoutSeconds));

    auto timedOut = [&](const QString& what) {
        return mailError(err::MapiNetworkFailure,
                         u"Sendmail-Programm "_s + m_path + u' ' + what + u" (Zeitlimit "_s +
                             system::durationText(std::chrono::seconds(m_timeoutSeconds)) + u')')
            .setTemporary();
    };
    using Outcome = system::ProgramResult::Outcome;
    // Each case but Ended throws, so run.status is read below only for a program that ended.
    switch (run.outcome) {
    case Outcome::DidNotStart:
        throw mailError(err::MapiFailure,
                        u"Sendmail-Programm "_s + m_path + u" lässt sich nicht starten: "_s +
                            startFailure(run.startError) + u"; prüfen Sie "_s + Setting + u" ("_s +
                            system::libraryText("posix_spawn", run.startError) + u')');
    case Outcome::InputNotTaken:
        throw timedOut(u"nimmt die Nachricht nicht weiter an"_s);
    case Outcome::DidNotEnd:
        throw timedOut(u"endet nicht"_s);
    case Outcome::Ended:
        break;
    }

    QString errors = peerText(QString::fromLocal8Bit(run.errorOutput));
    if (run.errorOutputCut && !errors.isEmpty())
        errors += u" […]"_s;
    // Either empty or with its own leading colon, so that both texts below can append it as it is.
    const QString said = errors.isEmpty() ? QString() : u": "_s + errors;
    if (WIFSIGNALED(run.status))
        throw mailError(err::MapiFailure, u"Sendmail-Programm "_s + m_path +
                                              u" abgebrochen durch Signal "_s +
                                              QString::number(WTERMSIG(run.status)) + said);
    // WEXITSTATUS means something only when WIFEXITED holds; -1 marks any other end, which then
    // counts as a failure.
    const int status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    if (status != 0)
        throw mailError(err::MapiFailure, u"Sendmail-Programm "_s + m_path +
                                              u" endet mit Status "_s + QString::number(status) +
                                              said)
            .setTemporary(status == ExTempFail);
    return u"Status 0"_s;
}

} // namespace quelvor::mailsystem::transports
