#pragma once

#include "core/Seams.h"
#include "platform/mailsystem/MailSystemSettings.h"
#include "platform/mailsystem/Transport.h"

#include <memory>

namespace quelvor::mapi {

// The transport named by the "Transport" setting, holding the login for the session. An
// unknown name raises 32002.
std::unique_ptr<Transport> makeTransport(const MailSystemSettings& settings, Login login,
                                         const Clock& clock);

} // namespace quelvor::mapi
