// The address check on any entry. What it lets through must be one mailbox for every
// reader: GMime's parser, a reader that normalises (NFKC) before parsing, and GMime's own
// IDNA mapping of the domain; and our composer writes it as it stands. What it refuses is
// refused with 32025 and nothing else. The first byte picks how the rest becomes text:
// UTF-8 (odd) or raw UTF-16 (even), so lone surrogates and NULs come along too.

#include "FuzzSupport.h"
#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/message/MessageComposer.h"

#include <QTimeZone>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

using namespace quelvor;
using fuzz::require;

namespace {

QString textOf(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    if (data[0] & 1)
        return QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    return fuzz::rawUtf16(QByteArrayView(data + 1, qsizetype(size) - 1));
}

int mailboxCount(const QByteArray& headerValue)
{
    fuzz::initGMime();
    InternetAddressList* list = internet_address_list_parse(nullptr, headerValue.constData());
    if (!list)
        return 0;
    int n = 0;
    for (int i = 0; i < internet_address_list_length(list); ++i)
        n += INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(list, i)) ? 1 : 100;
    g_object_unref(list);
    return n;
}

void checkAccepted(const QString& address)
{
    const QByteArray bytes = address.toUtf8();
    require(address.count(u'@') == 1, "one @", address);
    for (const QChar c : address)
        require(!isControlOrBreak(c) && !c.isSpace(), "no control or blank", address);

    // GMime reads one mailbox from it, beside another, and the same after NFKC.
    const QByteArray value = "Name <" + bytes + ">, " + bytes + ", b@example.org";
    require(mailboxCount(value) == 3, "GMime reads the mailboxes written", address);
    const QByteArray normalised =
        QString::fromUtf8(value).normalized(QString::NormalizationForm_KC).toUtf8();
    require(mailboxCount(normalised) == 3, "a normalising reader reads as many", address);

    // GMime's IDNA mapping of the domain neither adds a special nor changes the local part.
    InternetAddress* a = internet_address_mailbox_new(nullptr, bytes.constData());
    const QString idn =
        QString::fromUtf8(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(a)));
    g_object_unref(a);
    const qsizetype at = address.indexOf(u'@');
    require(idn.count(u'@') == 1 && idn.left(idn.indexOf(u'@')) == address.left(at),
            "the IDNA form keeps the local part and the one @", idn);
    const QStringView domain = QStringView(idn).mid(idn.indexOf(u'@') + 1);
    for (const QChar c : domain)
        require(domain.startsWith(u'[') || !QStringView(u"<>,;:\"()\\ ").contains(c),
                "no special in the IDNA domain", idn);

    // Our composer writes it as it stands.
    mailsystem::message::OutgoingMessage m;
    m.from = {QString(), address};
    m.to = {{QString(), address}, {QStringLiteral("N"), address}};
    m.subject = QStringLiteral("x");
    m.date = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone::utc());
    QByteArray message;
    try {
        message = mailsystem::message::composeMessage(m);
    } catch (const Error& e) {
        fuzz::broken("an accepted address is composed", e.description());
    }
    fuzz::requireWireForm(message);
    require(fuzz::unfoldedHeader(message, "To") == " " + bytes + ", N <" + bytes + ">",
            "the To header holds the address as it stands", address);
    require(fuzz::unfoldedHeader(message, "From") == " " + bytes, "the From header too", address);
    const fuzz::ReadBack back = fuzz::readBack(message);
    require(back.to.size() == 2 && back.from.size() == 1, "GMime reads back what was written",
            address);
}

void check(const QString& address)
{
    const bool valid = mailsystem::message::isValidAddrSpec(address);
    try {
        mailsystem::message::requireAddrSpec(address);
        require(valid, "requireAddrSpec refuses what isValidAddrSpec refuses", address);
    } catch (const Error& e) {
        require(!valid, "requireAddrSpec takes what isValidAddrSpec takes", address);
        require(e.number() == err::MapiInvalidRecips, "a refusal is 32025", e.description());
    }
    if (valid)
        checkAccepted(address);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString entry = textOf(data, size);
    const auto box = mailsystem::message::parseMailbox(entry);
    if (box) {
        for (const QChar c : std::as_const(box->name))
            require(!isControlOrBreak(c), "no control in a name", box->name);
        const QString trimmed = trimSpaces(entry);
        require(trimmed == box->address || trimmed.endsWith(u'<' + box->address + u'>'),
                "the address is the entry's", trimmed);
        check(box->address);
    }
    if (!box || box->address != entry)
        check(entry);
    return 0;
}
