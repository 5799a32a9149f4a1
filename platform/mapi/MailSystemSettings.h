#pragma once

#include <QString>

namespace quelvor::mapi {

// Section "Mailsystem" of the settings file, paths already made absolute.
struct MailSystemSettings
{
    QString transport = QStringLiteral("outbox"); // outbox, smtp or sendmail
    QString outbox;                               // Maildir folder
    QString server;                               // smtp://host:port or smtps://host:port
    QString sender;                               // From address; empty: derived
    QString addressBook;                          // vCard file or folder of .vcf files
    QString caBundle;                             // extra CA bundle; empty: system store
    QString sendmail = QStringLiteral("/usr/sbin/sendmail");
};

// The login of a session. The password is never logged or shown.
struct Login
{
    QString user; // "?" or empty: no login
    QString password;
    bool present() const { return !user.isEmpty() && user != QStringLiteral("?"); }
};

} // namespace quelvor::mapi
