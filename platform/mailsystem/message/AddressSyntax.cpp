#include "platform/mailsystem/message/AddressSyntax.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressCharacters.h"

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::message {

namespace {

constexpr qsizetype MaxLocalOctets = 64;
constexpr qsizetype MaxAddressOctets = 254;

bool isSpecial(QChar c)
{
    switch (c.unicode()) {
    case u'(':
    case u')':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u':':
    case u';':
    case u'@':
    case u'\\':
    case u',':
    case u'"':
    case u'.':
        return true;
    default:
        return false;
    }
}

bool isAtomChar(QChar c)
{
    return !isSpecial(c) && !isControlOrBreak(c) && !c.isSpace();
}

// Atoms separated by single dots; no empty atom, so no leading, trailing or double dot.
bool isDotAtom(QStringView text)
{
    if (text.isEmpty())
        return false;
    bool atomStart = true;
    for (const QChar c : text) {
        if (c == u'.') {
            if (atomStart)
                return false;
            atomStart = true;
        } else if (isAtomChar(c)) {
            atomStart = false;
        } else {
            return false;
        }
    }
    return !atomStart;
}

bool isDomainLiteral(QStringView text)
{
    if (text.size() < 3 || !text.startsWith(u'[') || !text.endsWith(u']'))
        return false;
    for (const QChar c : text.mid(1, text.size() - 2))
        if (c == u'[' || c == u']' || c == u'\\' || isControlOrBreak(c) || c.isSpace())
            return false;
    return true;
}

// The length of the text in UTF-8, counted without converting it; the text is valid UTF-16,
// so each half of a surrogate pair stands for two of the pair's four bytes.
qsizetype utf8Size(QStringView text)
{
    qsizetype n = 0;
    for (const QChar c : text)
        n += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
    return n;
}

// The content of a quoted-string with its backslash escapes undone; nullopt when a quote
// ends it early or it is not closed.
std::optional<QString> unquote(QStringView quoted)
{
    if (quoted.size() < 2 || !quoted.startsWith(u'"') || !quoted.endsWith(u'"'))
        return std::nullopt;
    const QStringView inner = quoted.mid(1, quoted.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        QChar c = inner[i];
        if (c == u'\\') {
            if (++i == inner.size())
                return std::nullopt;
            c = inner[i];
        } else if (c == u'"') {
            return std::nullopt;
        }
        out.append(c);
    }
    return out;
}

std::optional<QString> displayName(QStringView text)
{
    QString name;
    if (text.startsWith(u'"')) {
        auto unquoted = unquote(text);
        if (!unquoted)
            return std::nullopt;
        name = *unquoted;
    } else {
        for (const QChar c : text)
            if (c == u'"' || c == u'<' || c == u'>')
                return std::nullopt;
        name = text.toString();
    }
    for (const QChar c : std::as_const(name))
        if (isControlOrBreak(c))
            return std::nullopt;
    return name;
}

// The shape of an addr-spec, before any question of how its characters are written.
bool hasAddressForm(QStringView address)
{
    if (address.isEmpty() || !address.isValidUtf16() || utf8Size(address) > MaxAddressOctets)
        return false;
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || address.indexOf(u'@', at + 1) >= 0)
        return false;
    const QStringView local = address.left(at);
    const QStringView domain = address.mid(at + 1);
    if (utf8Size(local) > MaxLocalOctets || !isDotAtom(local))
        return false;
    return isDotAtom(domain) || isDomainLiteral(domain);
}

// Why an address of that form cannot be written as it stands; nullopt when it can.
std::optional<QString> addressProblem(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    if (auto problem = localPartProblem(QStringView(address).left(at)))
        return problem;
    return domainProblem(QStringView(address).mid(at + 1));
}

} // namespace

bool isValidAddrSpec(const QString& address)
{
    return hasAddressForm(address) && !addressProblem(address);
}

bool needsSmtpUtf8(const QString& address)
{
    return !isAscii(address);
}

std::optional<Mailbox> parseMailbox(const QString& entry)
{
    // The view on the entry itself: trimSpaces(const QString&) returns a new text, which a
    // view would outlive.
    const QStringView text = trimSpaces(QStringView(entry));
    if (!text.endsWith(u'>')) {
        if (!hasAddressForm(text))
            return std::nullopt;
        return Mailbox{QString(), text.toString()};
    }
    const qsizetype open = text.lastIndexOf(u'<');
    if (open < 0)
        return std::nullopt;
    const QString address = text.mid(open + 1, text.size() - open - 2).toString();
    if (!hasAddressForm(address))
        return std::nullopt;
    const auto name = displayName(trimSpaces(text.left(open)));
    if (!name)
        return std::nullopt;
    return Mailbox{*name, address};
}

void requireAddrSpec(const QString& address)
{
    if (!hasAddressForm(address))
        throw mailError(err::MapiInvalidRecips,
                        u"Ungültige Adresse \""_s + escapeControls(address) + u'"');
    if (const auto problem = addressProblem(address))
        throw mailError(err::MapiInvalidRecips,
                        u"Ungültige Adresse \""_s + escapeControls(address) + u"\": "_s + *problem);
}

QString wireAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0)
        return address;
    return address.left(at + 1) + asciiDomain(QStringView(address).sliced(at + 1));
}

void checkEnvelope(const Envelope& envelope)
{
    if (envelope.recipients.isEmpty())
        throw mailError(err::MapiInvalidRecips, u"Die Nachricht hat keinen Empfänger"_s);
    requireAddrSpec(envelope.sender);
    for (const QString& address : envelope.recipients)
        requireAddrSpec(address);
}

} // namespace quelvor::mailsystem::message
