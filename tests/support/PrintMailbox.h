#pragma once

#include "platform/mailsystem/message/MailTypes.h"

#include <ostream>

namespace quelvor::mailsystem::message {
// Lets GoogleTest show a mailbox in failure messages instead of its bytes.
inline void PrintTo(const Mailbox& m, std::ostream* os)
{
    *os << qPrintable(m.name) << " <" << qPrintable(m.address) << '>';
}
} // namespace quelvor::mailsystem::message
