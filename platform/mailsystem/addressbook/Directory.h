#pragma once

// Where names are looked up: the vCard book or a company directory. Both follow one rule:
// an exact match on one of a contact's names, else the same ignoring case, else a unique
// partial match ignoring case. A directory answers with the matches of the first of these
// levels that has any.

#include "platform/mailsystem/message/MailTypes.h"

#include <QList>
#include <QString>

namespace quelvor::mailsystem::addressbook {

struct Match
{
    message::Mailbox mailbox;
    // Whether the address is a valid addr-spec; a contact with only broken addresses still
    // matches its name, so that the user learns which address is wrong.
    bool valid = false;
};

class Directory
{
public:
    virtual ~Directory() = default;

    // The matches of a name (trimmed, NFC, no control characters) on its first level that
    // has any; empty when nothing matches. May raise the directory's own errors.
    virtual QList<Match> find(const QString& name) const = 0;
    // Whether a directory was set at all, for what an unknown name says.
    virtual bool isSet() const = 0;
};

} // namespace quelvor::mailsystem::addressbook
