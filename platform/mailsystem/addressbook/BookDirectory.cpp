/*
 * Answers a name with the matching contacts of the vCard book. find() takes the first level that
 * has a hit from the index, and matchOf() turns each contact into a mailbox with its first valid
 * address. What matchOf() learns stays in m_usable, which even the const find() writes, so threads
 * sharing one directory need a lock around it.
 */
#include "platform/mailsystem/addressbook/BookDirectory.h"

#include "platform/mailsystem/message/AddressSyntax.h"

namespace quelvor::mailsystem::addressbook {

namespace {
constexpr quint8 NotKnown = 0;
// Says that none of the first 254 addresses is valid; the values 1 to 254 stand for the addresses
// 0 to 253.
constexpr quint8 NoneUsable = 255;
} // namespace

BookDirectory::BookDirectory(const AddressBook& book)
    : m_index(book), m_usable(size_t(book.size()), NotKnown)
{
}

QList<Match> BookDirectory::find(const QString& name) const
{
    NameIndex::Contacts exact;
    NameIndex::Contacts ignoringCase;
    m_index.findEqual(name, exact, ignoringCase);
    NameIndex::Contacts found = !exact.isEmpty() ? exact : ignoringCase;
    if (found.isEmpty())
        found = m_index.findContaining(name);
    QList<Match> matches;
    matches.reserve(found.size());
    for (const quint32 c : found)
        matches.append(matchOf(c));
    return matches;
}

// The preferred address that is usable. The check is made once per contact.
Match BookDirectory::matchOf(quint32 contact) const
{
    const AddressBook::Card card = m_index.book().card(contact);
    quint8& usable = m_usable[contact];
    if (usable == NotKnown) {
        // Stands unless the loop finds a valid address. With a broken first and a valid second
        // address, 2 is stored and later calls read email(1) directly.
        usable = NoneUsable;
        for (quint32 e = 0; e < card.emailCount() && e + 1 < NoneUsable; ++e) {
            if (message::isValidAddrSpec(card.email(e).toString())) {
                usable = quint8(e + 1);
                break;
            }
        }
    }
    if (usable == NoneUsable) {
        // Rarely past the numbers the cache holds: then the rest is looked at each time.
        for (quint32 e = NoneUsable - 1; e < card.emailCount(); ++e) {
            QString address = card.email(e).toString();
            if (message::isValidAddrSpec(address))
                return Match{message::Mailbox{m_index.name(contact), std::move(address)}, true};
        }
        return Match{message::Mailbox{m_index.name(contact), card.email(0).toString()}, false};
    }
    return Match{message::Mailbox{m_index.name(contact), card.email(usable - 1).toString()}, true};
}

} // namespace quelvor::mailsystem::addressbook
