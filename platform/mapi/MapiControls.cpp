/*
 * Checks the calls of the two controls and carries them to the mail system under the session
 * number. The message control collects a draft: Compose empties it, setRecipIndex picks or adds a
 * recipient, and the recipient members work on that one through current(). The bodies run inside
 * asControl, which puts the control's name on the errors they raise.
 */
#include "platform/mapi/MapiControls.h"

#include "core/Error.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

void MapiSession::SignOn()
{
    // The password leaves the control even when the sign-on raises, so another try needs
    // setPassword again; m_sessionId changes only on success.
    asControl(src::Session, [&] {
        // The password goes on to the session; this control needs it no more.
        m_sessionId = m_system.signOn(
            mailsystem::message::Login{m_userName, std::exchange(m_password, Secret())});
    });
}

void MapiSession::SignOff()
{
    asControl(src::Session, [&] {
        if (m_sessionId == 0)
            throw mailError(err::MapiInvalidSession, u"Keine Sitzung angemeldet"_s);
        // Cleared before the call, so the control counts as signed off even if closing raises.
        const qint32 id = std::exchange(m_sessionId, 0);
        m_system.signOff(id);
    });
}

void MapiMessages::Compose()
{
    asControl(src::Messages, [&] {
        m_system.requireSession(m_sessionId);
        // Reached only with an open session; otherwise the old draft stays as it was.
        m_draft = mailsystem::message::Draft{};
        m_recipIndex = -1;
    });
}

void MapiMessages::setRecipIndex(qint32 index)
{
    asControl(src::Messages, [&] {
        const auto count = qint32(m_draft.recipients.size());
        if (index < 0 || index > count)
            throw mailError(err::MapiInvalidRecips, u"Empfängerindex "_s + QString::number(index) +
                                                        u" außerhalb 0 bis "_s +
                                                        QString::number(count));
        // With two recipients, 0 and 1 select, 2 appends an empty third and 3 raises, so the list
        // grows without gaps.
        if (index == count)
            m_draft.recipients.append(mailsystem::message::DraftRecipient{});
        m_recipIndex = index;
    });
}

mailsystem::message::DraftRecipient& MapiMessages::current()
{
    if (m_recipIndex < 0 || m_recipIndex >= m_draft.recipients.size())
        throw mailError(err::MapiInvalidRecips, u"Kein Empfänger gewählt"_s);
    return m_draft.recipients[m_recipIndex];
}

void MapiMessages::setRecipType(qint16 type)
{
    asControl(src::Messages, [&] {
        if (type != qint16(mailsystem::message::RecipientType::To) &&
            type != qint16(mailsystem::message::RecipientType::Cc))
            throw mailError(err::MapiInvalidRecips, u"Empfängertyp "_s + QString::number(type) +
                                                        u" wird nicht unterstützt"_s);
        current().type = mailsystem::message::RecipientType(type);
    });
}

void MapiMessages::setRecipDisplayName(const QString& name)
{
    asControl(src::Messages, [&] {
        mailsystem::message::DraftRecipient& r = current();
        r.displayName = name;
        // A result found for the old name must not outlive it.
        r.resolved.reset();
    });
}

void MapiMessages::setRecipAddress(const QString& address)
{
    asControl(src::Messages, [&] {
        mailsystem::message::DraftRecipient& r = current();
        r.address = address;
        r.resolved.reset();
    });
}

void MapiMessages::ResolveName()
{
    asControl(src::Messages, [&] {
        m_system.requireSession(m_sessionId);
        mailsystem::message::DraftRecipient& r = current();
        const mailsystem::message::Mailbox box =
            m_system.resolve(m_sessionId, r.entry(), m_addressResolveUI);
        r.resolved = box;
        // An empty name in the result keeps the display name as entered.
        if (!box.name.isEmpty())
            r.displayName = box.name;
    });
}

void MapiMessages::Send(bool dialog)
{
    asControl(src::Messages,
              [&] { m_system.send(m_sessionId, m_draft, dialog, m_addressResolveUI); });
}

} // namespace quelvor::mapi
