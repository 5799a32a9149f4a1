#pragma once

// What the mail system needs from a screen. Without a display there is none, and the
// mail system raises an error instead of waiting for a person.

#include "platform/mailsystem/addressbook/RecipientChooser.h"

#include <functional>
#include <optional>

namespace quelvor::mailsystem {

class MailUi : public addressbook::RecipientChooser
{
public:
    virtual ~MailUi() = default;

    // Shows the draft for editing. On "Senden" it calls submit with the edited draft;
    // when submit raises a quelvor::Error that names an entry (Error::entry()) the dialog
    // marks that entry and stays open; any other failure of submit ends the dialog and is
    // raised. Returns once submit succeeded; raises 32001 when the user cancels or closes.
    virtual void editAndSend(message::Draft& draft,
                             const std::function<void(message::Draft&)>& submit) = 0;
};

} // namespace quelvor::mailsystem
