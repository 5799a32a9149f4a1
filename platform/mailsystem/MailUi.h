#pragma once

// What the mail system needs from a screen. Without a display there is none, and the
// mail system raises an error instead of waiting for a person.

#include "platform/mailsystem/MailTypes.h"

#include <functional>
#include <optional>

namespace quelvor::mapi {

class MailUi
{
public:
    virtual ~MailUi() = default;

    // Shows the draft for editing. On "Senden" it calls submit with the edited draft;
    // when submit raises a quelvor::Error that names an entry (Error::entry()) the dialog
    // marks that entry and stays open; any other failure of submit ends the dialog and is
    // raised. Returns once submit succeeded; raises 32001 when the user cancels or closes.
    virtual void editAndSend(Draft& draft, const std::function<void(Draft&)>& submit) = 0;

    // Lets the user pick one of several mailboxes for an entry; nullopt when cancelled.
    virtual std::optional<qsizetype> chooseRecipient(const QString& entry,
                                                     const QList<Mailbox>& candidates) = 0;
};

} // namespace quelvor::mapi
