#include "platform/mailsystem/addressbook/NameResolver.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/addressbook/RecipientChooser.h"
#include "platform/mailsystem/message/AddressSyntax.h"

#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::addressbook {

namespace {

QString describe(const message::Mailbox& m)
{
    return m.name.isEmpty() ? m.address : m.name + u" <"_s + m.address + u'>';
}

// The mailbox a match gives, once mailboxOf has said whether its address is usable.
message::Mailbox usable(const message::Mailbox& m, bool valid)
{
    if (!valid)
        throw mailError(err::MapiInvalidRecips, u"Adresse von "_s + m.name +
                                                    u" im Adressbuch ungültig: "_s +
                                                    escapeControls(m.address));
    return m;
}

constexpr quint8 NotKnown = 0;
constexpr quint8 NoneUsable = 255;
} // namespace

NameResolver::NameResolver(const AddressBook& book)
    : m_index(book), m_usable(size_t(book.size()), NotKnown)
{
}

message::Mailbox NameResolver::resolve(const QString& entry, RecipientChooser* chooser) const
{
    const QString text = trimSpaces(entry);
    try {
        return resolveTrimmed(text, chooser);
    } catch (Error& error) {
        error.setEntry(text);
        throw;
    }
}

message::Mailbox NameResolver::resolveTrimmed(const QString& text, RecipientChooser* chooser) const
{
    if (auto box = message::parseMailbox(text))
        return *box;
    if (text.isEmpty())
        throw mailError(err::MapiInvalidRecips, u"leerer Empfänger"_s);
    const bool printableAscii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (!printableAscii && std::any_of(text.cbegin(), text.cend(), isControlOrBreak))
        throw mailError(err::MapiInvalidRecips,
                        u"Steuerzeichen im Empfänger \""_s + escapeControls(text) + u'"');

    const QString needle = text.normalized(QString::NormalizationForm_C);
    NameIndex::Contacts exact;
    NameIndex::Contacts ignoringCase;
    m_index.findEqual(needle, exact, ignoringCase);
    if (!exact.isEmpty())
        return pick(text, exact, chooser);
    if (!ignoringCase.isEmpty())
        return pick(text, ignoringCase, chooser);
    const NameIndex::Contacts partial = m_index.findContaining(needle);
    if (!partial.isEmpty())
        return pick(text, partial, chooser);
    if (!m_index.book().isSet())
        throw mailError(err::MapiUnknownRecipient, text + u" (kein Adressbuch eingestellt)"_s);
    throw mailError(err::MapiUnknownRecipient, text);
}

// The preferred address that is usable; a contact with only broken ones still matches its
// name, so the user learns which address is wrong. The check is made once per contact.
message::Mailbox NameResolver::mailboxOf(quint32 contact, bool* valid) const
{
    const AddressBook::Card card = m_index.book().card(contact);
    quint8& usable = m_usable[contact];
    if (usable == NotKnown) {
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
            if (message::isValidAddrSpec(address)) {
                *valid = true;
                return message::Mailbox{m_index.name(contact), std::move(address)};
            }
        }
        *valid = false;
        return message::Mailbox{m_index.name(contact), card.email(0).toString()};
    }
    *valid = true;
    return message::Mailbox{m_index.name(contact), card.email(usable - 1).toString()};
}

message::Mailbox NameResolver::pick(const QString& text, const NameIndex::Contacts& contacts,
                                    RecipientChooser* chooser) const
{
    if (contacts.size() == 1) {
        bool valid = false;
        const message::Mailbox m = mailboxOf(contacts.first(), &valid);
        return usable(m, valid);
    }
    // The same mailbox from two cards (or two files) is one match.
    QList<message::Mailbox> found;
    QList<bool> valid;
    QSet<QString> seen; // folded addresses, once the list is too long to compare in turn
    constexpr qsizetype CompareInTurn = 16;
    for (const quint32 c : contacts) {
        bool ok = false;
        message::Mailbox m = mailboxOf(c, &ok);
        if (found.size() < CompareInTurn) {
            const bool known =
                std::any_of(found.begin(), found.end(), [&](const message::Mailbox& f) {
                    return f.address.compare(m.address, Qt::CaseInsensitive) == 0;
                });
            if (known)
                continue;
        } else {
            if (seen.isEmpty())
                for (const message::Mailbox& f : std::as_const(found))
                    seen.insert(f.address.toCaseFolded());
            const QString folded = m.address.toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
        }
        found.append(std::move(m));
        valid.append(ok);
    }
    if (found.size() == 1)
        return usable(found.first(), valid.first());
    if (!chooser) {
        QStringList names;
        for (const message::Mailbox& m : std::as_const(found))
            names.append(describe(m));
        throw mailError(err::MapiAmbiguousRecipient, text + u" ("_s + names.join(u", "_s) + u')');
    }
    const std::optional<qsizetype> picked = chooser->chooseRecipient(text, found);
    if (!picked)
        throw mailError(err::MapiUserAbort);
    if (*picked < 0 || *picked >= found.size())
        throw mailError(err::MapiFailure, u"ungültige Auswahl für "_s + text);
    return usable(found.at(*picked), valid.at(*picked));
}

} // namespace quelvor::mailsystem::addressbook
