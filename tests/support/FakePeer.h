#pragma once

// A peer behind the queue or the sent folder, scripted per call: each submission takes the
// next outcome (a receipt or an error), and what it was handed is kept. Only the slowness
// and the flakiness of a real server are left out; the folders stay real.

#include "core/Error.h"
#include "platform/mailsystem/transports/Transport.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quelvor::test {

struct PeerScript
{
    std::optional<Error> onOpen;
    std::function<void()> onSubmit;                 // runs as each submission arrives
    QList<std::variant<QString, Error>> outcomes;   // past the end: "250 OK"
    QList<mailsystem::message::Envelope> attempts;  // every submission
    QList<mailsystem::message::Envelope> envelopes; // those the peer took
    QList<QByteArray> messages;                     // their bytes
    int opens = 0;
    int closes = 0;
};

class FakePeer : public mailsystem::transports::Transport
{
public:
    explicit FakePeer(std::shared_ptr<PeerScript> script) : m_script(std::move(script)) {}

    void open() override
    {
        ++m_script->opens;
        if (m_script->onOpen)
            throw *m_script->onOpen;
    }
    QString submit(const mailsystem::message::Envelope& envelope,
                   const QByteArray& message) override
    {
        const qsizetype call = m_script->attempts.size();
        m_script->attempts.append(envelope);
        if (m_script->onSubmit)
            m_script->onSubmit();
        std::variant<QString, Error> outcome = QStringLiteral("250 OK");
        if (call < m_script->outcomes.size())
            outcome = m_script->outcomes[call];
        if (const Error* e = std::get_if<Error>(&outcome))
            throw *e;
        m_script->envelopes.append(envelope);
        m_script->messages.append(message);
        return std::get<QString>(outcome);
    }
    void close() override { ++m_script->closes; }

private:
    std::shared_ptr<PeerScript> m_script;
};

inline Error temporaryError(const QString& cause = QStringLiteral("451 4.3.0 Bitte später"))
{
    Error e = mailError(err::MapiNetworkFailure, cause);
    e.setTemporary();
    return e;
}

} // namespace quelvor::test
