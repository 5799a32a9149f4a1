#pragma once

#include "platform/mailsystem/MailTypes.h"

#include <ostream>

namespace quelvor::mapi {
// Lets GoogleTest show a mailbox in failure messages instead of its bytes.
inline void PrintTo(const Mailbox& m, std::ostream* os)
{
    *os << qPrintable(m.name) << " <" << qPrintable(m.address) << '>';
}
} // namespace quelvor::mapi
