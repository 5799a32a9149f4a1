#pragma once

// Where name resolution asks a person which of several contacts a name means. Without a
// display there is none, and an ambiguous name is an error instead of a question.

#include "platform/mailsystem/message/MailTypes.h"

#include <QList>
#include <optional>

namespace quelvor::mailsystem::addressbook {

class RecipientChooser
{
public:
    virtual ~RecipientChooser() = default;

    // Lets the user pick one of several mailboxes for an entry; nullopt when cancelled.
    virtual std::optional<qsizetype> chooseRecipient(const QString& entry,
                                                     const QList<message::Mailbox>& candidates) = 0;
};

} // namespace quelvor::mailsystem::addressbook
