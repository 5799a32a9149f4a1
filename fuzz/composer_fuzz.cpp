// The composer on any message. A message with an address the check refuses raises 32025 and
// nothing else; every other one comes out in wire form (CR LF only, no line over 998
// octets, no NUL), with only our header names, and GMime's parser reads back the same
// mailboxes, names, subject and body (line breaks as CR LF) as went in.

#include "FuzzSupport.h"
#include "core/Error.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/message/MessageComposer.h"

#include <QTimeZone>
#include <fuzzer/FuzzedDataProvider.h>

using namespace quelvor;
using fuzz::require;
using quelvor::mailsystem::message::Mailbox;

namespace {

// Good and hostile addresses beside the fuzzed ones.
const char* const Pool[] = {
    "meier@example.com",
    "first.last+tag@sub.example.org",
    "j\xC3\xBCrgen@m\xC3\xBCller.example",
    "b@xn--byae.org",
    "a@XN--MLLER-KVA.example",
    "a@[192.0.2.1]",
    "a@[IPv6:2001:db8::1]",
    ("x@example.org\xEF\xBC\x8Cvictim\xEF\xBC\xA0"
     "evil.example"),
    "b@xn--exae.org",
    "a@xn--ab-g4t.org",
    "a@[b>]",
    "=?utf-8?q?a=40b?=@example.org",
};

// The bool picks the form. UTF-8 takes up to most bytes; raw UTF-16 takes twice that, since each
// character needs two, so most bounds the characters in both.
QString text(FuzzedDataProvider& in, size_t most)
{
    if (in.ConsumeBool())
        return QString::fromStdString(in.ConsumeRandomLengthString(most));
    const std::string raw = in.ConsumeRandomLengthString(most * 2);
    return fuzz::rawUtf16(QByteArrayView(raw.data(), qsizetype(raw.size())));
}

QString address(FuzzedDataProvider& in)
{
    // The range includes its upper end, so with twelve entries a draw of 0 to 11 takes one from
    // Pool and 12 means a fuzzed address. Without that extra value the fuzzed branch would never
    // run.
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(Pool));
    if (pick < std::size(Pool))
        return QString::fromUtf8(Pool[pick]);
    return text(in, 80);
}

QList<Mailbox> mailboxes(FuzzedDataProvider& in, int most)
{
    QList<Mailbox> boxes;
    // The count is drawn once, before any mailbox; zero gives an empty list, for which the target
    // expects no To or Cc header at all.
    for (int n = in.ConsumeIntegralInRange(0, most); n > 0; --n) {
        QString name = in.ConsumeBool() ? text(in, 120) : QString();
        boxes.append({name, address(in)});
    }
    return boxes;
}

// Every line break (CR LF, lone CR, lone LF) as CR LF, and one at the end of a last line.
QByteArray wireBody(const QString& body)
{
    const QByteArray in = body.toUtf8();
    QByteArray out;
    // For example, "a\r\n\rb" becomes "a\r\n\r\nb\r\n": the pair counts as one break because its
    // LF is skipped, and the lone CR counts as another.
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' || in[i] == '\n') {
            out += "\r\n";
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            out += in[i];
        }
    }
    // An empty body stays empty, and one that already ends in a break gets no second one.
    if (!out.isEmpty() && !out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

// What a name must read back as: flattened, without blanks at either end, valid UTF-16.
QString expectedName(const QString& name)
{
    // The trip through UTF-8 replaces lone surrogates, which cannot come back from a message;
    // without it such names would differ from what was read.
    return QString::fromUtf8(fuzz::flattened(name).trimmed().toUtf8());
}

// The message's header, for the report of a broken promise.
QString head(const QByteArray& message)
{
    return QString::fromUtf8(message.left(message.indexOf("\r\n\r\n")));
}

void requireSameMailboxes(const QList<Mailbox>& read, const QList<Mailbox>& written,
                          const char* what, const QByteArray& message)
{
    // A differing count aborts here, which keeps written[i] in range in the loop below.
    require(read.size() == written.size(), what, head(message));
    for (qsizetype i = 0; i < read.size(); ++i) {
        // GMime decodes A-labels, so the written address goes through the same reading first;
        // compared raw, a domain given in its xn-- form could differ without any fault of the
        // composer.
        require(read[i].address == fuzz::asGMimeReads(written[i].address), what,
                read[i].address + QStringLiteral(" | ") + written[i].address);
        require(read[i].name == expectedName(written[i].name), what,
                read[i].name + QStringLiteral(" | ") + expectedName(written[i].name) +
                    QStringLiteral("\n") + head(message));
    }
}

void requireAsItStands(const QByteArray& message, const QByteArray& header,
                       const QList<Mailbox>& boxes)
{
    QStringList addresses;
    for (const Mailbox& box : boxes)
        addresses.append(box.address);
    fuzz::requireAsItStands(message, {header}, addresses, "each address as it stands, in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The order of these draws is the layout of an input: moving or adding one changes what every
    // saved input means.
    mailsystem::message::OutgoingMessage m;
    m.from = {in.ConsumeBool() ? text(in, 40) : QString(), address(in)};
    m.to = mailboxes(in, 3);
    m.cc = mailboxes(in, 2);
    m.subject = text(in, 400);
    m.date = QDateTime::fromSecsSinceEpoch(in.ConsumeIntegralInRange<qint64>(0, 4102444800),
                                           QTimeZone::utc());
    m.body = text(in, 4000);

    // Judged before composing, over the sender and both lists, so that either outcome can be held
    // against it: one refused address is enough to expect an error.
    bool allValid = mailsystem::message::isValidAddrSpec(m.from.address);
    for (const Mailbox& b : std::as_const(m.to))
        allValid = allValid && mailsystem::message::isValidAddrSpec(b.address);
    for (const Mailbox& b : std::as_const(m.cc))
        allValid = allValid && mailsystem::message::isValidAddrSpec(b.address);

    QByteArray message;
    try {
        message = mailsystem::message::composeMessage(m);
    } catch (const Error& e) {
        // Two things break the promise here: an error although every address is valid, and an
        // error with any other number.
        require(!allValid && e.number() == err::MapiInvalidRecips,
                "only a refused address stops the composer", e.description());
        return 0;
    }
    require(allValid, "a refused address is never composed");
    fuzz::requireWireForm(message);

    QStringList expectedHeaders{QStringLiteral("From")};
    if (!m.to.isEmpty())
        expectedHeaders << QStringLiteral("To");
    if (!m.cc.isEmpty())
        expectedHeaders << QStringLiteral("Cc");
    expectedHeaders << QStringLiteral("Subject") << QStringLiteral("Date")
                    << QStringLiteral("Message-ID") << QStringLiteral("MIME-Version")
                    << QStringLiteral("Content-Type")
                    << QStringLiteral("Content-Transfer-Encoding");
    QStringList written;
    // Splitting at LF leaves a CR at the end of each line, which does no harm as only the part
    // before the colon is kept. Lines starting with a blank or tab continue a folded header and
    // carry no name.
    for (const QByteArray& line : message.left(message.indexOf("\r\n\r\n")).split('\n'))
        if (!line.startsWith(' ') && !line.startsWith('\t'))
            written.append(QString::fromLatin1(line.left(line.indexOf(':'))));
    // Read from the raw text, without GMime, so a header smuggled in through a name, address or
    // subject shows up as an extra entry whatever the parser makes of it.
    require(written == expectedHeaders, "only our headers, in order", written.join(u','));

    const fuzz::ReadBack back = fuzz::readBack(message);
    require(back.parsed, "GMime parses the message");
    require(back.headerNames == expectedHeaders, "GMime reads our headers",
            back.headerNames.join(u','));
    requireSameMailboxes(back.from, {m.from}, "the sender read back", message);
    requireSameMailboxes(back.to, m.to, "the recipients read back", message);
    requireSameMailboxes(back.cc, m.cc, "the copy recipients read back", message);
    // The comparison above takes both sides as GMime reads them, so an address rewritten between
    // its A-label and Unicode forms could pass it; this one looks at the spelling in the message
    // itself.
    requireAsItStands(message, "From", {m.from});
    requireAsItStands(message, "To", m.to);
    requireAsItStands(message, "Cc", m.cc);
    const QString subject = QString::fromUtf8(fuzz::flattened(m.subject).toUtf8());
    // Blanks at either end are left out of the comparison on both sides; those inside the subject
    // must match.
    require(back.subject.trimmed() == subject.trimmed(), "the subject read back",
            back.subject + QStringLiteral(" | ") + subject);
    // Compared byte for byte, without trimming, after the transfer encoding is undone.
    require(back.body == wireBody(m.body), "the body read back", QString::fromUtf8(back.body));
    return 0;
}
