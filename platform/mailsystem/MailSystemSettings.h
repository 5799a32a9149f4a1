#pragma once

// Section "Mailsystem" of the settings file: how the mail system behind the two controls
// reaches the world. Every key with its name and default is in one table
// (MailSystemSettings.cpp). The section is ours: a key the table does not know, or a value
// that is none of its key, goes into problems, and sign-on refuses to start with any.

#include "platform/mailsystem/message/Login.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

#include <QString>
#include <QStringList>

namespace quelvor::mailsystem {

// "Transport": where the messages go.
enum class TransportKind
{
    Outbox,   // "outbox": the Maildir folder
    Smtp,     // "smtp": a submission server
    Sendmail, // "sendmail": the local MTA's program
};

// The setting's own word for a transport, as the log and the reports name it.
QString transportName(TransportKind kind);

struct MailSystemSettings
{
    TransportKind transport = TransportKind::Outbox;
    QString outbox;           // Maildir folder
    QString server;           // smtp://host:port or smtps://host:port
    QString sender;           // From address; empty: derived
    QString addressBook;      // vCard file, folder of .vcf files, or ldap:// or ldaps:// URL
    QString addressBookLogin; // "bind-dn,password" of the directory; empty: anonymous
    QStringList addressBookAttributes; // the directory's attribute names; empty: inetOrgPerson
    QString caBundle;                  // extra CA bundle; empty: system store
    QString sendmail = QStringLiteral("/usr/sbin/sendmail");
    int timeoutSeconds = 60; // how long a peer may stay silent
    QString passwordCommand; // prints the password or token on its first line
    transports::SmtpAuthentication authentication = transports::SmtpAuthentication::Password;
    QString sentFolder;        // Maildir for copies of what went out; empty: none
    QString log;               // log file, "syslog", or empty: none
    bool queue = false;        // the outbox as a queue in front of smtp and sendmail
    QString hostName;          // said in EHLO; empty: found by the transport
    QStringList problems;      // what is wrong with the section, one text each
    QString settingsPath;      // the file these settings came from
    QString settingsUntrusted; // why another than the user may change that file; empty: none
};

// Reads section "Mailsystem" of the settings file at path. Paths are taken from programFolder
// when relative (the settings file's folder; the program's for the file beside it); a bare
// sendmail program name is looked up on PATH later. Never fails: what is missing takes its
// default.
MailSystemSettings readMailSystemSettings(const QString& settingsPath,
                                          const QString& programFolder);

// The names of the keys of section "Mailsystem", as the table knows them.
QStringList knownMailSystemKeys();

// Whether the transport hands a message to a peer (smtp, sendmail), so that a queue or a
// sent folder can stand beside it.
bool reachesAPeer(const MailSystemSettings& settings);

} // namespace quelvor::mailsystem
