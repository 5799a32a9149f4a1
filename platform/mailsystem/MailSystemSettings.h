#pragma once

// Section "Mailsystem" of the settings file: how the mail system behind the two controls
// reaches the world. Every key with its name and default is in one table
// (MailSystemSettings.cpp). The section is ours: a key the table does not know, or a value
// that is none of its key, goes into problems, and sign-on refuses to start with any.

#include "platform/mailsystem/message/Login.h"

#include <QString>
#include <QStringList>

namespace quelvor::mailsystem {

struct MailSystemSettings
{
    QString transport = QStringLiteral("outbox"); // outbox, smtp or sendmail
    QString outbox;                               // Maildir folder
    QString server;                               // smtp://host:port or smtps://host:port
    QString sender;                               // From address; empty: derived
    QString addressBook;                          // vCard file or folder of .vcf files
    QString caBundle;                             // extra CA bundle; empty: system store
    QString sendmail = QStringLiteral("/usr/sbin/sendmail");
    int timeoutSeconds = 60; // how long a peer may stay silent
    QString passwordCommand; // prints the password or token on its first line
    QString authentication = QStringLiteral("passwort"); // passwort, xoauth2 or oauthbearer
    QString sentFolder;                    // Maildir for copies of what went out; empty: none
    QString log;                           // log file, "syslog", or empty: none
    bool queue = false;                    // the outbox as a queue in front of smtp and sendmail
    QString hostName;                      // said in EHLO; empty: found by the transport
    QStringList problems;                  // what is wrong with the section, one text each
    QString settingsPath;                  // the file these settings came from
    bool settingsWritableByOthers = false; // its group or world write bit is set
};

// Reads section "Mailsystem" of the settings file at path. Paths are taken from the program's
// folder when relative; a bare sendmail program name is looked up on PATH later. Never fails:
// what is missing takes its default.
MailSystemSettings readMailSystemSettings(const QString& settingsPath,
                                          const QString& programFolder);

// The names of the keys of section "Mailsystem", as the table knows them.
QStringList knownMailSystemKeys();

// Whether the transport hands a message to a peer (smtp, sendmail), so that a queue or a
// sent folder can stand beside it.
bool reachesAPeer(const MailSystemSettings& settings);

} // namespace quelvor::mailsystem
