#pragma once

#include "core/Seams.h"
#include "platform/mailsystem/MailSystemSettings.h"
#include "platform/mailsystem/transports/Transport.h"

#include <memory>

namespace quelvor::mailsystem {

// The transport named by the "Transport" setting, holding the login for the session, with
// what it needs of the settings (time limit, password command, authentication). Raises 32003
// when a settings file that others may write names a password command: it would run their
// command. The settings table has already refused a transport or "Anmeldung" it does not know.
std::unique_ptr<transports::Transport> makeTransport(const MailSystemSettings& settings,
                                                     message::Login login, const Clock& clock);

} // namespace quelvor::mailsystem
