// The vCard reader on any bytes: no crash, no hang, the same contacts in one piece and in blocks,
// and an address of the book that the address check lets through reaches a header as
// exactly that one address (a look-alike EMAIL value can add no recipient).

#include "FuzzSupport.h"
#include "core/Error.h"
#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/VCardReader.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "platform/mailsystem/message/MessageComposer.h"

#include <QTimeZone>

using namespace quelvor;
using fuzz::require;
using quelvor::mailsystem::addressbook::AddressBook;
using quelvor::mailsystem::message::Mailbox;

namespace {

// The lists are compared in order, so the same addresses in another sequence count as a
// difference.
bool same(const AddressBook::Contact& a, const AddressBook::Contact& b)
{
    return a.fullName == b.fullName && a.family == b.family && a.given == b.given &&
           a.nicknames == b.nicknames && a.emails == b.emails;
}

// Expects an address that isValidAddrSpec accepted; an Error from the composer then counts as a
// broken promise.
void composeTo(const QString& name, const QString& address)
{
    mailsystem::message::OutgoingMessage m;
    m.from = {QString(), QStringLiteral("quelvor@example.org")};
    // The same address goes in twice, with the name and without, so one header shows both written
    // forms and a duplicate has to survive.
    m.to = {{name, address}, {QString(), address}};
    m.subject = QStringLiteral("Betreff");
    m.date = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone::utc());
    QByteArray bytes;
    try {
        bytes = mailsystem::message::composeMessage(m);
    } catch (const Error& e) {
        fuzz::broken("an address that passes the check is composed", e.description());
    }
    fuzz::requireWireForm(bytes);
    const QByteArray to = fuzz::unfoldedHeader(bytes, "To");
    const QByteArray first = fuzz::flattened(name).trimmed().isEmpty()
                                 ? ' ' + address.toUtf8()
                                 : '<' + address.toUtf8() + '>';
    require(to.endsWith(first + ", " + address.toUtf8()),
            "the header holds the address as it stands", QString::fromUtf8(to));
    const fuzz::ReadBack back = fuzz::readBack(bytes);
    require(back.to.size() == 2, "two mailboxes in, two read back", QString::fromUtf8(to));
    // The expected value is the address as GMime reads it, since the parser's form may differ from
    // the written one.
    const QString read = fuzz::asGMimeReads(address);
    require(back.to[0].address == read && back.to[1].address == read,
            "the address read back is the one written", back.to[0].address);
}

// Each end is the offset just past an entry and the start of the next: "abcd" with ends 1 and 4
// gives "a" and "bcd". Ends must not fall or pass the text's length; two equal ends give an empty
// entry.
QStringList parts(const QString& text, const QList<quint32>& ends)
{
    QStringList list;
    quint32 start = 0;
    for (const quint32 end : ends) {
        list.append(text.sliced(start, end - start));
        start = end;
    }
    return list;
}

// The bytes fed to the reader in blocks, as a file is: cards that lie whole in a block and
// cards split between blocks are read on different paths.
QList<AddressBook::Contact> parseInBlocks(const QByteArray& bytes, qsizetype block)
{
    using mailsystem::addressbook::CardFields;
    QList<AddressBook::Contact> contacts;
    // The callback appends to contacts by reference, so contacts is declared first and outlives
    // the reader.
    mailsystem::addressbook::VCardReader reader(QString(), [&](const CardFields& c) {
        contacts.append({c.fullName, c.family, c.given, parts(c.nicknames, c.nicknameEnds),
                         parts(c.emails, c.emailEnds)});
    });
    // block must be at least 1, or the loop would not advance. The last block is cut to what is
    // left: 10 bytes in blocks of 4 go in as 4, 4 and 2.
    for (qsizetype at = 0; at < bytes.size(); at += block)
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(block, bytes.size() - at)));
    reader.finish();
    return contacts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<AddressBook::Contact> first;
    QList<AddressBook::Contact> second;
    try {
        first = AddressBook::parse(bytes);
        // The first byte sets the block size and stays part of the card text: 0 gives 1, 10 gives
        // 71, 255 gives 1786. An empty input uses 1 without touching data.
        second = parseInBlocks(bytes, 1 + (size > 0 ? qsizetype(data[0]) * 7 : 0));
    } catch (const Error& e) {
        require(e.number() == err::MapiFailure, "only the size limits raise", e.description());
        return 0;
    }
    require(first.size() == second.size(), "the same contacts in one piece and in blocks");
    int composed = 0;
    // One index serves both lists, which relies on the equal sizes required above.
    for (qsizetype i = 0; i < first.size(); ++i) {
        require(same(first[i], second[i]), "the same contact in one piece and in blocks",
                first[i].fullName);
        for (const QString& email : std::as_const(first[i].emails)) {
            // At most 8 messages are composed per input, counted over all contacts, which bounds
            // the time a book with many addresses takes; refused addresses do not count.
            if (composed < 8 && mailsystem::message::isValidAddrSpec(email)) {
                composeTo(first[i].fullName, email);
                ++composed;
            }
        }
    }
    return 0;
}
