#pragma once

// The address book: contacts read from vCard files (versions 2.1, 3.0 and 4.0). Loading
// raises 32002 naming the path and the reason when
// the path is missing or unreadable or a file holds no vCard. Within a card, properties
// the reader does not know are skipped.

#include <QList>
#include <QString>
#include <QStringList>

namespace quelvor::mapi {

class AddressBook
{
public:
    struct Contact
    {
        QString fullName; // FN; "Given Family" from N when a card has no FN
        QString family;
        QString given;
        QStringList nicknames;
        QStringList emails; // preferred first, then in the order of the card
    };

    AddressBook() = default;
    explicit AddressBook(QList<Contact> contacts) : m_contacts(std::move(contacts)) {}

    // Empty path: an empty book. A file: its vCards. A folder: the vCards of every *.vcf
    // file in it, in the order of the file names.
    static AddressBook load(const QString& path);

    // The vCards in the bytes of one file; text outside BEGIN:VCARD ... END:VCARD is ignored.
    static QList<Contact> parse(const QByteArray& bytes);

    const QList<Contact>& contacts() const { return m_contacts; }

private:
    QList<Contact> m_contacts;
};

} // namespace quelvor::mapi
