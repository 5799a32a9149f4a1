#pragma once

// What the tests of the queue, the sent folder and the log share: a port that is free now and a
// Maildir read back by Python's mailbox module.

#include "support/ProgramRun.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quelvor::test {

// A loopback port nobody listens on: the server is away until a test starts it there.
inline quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

struct MaildirMessage
{
    QString key;
    QString subdir; // "new" or "cur"
    QString flags;
    QString subject;
    QByteArray raw; // the file's bytes
};

// The messages of a Maildir as Python's mailbox.Maildir lists them.
inline QList<MaildirMessage> readMaildir(const QString& folder)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(TEST_SUPPORT_DIR "/read_maildir.py"), folder});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("mailbox.Maildir failed: " +
                                 p.readAllStandardError().toStdString());
    QList<MaildirMessage> messages;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonObject o = v.toObject();
        messages.append(
            {o[QStringLiteral("key")].toString(), o[QStringLiteral("subdir")].toString(),
             o[QStringLiteral("flags")].toString(), o[QStringLiteral("subject")].toString(),
             QByteArray::fromBase64(o[QStringLiteral("raw")].toString().toLatin1())});
    }
    return messages;
}

} // namespace quelvor::test
