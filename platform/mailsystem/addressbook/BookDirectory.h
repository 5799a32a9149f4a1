#pragma once

// The vCard book as a directory: its name index finds the contacts of each level without
// walking the book (NameIndex.h).

#include "platform/mailsystem/addressbook/AddressBook.h"
#include "platform/mailsystem/addressbook/Directory.h"
#include "platform/mailsystem/addressbook/NameIndex.h"

#include <vector>

namespace quelvor::mailsystem::addressbook {

class BookDirectory : public Directory
{
public:
    explicit BookDirectory(const AddressBook& book);

    QList<Match> find(const QString& name) const override;
    bool isSet() const override { return m_index.book().isSet(); }

private:
    Match matchOf(quint32 contact) const;

    NameIndex m_index;
    // Per contact, which address is the usable one, once a lookup has asked: 0 not known
    // yet, 1 + its number, or NoneUsable.
    mutable std::vector<quint8> m_usable;
};

} // namespace quelvor::mailsystem::addressbook
