#include "platform/mapi/MapiControls.h"

#include "platform/Error.h"

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace {
QString sessionSource()
{
    return QString::fromUtf16(src::Session);
}
QString messagesSource()
{
    return QString::fromUtf16(src::Messages);
}

// Overwrites a secret before its memory is given back.
void wipe(QString& secret)
{
    secret.fill(QChar(u'\0'));
    secret.clear();
}
} // namespace

MapiSession::~MapiSession()
{
    wipe(m_password);
}

void MapiSession::setPassword(const QString& password)
{
    wipe(m_password);
    m_password = password;
}

void MapiSession::SignOn()
{
    Login login{m_userName, m_password};
    const qint32 id = m_system.signOn(login);
    wipe(login.password);
    m_sessionId = id;
}

void MapiSession::SignOff()
{
    if (m_sessionId == 0)
        throw mapiError(err::MapiInvalidSession, sessionSource(), u"Keine Sitzung angemeldet"_s);
    const qint32 id = m_sessionId;
    m_sessionId = 0;
    m_system.signOff(id);
}

void MapiMessages::Compose()
{
    m_system.requireSession(m_sessionId, messagesSource());
    m_draft = Draft{};
    m_recipIndex = -1;
}

void MapiMessages::setRecipIndex(qint32 index)
{
    const auto count = qint32(m_draft.recipients.size());
    if (index < 0 || index > count)
        throw mapiError(err::MapiInvalidRecips, messagesSource(),
                        u"Empfängerindex "_s + QString::number(index) + u" außerhalb 0 bis "_s +
                            QString::number(count));
    if (index == count)
        m_draft.recipients.append(DraftRecipient{});
    m_recipIndex = index;
}

DraftRecipient& MapiMessages::current()
{
    if (m_recipIndex < 0 || m_recipIndex >= m_draft.recipients.size())
        throw mapiError(err::MapiInvalidRecips, messagesSource(), u"Kein Empfänger gewählt"_s);
    return m_draft.recipients[m_recipIndex];
}

void MapiMessages::setRecipType(qint16 type)
{
    if (type != qint16(RecipientType::To) && type != qint16(RecipientType::Cc))
        throw mapiError(err::MapiInvalidRecips, messagesSource(),
                        u"Empfängertyp "_s + QString::number(type) + u" wird nicht unterstützt"_s);
    current().type = RecipientType(type);
}

void MapiMessages::setRecipDisplayName(const QString& name)
{
    DraftRecipient& r = current();
    r.displayName = name;
    r.resolved.reset();
}

void MapiMessages::setRecipAddress(const QString& address)
{
    DraftRecipient& r = current();
    r.address = address;
    r.resolved.reset();
}

void MapiMessages::ResolveName()
{
    m_system.requireSession(m_sessionId, messagesSource());
    DraftRecipient& r = current();
    const QString entry = r.address.isEmpty() ? r.displayName : r.address;
    const Mailbox box = m_system.resolve(m_sessionId, entry, m_addressResolveUI);
    r.resolved = box;
    if (!box.name.isEmpty())
        r.displayName = box.name;
}

void MapiMessages::Send(bool dialog)
{
    m_system.send(m_sessionId, m_draft, dialog, m_addressResolveUI);
}

} // namespace quelvor::mapi
