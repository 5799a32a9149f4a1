#pragma once

// Turns a recipient entry into a mailbox: an address stands for itself, a display name is
// looked up in the address book. Raises, the entry set on the error (Error::entry()):
// 32014 unknown name, 32021 ambiguous name (no chooser), 32001 chooser cancelled, 32025 an
// entry with a control character or line break, or a book address that is not valid.

#include "platform/mailsystem/AddressBook.h"
#include "platform/mailsystem/MailTypes.h"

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
    // is one. The result always has a valid addr-spec.
    Mailbox resolve(const QString& entry, MailUi* chooser) const;

private:
    Mailbox resolveTrimmed(const QString& text, MailUi* chooser) const;

    struct Candidate
    {
        Mailbox mailbox;
        QStringList keys; // NFC
    };
    QList<Candidate> m_candidates;
};

} // namespace quelvor::mapi
