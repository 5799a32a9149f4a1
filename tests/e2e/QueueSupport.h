#pragma once

// What the tests of the queue, the sent folder and the log share: a port that is free now,
// the real program started without waiting for it (two at once, or one to be killed), and a
// Maildir read back by Python's mailbox module.

#include "support/ProgramRun.h"

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <arpa/inet.h>
#include <memory>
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

// The program of the folder, started as ProgramFolder::run starts it, but not waited for.
inline std::unique_ptr<QProcess> startProgram(const ProgramFolder& folder,
                                              const QStringList& arguments)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QDir::tempPath());
    p->start(folder.file(QStringLiteral("quelvor")), arguments);
    if (!p->waitForStarted(30000))
        throw std::runtime_error("the program did not start");
    return p;
}

// Waits for a started program; its exit status, -1 after a crash or a kill.
inline int finish(QProcess& p)
{
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        throw std::runtime_error("the program did not end by itself");
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct MaildirMessage
{
    QString key;
    QString subdir; // "new" or "cur"
    QString flags;
    QString subject;
    QString messageId;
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
             o[QStringLiteral("messageId")].toString(),
             QByteArray::fromBase64(o[QStringLiteral("raw")].toString().toLatin1())});
    }
    return messages;
}

// The value of the first header of that name in a message, empty without one.
inline QByteArray headerOf(const QByteArray& message, const QByteArray& name)
{
    for (QByteArray line : message.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

} // namespace quelvor::test
