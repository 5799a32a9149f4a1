#pragma once

#include "core/Secret.h"

#include <QString>

namespace quelvor::mailsystem::message {

// The login of a session. The password is never logged or shown.
struct Login
{
    QString user; // "?" or empty: no login
    Secret password;
    bool present() const { return !user.isEmpty() && user != QStringLiteral("?"); }
};

} // namespace quelvor::mailsystem::message
