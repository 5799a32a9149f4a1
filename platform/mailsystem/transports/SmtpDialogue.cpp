/*
 * Rebuilds an SMTP conversation from the bytes that went out and came in, and turns a failed
 * transfer into an error with number, text and temporary mark. connectionStarted() and
 * startTransfer() each clear the state of their own scope; commandSent() then notes the command,
 * and replyReceived() cuts the bytes into lines, which lineReceived() gathers into whole replies
 * credited to the last command. The calls must therefore come in the order in which the bytes
 * crossed the wire. failure() reads the finished record: failureOf() picks the cause, and its text
 * is scrubbed once more on the way out.
 */
#include "platform/mailsystem/transports/SmtpDialogue.h"

#include "core/Text.h"
#include "platform/system/SystemReason.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

QByteArray commandVerb(QByteArrayView line)
{
    // The commands libcurl sends. Anything else going out is an AUTH continuation, that is
    // credentials, and is never kept.
    static const QByteArrayList verbs = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA",
                                         "NOOP", "QUIT", "RSET",     "VRFY", "EXPN", "HELP"};
    // The word ends at a blank, CR or LF and is compared in upper case: "mail FROM:<a>" gives
    // "MAIL", "QUIT" with its line end gives "QUIT".
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\r' && line[end] != '\n')
        ++end;
    const QByteArray word = line.first(end).toByteArray().toUpper();
    return verbs.contains(word) ? word : QByteArray();
}

// What belongs to the connection stays: a reused one gets no second greeting, so clearing greeted
// here would make a later time-out read as a missing greeting.
void SmtpDialogue::startTransfer()
{
    pending.clear();
    lines.clear();
    reply.clear();
    replyVerb.clear();
    replyCode = 0;
    refusal.clear();
    refusalVerb.clear();
    refusalCode = 0;
    recipientsSent = 0;
    dataAccepted = false;
    dataReply.clear();
    refusedForNoLogin = false;
}

// The empty verb is how lineReceived() knows the greeting, so it must be cleared here. Half a line
// left over from the old connection would otherwise be put in front of that greeting.
void SmtpDialogue::connectionStarted()
{
    greeted = false;
    authSent = false;
    authChallenge.clear();
    verb.clear();
    waitedFor.clear();
    awaitingReply = false;
    pending.clear();
    lines.clear();
}

bool SmtpDialogue::commandSent(QByteArrayView line)
{
    const QByteArray sent = commandVerb(line);
    // Lines after "334" belong to the AUTH exchange, whatever they look like.
    if (sent.isEmpty() || (verb == "AUTH" && replyCode == 334 && replyVerb == "AUTH")) {
        // The verb stays AUTH, so the reply to this line still counts as part of the login. The
        // 334 test is needed because a word such as "HELP" is valid base64 too and would pass for
        // a command.
        awaitingReply = true;
        return false;
    }
    // Worked out before awaitingReply is set for the QUIT itself. An unanswered RCPT leaves
    // awaitingReply true; after "354" it is false, because the message is not a command, so the
    // missing reply to the data needs the second test.
    const bool silentPeer =
        sent == "QUIT" && (awaitingReply || (dataAccepted && dataReply.isEmpty()));
    awaitingReply = true;
    verb = sent;
    // Keeps the command before the QUIT, so that timeoutText() can name "RCPT" as the one left
    // unanswered.
    if (verb != "QUIT")
        waitedFor = verb;
    lines.clear();
    // EHLO is said again after STARTTLS, and only what the server offers then may count. Without
    // the reset the mechanisms of both replies would also add up in one list.
    if (verb == "EHLO" || verb == "HELO") {
        offersAuth = false;
        offersSmtpUtf8 = false;
        authenticated = false;
        authMechanisms.clear();
    } else if (verb == "AUTH") {
        authSent = true;
        // Otherwise the challenge of an earlier AUTH could be shown as the reason why this one
        // failed.
        authChallenge.clear();
    } else if (verb == "RCPT") {
        ++recipientsSent;
    }
    return silentPeer;
}

void SmtpDialogue::replyReceived(QByteArrayView data)
{
    // Not reset by either start function: readingOversizedReply() compares it with a count that
    // libcurl supplies.
    bytesRead += data.size();
    pending.append(data);
    qsizetype newline;
    // One call may bring several lines or a part of one. Of "250-SIZE", a line end and "250 O" the
    // first line is handled now, and "250 O" waits in pending for the next call.
    while ((newline = pending.indexOf('\n')) >= 0) {
        QByteArray line = pending.left(newline);
        pending.remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lineReceived(line);
    }
}

bool SmtpDialogue::readingOversizedReply(qint64 libraryBytes) const
{
    constexpr qsizetype MaxReply = qsizetype(64) * 1024;
    qsizetype size = pending.size();
    for (const QByteArray& line : lines)
        size += line.size();
    // Exactly 65,536 bytes still pass. If libcurl counted 70,000 bytes and the trace showed 300,
    // the gap of 69,700 is over the limit. The default of -1 makes the difference negative, which
    // switches that test off.
    return awaitingReply && (size > MaxReply || libraryBytes - bytesRead > MaxReply);
}

void SmtpDialogue::lineReceived(const QByteArray& line)
{
    lines.append(line);
    // "250-..." continues a reply, "250 ..." or "250" ends it.
    if (line.size() > 3 && line[3] == '-')
        return;
    // The code comes from the last line of the reply. Text that is no number gives 0, which is not
    // taken for a refusal.
    replyCode = line.left(3).toInt();
    replyVerb = verb;
    reply = lines.join(' ');
    awaitingReply = false;
    // No command has been sent on this connection yet, so this reply is the greeting.
    if (verb.isEmpty())
        greeted = true;
    // The first refusal is kept because later ones may only follow from it. A greeting of "554" is
    // recorded as well, with an empty refusalVerb.
    if (replyCode >= 400 && refusalCode == 0 && verb != "QUIT") {
        refusal = reply;
        refusalVerb = verb;
        refusalCode = replyCode;
    }
    if (verb == "EHLO") {
        // The first line names the server and is skipped. From "250-AUTH PLAIN LOGIN" mid(4)
        // leaves "AUTH PLAIN LOGIN", and mid(5) of that gives the two mechanisms PLAIN and LOGIN.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray keyword = lines[i].mid(4).trimmed().toUpper();
            if (keyword.startsWith("AUTH ") || keyword.startsWith("AUTH=")) {
                offersAuth = true;
                authMechanisms += keyword.mid(5).simplified().split(' ');
            } else if (keyword == "SMTPUTF8") {
                offersSmtpUtf8 = true;
            }
        }
    } else if (verb == "AUTH" && replyCode == 235) {
        authenticated = true;
    } else if (verb == "AUTH" && replyCode == 334 && line.size() > 4) {
        authChallenge = line.mid(4).trimmed();
    } else if (verb == "DATA" && dataAccepted) {
        // DATA gets two replies under the same verb. The "354" finds dataAccepted false and sets
        // it in the next branch; the "250" after the message then lands here. A "554" in place of
        // the "354" sets neither.
        dataReply = reply;
    } else if (verb == "DATA" && replyCode == 354) {
        dataAccepted = true;
    }
    // Cleared last, because the EHLO branch above still reads the single lines.
    lines.clear();
}

bool foundClosed(const SmtpDialogue& dialogue, TransferEnd end)
{
    // 421: the server closes the connection. Any other refusal comes with the same codes
    // as a broken connection, but is none.
    if (dialogue.refusalCode == 421)
        return end != TransferEnd::TimedOut;
    // A broken connection after a "550" gives false, since the server did answer.
    return end == TransferEnd::ConnectionBroken && dialogue.refusalCode == 0;
}

namespace {

// A peer's words for a text: the secret scrubbed before anything is cut.
QString peer(const SessionFacts& session, const QByteArray& bytes)
{
    return peerText(session.scrub(QString::fromUtf8(bytes)));
}

QString says(const SmtpDialogue& dialogue, const SessionFacts& session)
{
    // libcurl says QUIT after a refusal; the refusal is what counts.
    const QByteArray& reply = dialogue.refusalCode ? dialogue.refusal : dialogue.reply;
    // A "221" to QUIT explains no failure, so it yields no text; the callers then leave out the
    // brackets.
    if (reply.isEmpty() || (!dialogue.refusalCode && dialogue.replyVerb == "QUIT"))
        return {};
    return u"Server: "_s + peer(session, reply);
}

QString timeoutText(const SmtpDialogue& dialogue, const FailedTransfer& transfer,
                    const SessionFacts& session)
{
    const QString limit = u" (Zeitlimit "_s + system::durationText(session.limit) + u')';
    // The tests follow the course of a session, from connecting through the greeting to the data,
    // so the text names the stage at which the wait ran out.
    if (!dialogue.greeted) {
        if (!transfer.connected)
            return u"Keine Verbindung zu "_s + session.server + limit;
        return session.server + u" sendet keine Begrüßung"_s + limit;
    }
    if (dialogue.waitedFor == "DATA" && dialogue.dataAccepted) {
        // With 4,000 of 10,000 bytes sent the peer stopped taking the message; with all 10,000
        // sent it is the final reply that is missing.
        if (transfer.uploaded < transfer.messageSize)
            return session.server + u" nimmt die Nachricht nicht weiter an"_s + limit;
        return session.server + u" antwortet nicht auf das Ende der Nachricht"_s + limit;
    }
    return session.server + u" antwortet nicht auf "_s + QString::fromLatin1(dialogue.waitedFor) +
           limit;
}

Error loginFailure(const SmtpDialogue& dialogue, const FailedTransfer& transfer,
                   const SessionFacts& session)
{
    const QString where = u" bei "_s + session.server;
    const bool oauth = !session.mechanism.isEmpty();
    QStringList offered;
    // These names are the server's words too, so they are scrubbed like a reply.
    for (const QByteArray& name : dialogue.authMechanisms)
        offered.append(peer(session, name));
    const QString offeredText = u" (angeboten: "_s + offered.join(u' ') + u')';
    // libcurl found nothing among the offered mechanisms that it may use.
    if (!dialogue.authSent && dialogue.offersAuth)
        return mailError(err::MapiLoginFailure,
                         (oauth ? u"Der Server bietet "_s + session.mechanism + u" nicht an"_s
                                : u"Der Server bietet kein Anmeldeverfahren für ein Passwort "
                                  u"an"_s) +
                             offeredText + where);
    // A challenge too large for libcurl is no answer a login could pass with.
    if (transfer.end == TransferEnd::ReplyTooLarge)
        return mailError(err::MapiLoginFailure, u"Der Server lehnt die Anmeldung ab"_s + where +
                                                    u": seine Antwort auf AUTH ist zu lang ("_s +
                                                    transfer.libraryText + u')');
    if (!oauth) {
        const QString reply = says(dialogue, session);
        return mailError(err::MapiLoginFailure,
                         u"Der Server lehnt die Anmeldung ab"_s + where +
                             (reply.isEmpty() ? QString() : u" ("_s + reply + u')'));
    }
    // A refused token comes as a "334" with base64 JSON (status, schemes, scope), for
    // OAUTHBEARER followed by a refusal: both said in plain text.
    QStringList said;
    if (dialogue.refusalCode)
        said.append(peer(session, dialogue.refusal));
    if (!dialogue.authChallenge.isEmpty()) {
        // By default the decoder skips characters that are not base64 and would turn plain text
        // into random bytes; in this mode it reports them, and the challenge is shown as it came.
        const auto decoded = QByteArray::fromBase64Encoding(
            dialogue.authChallenge, QByteArray::AbortOnBase64DecodingErrors);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoded ? utf8.decode(*decoded) : QString();
        if (!decoded || utf8.hasError() || text.isEmpty())
            text = QString::fromUtf8(dialogue.authChallenge);
        // Scrubbed after decoding, because only then would a token inside the JSON stand there in
        // plain form.
        said.append(peerText(session.scrub(text)));
    }
    return mailError(
        err::MapiLoginFailure,
        u"Der Server lehnt das Zugangstoken ("_s + session.mechanism + u") ab"_s + where +
            (said.isEmpty() ? QString() : u" (Server: "_s + said.join(u"; "_s) + u')'));
}

// Postfix refuses a HELO name at RCPT ("504 5.5.2 <vm>: Helo command rejected: need
// fully-qualified hostname"), others at EHLO or MAIL.
bool isAboutHelo(const SmtpDialogue& dialogue)
{
    if (dialogue.refusalVerb == "EHLO" || dialogue.refusalVerb == "HELO")
        return true;
    // In lower case, so that "Helo command rejected" is found whichever command was refused.
    const QByteArray text = dialogue.refusal.toLower();
    return text.contains("helo") || text.contains("ehlo");
}

Error failureOf(const SmtpDialogue& dialogue, FailedTransfer transfer, const SessionFacts& session)
{
    // transfer is a copy, so its end can be corrected here; the tests below then see an oversized
    // reply instead of a lost connection.
    if (transfer.end == TransferEnd::ConnectionBroken &&
        dialogue.readingOversizedReply(transfer.replyBytes))
        transfer.end = TransferEnd::ReplyTooLarge;
    const QString reply = says(dialogue, session);
    auto withReply = [&](const QString& what) {
        return reply.isEmpty() ? what : what + u" ("_s + reply + u')';
    };
    const QString where = u" bei "_s + session.server;
    const QString library = u" ("_s + transfer.libraryText + u')';

    if (dialogue.refusedForNoLogin)
        return mailError(err::MapiLoginFailure,
                         (dialogue.offersAuth ? u"Die Anmeldung fand nicht statt"_s
                                              : u"Der Server bietet keine Anmeldung (AUTH) an, "
                                                u"obwohl eine eingestellt ist"_s) +
                             where);
    if (transfer.end == TransferEnd::NoTls)
        return mailError(err::MapiLoginFailure,
                         u"Der Server bietet kein TLS (STARTTLS) an; ohne TLS wird keine "
                         u"Anmeldung gesendet"_s +
                             where);
    // A 4xx says: try again later. A 5xx, a refused login, a bad certificate will not pass.
    const bool refusedForNow = dialogue.refusalCode >= 400 && dialogue.refusalCode < 500;
    if (transfer.end == TransferEnd::TimedOut)
        return mailError(err::MapiNetworkFailure, timeoutText(dialogue, transfer, session))
            .setTemporary();
    // An oversized reply counts as a login failure only while AUTH is the command waited for. A
    // "454" makes the error temporary, a "535" does not.
    if (transfer.end == TransferEnd::LoginDenied ||
        (transfer.end == TransferEnd::ReplyTooLarge && dialogue.waitedFor == "AUTH"))
        return loginFailure(dialogue, transfer, session).setTemporary(refusedForNow);
    // Must stand before the RCPT test: a "504" about the HELO name that arrives at RCPT would
    // otherwise be blamed on the recipient. A 421 is left for foundClosed() below.
    if (dialogue.refusalCode && dialogue.refusalCode != 421 && isAboutHelo(dialogue))
        return mailError(err::MapiFailure,
                         withReply(u"Der Server lehnt den Rechnernamen \""_s + session.ehloName +
                                   u"\" im EHLO ab; den vollständigen Namen dieses Rechners in "
                                   u"\"Rechnername\" (Abschnitt [Mailsystem]) setzen"_s))
            .setTemporary(refusedForNow);
    if (dialogue.refusalVerb == "RCPT" && dialogue.refusalCode != 421) {
        // Relies on the RCPT commands going out in the order of the envelope, each answered before
        // the next: if the second is refused, the count is 2 and the address is recipients[1].
        // With no envelope or a count out of range the name stays empty.
        QString who;
        if (transfer.envelope && dialogue.recipientsSent >= 1 &&
            dialogue.recipientsSent <= transfer.envelope->recipients.size())
            who = transfer.envelope->recipients[dialogue.recipientsSent - 1];
        return mailError(err::MapiUnknownRecipient,
                         withReply(u"Der Server lehnt den Empfänger "_s + who + u" ab"_s))
            .setEntry(who)
            .setTemporary(refusedForNow);
    }
    // These ends explain themselves without the dialogue. The others leave the switch and are
    // judged by the server's reply.
    switch (transfer.end) {
    case TransferEnd::HostNotFound:
        return mailError(err::MapiNetworkFailure,
                         u"Der Rechner des Servers "_s + session.server +
                             u" ist nicht zu finden; \"Server\" im Abschnitt [Mailsystem] "
                             u"prüfen"_s +
                             library)
            .setTemporary();
    case TransferEnd::ConnectionRefused:
        return mailError(err::MapiNetworkFailure,
                         u"Keine Verbindung zu "_s + session.server +
                             u": dort nimmt niemand an; Rechner und Port in \"Server\" im "
                             u"Abschnitt [Mailsystem] prüfen"_s +
                             library)
            .setTemporary();
    case TransferEnd::CertificateUntrusted:
        return mailError(err::MapiFailure,
                         u"Dem Zertifikat des Servers "_s + session.server +
                             u" wird nicht vertraut; seinen Aussteller in \"Zertifikate\" im "
                             u"Abschnitt [Mailsystem] eintragen oder in \"Server\" den Namen "
                             u"des Zertifikats verwenden"_s +
                             library);
    case TransferEnd::CertificateFile:
        return mailError(err::MapiFailure, u"Die Datei aus \"Zertifikate\" im Abschnitt "
                                           u"[Mailsystem] enthält keine lesbaren Zertifikate"_s +
                                               library);
    case TransferEnd::TlsFailed:
        return mailError(err::MapiFailure, withReply(u"TLS mit "_s + session.server +
                                                     u" kam nicht zustande"_s + library));
    default:
        break;
    }
    if (foundClosed(dialogue, transfer.end))
        return mailError(err::MapiNetworkFailure, withReply(u"Verbindung zu "_s + session.server +
                                                            u": "_s + transfer.libraryText))
            .setTemporary();
    // What is left is temporary only by the server's word: a "452" is, a "552" or a failure
    // without a reply is not.
    return mailError(err::MapiFailure,
                     withReply(u"SMTP bei "_s + session.server + u": "_s + transfer.libraryText))
        .setTemporary(refusedForNow);
}

} // namespace

QString serverSays(const SmtpDialogue& dialogue)
{
    return says(dialogue, SessionFacts{});
}

Error failure(const SmtpDialogue& dialogue, const FailedTransfer& transfer,
              const SessionFacts& session)
{
    Error error = failureOf(dialogue, transfer, session);
    // Our own words hold no secret, but the server's, decoded or cut, may.
    Error scrubbed(error.number(), error.source(), session.scrub(error.description()),
                   error.helpFile(), error.helpContext());
    // The constructor call above passes neither value, so both are carried over here; without this
    // a refused recipient would lose its entry and a 4xx its temporary mark.
    scrubbed.setEntry(error.entry()).setTemporary(error.temporary());
    return scrubbed;
}

} // namespace quelvor::mailsystem::transports
