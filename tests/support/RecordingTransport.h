#pragma once

// A transport that writes each call into a log of the test's (beside its status lines, say),
// keeps what it was handed, and either hands each call on to a real transport behind it or
// takes every message itself. A step set with raiseOnSubmit runs as each message arrives,
// before anything is handed on, so a test can make the peer fail in any way it likes.

#include "platform/mailsystem/transports/Transport.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

namespace quelvor::test {

struct SentMessage
{
    mailsystem::message::Envelope envelope;
    QByteArray message;
    QString receipt;
};

class RecordingTransport : public mailsystem::transports::Transport
{
public:
    explicit RecordingTransport(std::unique_ptr<mailsystem::transports::Transport> next = nullptr)
        : m_next(std::move(next))
    {
    }

    // "open", "submit <recipients joined by ,>" and "close", in turn.
    RecordingTransport& logCallsTo(QStringList& calls)
    {
        m_calls = &calls;
        return *this;
    }
    RecordingTransport& keepSentIn(QList<SentMessage>& sent)
    {
        m_sent = &sent;
        return *this;
    }
    RecordingTransport& raiseOnSubmit(std::function<void()> raise)
    {
        m_raise = std::move(raise);
        return *this;
    }

    void open() override
    {
        log(QStringLiteral("open"));
        if (m_next)
            m_next->open();
    }
    QString submit(const mailsystem::message::Envelope& envelope,
                   const QByteArray& message) override
    {
        log(QStringLiteral("submit ") + envelope.recipients.join(u','));
        if (m_raise)
            m_raise();
        const QString receipt =
            m_next ? m_next->submit(envelope, message) : QStringLiteral("aufgezeichnet");
        if (m_sent)
            m_sent->append({envelope, message, receipt});
        return receipt;
    }
    void close() override
    {
        log(QStringLiteral("close"));
        if (m_next)
            m_next->close();
    }

private:
    void log(const QString& call)
    {
        if (m_calls)
            m_calls->append(call);
    }

    std::unique_ptr<mailsystem::transports::Transport> m_next;
    QStringList* m_calls = nullptr;
    QList<SentMessage>* m_sent = nullptr;
    std::function<void()> m_raise;
};

} // namespace quelvor::test
