#pragma once

// Turns a recipient entry into a mailbox: an address stands for itself, a display name is
// looked up in the address book. Raises, the entry set on the error (Error::entry()):
// 32014 unknown name (saying so when no book is set), 32021 ambiguous name (no chooser),
// 32001 chooser cancelled, 32025 an entry with a control character or line break, or a
// book address that is not valid.

#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/NameIndex.h"
#include "platform/mailsystem/message/MailTypes.h"

#include <vector>

namespace quelvor::mailsystem::addressbook {

class RecipientChooser;

class NameResolver
{
public:
    explicit NameResolver(const AddressBook& book);

    // The entry, trimmed of blanks, as "a@b" or "Name <a@b>", else as a name in the book:
    // exact match on a key (FN, each NICKNAME, "Given Family", "Family Given",
    // "Family, Given", Family), then the same ignoring case, then a unique partial match
    // ignoring case. Several distinct mailboxes on one level go to the chooser when there
    // is one. The result always has a valid addr-spec. The index (NameIndex.h) finds the
    // contacts of each level without walking the book.
    message::Mailbox resolve(const QString& entry, RecipientChooser* chooser) const;

private:
    message::Mailbox resolveTrimmed(const QString& text, RecipientChooser* chooser) const;
    message::Mailbox pick(const QString& text, const NameIndex::Contacts& contacts,
                          RecipientChooser* chooser) const;
    message::Mailbox mailboxOf(quint32 contact, bool* valid) const;

    NameIndex m_index;
    // Per contact, which address is the usable one, once a lookup has asked: 0 not known
    // yet, 1 + its number, or NoneUsable.
    mutable std::vector<quint8> m_usable;
};

} // namespace quelvor::mailsystem::addressbook
