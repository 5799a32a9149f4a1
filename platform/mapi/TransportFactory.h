#pragma once

#include "platform/mapi/MailSystemSettings.h"
#include "platform/mapi/Transport.h"

#include <memory>

namespace quelvor::mapi {

// The transport named by the "Transport" setting; an unknown name raises 32002.
std::unique_ptr<Transport> makeTransport(const MailSystemSettings& settings, const Login& login);

} // namespace quelvor::mapi
