#pragma once

// Turns a recipient entry into a mailbox: an address stands for itself, a display name is
// looked up in the address book. Raises, the entry set on the error (Error::entry()):
// 32014 unknown name (saying so when no book is set), 32021 ambiguous name (no chooser),
// 32001 chooser cancelled, 32025 an entry with a control character or line break, or a
// book address that is not valid.

#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/Directory.h"
#include "platform/mailsystem/message/MailTypes.h"

#include <memory>

namespace quelvor::mailsystem::addressbook {

class RecipientChooser;

class NameResolver
{
public:
    // Names are looked up in the vCard book.
    explicit NameResolver(const AddressBook& book);
    explicit NameResolver(std::unique_ptr<Directory> directory);

    // The entry, trimmed of blanks, as "a@b" or "Name <a@b>", else as a name in the
    // directory: exact match on a name (for a vCard: FN, each NICKNAME, "Given Family",
    // "Family Given", "Family, Given", Family), then the same ignoring case, then a unique
    // partial match ignoring case. Several distinct mailboxes on one level go to the chooser
    // when there is one. The result always has a valid addr-spec.
    message::Mailbox resolve(const QString& entry, RecipientChooser* chooser) const;

private:
    message::Mailbox resolveTrimmed(const QString& text, RecipientChooser* chooser) const;
    message::Mailbox pick(const QString& text, const QList<Match>& matches,
                          RecipientChooser* chooser) const;

    std::unique_ptr<Directory> m_directory;
};

} // namespace quelvor::mailsystem::addressbook
