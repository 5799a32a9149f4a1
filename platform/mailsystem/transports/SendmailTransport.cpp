#include "platform/mailsystem/transports/SendmailTransport.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/store/Maildir.h"
#include "platform/system/SystemReason.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

namespace {

// sysexits.h: a failure that may pass, the message should be tried again later.
constexpr int ExTempFail = 75;

// A bare name is looked up on PATH, as a shell would.
QString resolvedProgram(const QString& program)
{
    if (program.contains(u'/'))
        return program;
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

} // namespace

SendmailTransport::SendmailTransport(QString program, int timeoutSeconds)
    : m_program(std::move(program)), m_timeoutSeconds(std::max(timeoutSeconds, 1))
{
}

void SendmailTransport::open()
{
    const QFileInfo info(resolvedProgram(m_program));
    if (m_program.isEmpty() || !info.exists())
        throw mailError(err::MapiFailure, u"Sendmail-Programm nicht gefunden: "_s + m_program);
    if (!info.isFile() || !info.isExecutable())
        throw mailError(err::MapiFailure, u"Sendmail-Programm nicht ausführbar: "_s + m_program);
}

QString SendmailTransport::submit(const message::Envelope& envelope, const QByteArray& message)
{
    message::checkEnvelope(envelope);

    // -i: a line of one dot is text, not the end. After "--" an address that starts with
    // "-" stays an address.
    QStringList arguments = {u"-i"_s, u"-f"_s, envelope.sender, u"--"_s};
    arguments += envelope.recipients;

    QProcess process;
    process.setProgram(resolvedProgram(m_program));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted())
        throw mailError(err::MapiFailure, u"Sendmail-Programm "_s + m_program +
                                              u" lässt sich nicht starten: "_s +
                                              process.errorString());

    // sendmail reads a message in the local line ends: LF, not the CR LF of SMTP.
    const QByteArray local = store::withLfLineEnds(message);
    const int limitMs = m_timeoutSeconds * 1000;
    auto timedOut = [&](const QString& what) {
        process.kill();
        process.waitForFinished();
        return mailError(err::MapiNetworkFailure,
                         u"Sendmail-Programm "_s + m_program + u' ' + what + u" (Zeitlimit "_s +
                             system::durationText(std::chrono::seconds(m_timeoutSeconds)) + u')')
            .setTemporary();
    };
    process.write(local);
    // Each part must be taken within the limit. A program that closes its input or ends
    // early says why in its status.
    while (process.bytesToWrite() > 0 && process.state() == QProcess::Running) {
        if (process.waitForBytesWritten(limitMs))
            continue;
        if (process.error() == QProcess::Timedout)
            throw timedOut(u"nimmt die Nachricht nicht weiter an"_s);
        break;
    }
    process.closeWriteChannel();
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(limitMs))
        throw timedOut(u"endet nicht"_s);
    const QString errors = peerText(QString::fromLocal8Bit(process.readAllStandardError()));
    if (process.exitStatus() != QProcess::NormalExit)
        throw mailError(err::MapiFailure, u"Sendmail-Programm "_s + m_program + u" abgebrochen"_s +
                                              (errors.isEmpty() ? QString() : u": "_s + errors));
    if (process.exitCode() != 0)
        throw mailError(err::MapiFailure, u"Sendmail-Programm "_s + m_program +
                                              u" endet mit Status "_s +
                                              QString::number(process.exitCode()) +
                                              (errors.isEmpty() ? QString() : u": "_s + errors))
            .setTemporary(process.exitCode() == ExTempFail);
    return u"Status 0"_s;
}

} // namespace quelvor::mailsystem::transports
