#pragma once

// Turns a recipient entry into a mailbox: an address stands for itself, a display name is
// looked up in the address book. Raises, the entry set on the error (Error::entry()):
// 32014 unknown name (saying so when no book is set), 32021 ambiguous name (no chooser),
// 32001 chooser cancelled, 32025 an entry with a control character or line break, or a
// book address that is not valid.

#include "platform/mailsystem/AddressBook.h"
#include "platform/mailsystem/MailTypes.h"
#include "platform/mailsystem/NameIndex.h"

#include <vector>

namespace quelvor::mapi {

class MailUi;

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
    Mailbox resolve(const QString& entry, MailUi* chooser) const;

private:
    Mailbox resolveTrimmed(const QString& text, MailUi* chooser) const;
    Mailbox pick(const QString& text, const NameIndex::Contacts& contacts, MailUi* chooser) const;
    Mailbox mailboxOf(quint32 contact, bool* valid) const;

    NameIndex m_index;
    // Per contact, which address is the usable one, once a lookup has asked: 0 not known
    // yet, 1 + its number, or NoneUsable.
    mutable std::vector<quint8> m_usable;
};

} // namespace quelvor::mapi
