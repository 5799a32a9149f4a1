#pragma once

// The address book: contacts read from vCard files (versions 2.1, 3.0 and 4.0), a card at a
// time (VCardReader.h). Of each card the book keeps only what resolution and composition
// need: the full name, family and given name, nicknames and addresses, packed into one
// block of text. Copies share that block. A file is read up to the size it had when opened.
//
// Loading raises 32002 naming the path and the reason, in German: the path is missing, not
// readable or anything but a regular file or a folder (a FIFO, a device, a socket); a book
// folder under it cannot be read; a file of the folders is anything but a regular file; a
// file holds no vCard; a card is larger than 64 MiB; or the names and addresses of the book
// take more than 64 MiB of memory.

#include "platform/mailsystem/addressbook/VCardReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelvor::mailsystem::addressbook {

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

    // One contact as the book holds it, read in place.
    class Card
    {
    public:
        QStringView fullName() const { return field(0); }
        QStringView family() const { return field(1); }
        QStringView given() const { return field(2); }
        quint32 nicknameCount() const { return number(0); }
        QStringView nickname(quint32 i) const { return field(3 + i); }
        quint32 emailCount() const { return number(1); }
        QStringView email(quint32 i) const { return field(3 + nicknameCount() + i); }

        // Every field in order (0 full name, 1 family, 2 given, then the nicknames, then
        // the addresses): what a view over flattened names numbers the same way.
        quint32 fieldCount() const { return 3 + nicknameCount() + emailCount(); }
        QStringView field(quint32 i) const
        {
            const char16_t* text = m_record + 4 + 2 * qsizetype(fieldCount());
            const quint32 start = i == 0 ? 0 : number(2 + i - 1);
            return QStringView(text + start, qsizetype(number(2 + i) - start));
        }

    private:
        friend class AddressBook;
        explicit Card(const char16_t* record) : m_record(record) {}
        quint32 number(quint32 i) const
        {
            return quint32(m_record[2 * qsizetype(i)]) << 16 |
                   quint32(m_record[2 * qsizetype(i) + 1]);
        }

        const char16_t* m_record;
    };

    // No book: only plain addresses resolve.
    AddressBook() = default;
    explicit AddressBook(QList<Contact> contacts);

    // Empty path: no book. A file: its vCards. A folder: the vCards of every *.vcf file in
    // it, in the order of the file names, then those of each of its subfolders in the order
    // of their names, one level deep, as khard and vdirsyncer keep one folder per book under
    // a common parent. Subfolders whose names start with "." and symbolic links to folders
    // are passed over: the one holds a tool's own data, the other could lead out of the tree
    // or read a book twice, which would make every name in it ambiguous.
    static AddressBook load(const QString& path);

    // The vCards in the bytes of one file; text outside BEGIN:VCARD ... END:VCARD is
    // ignored. Raises 32002 only for a card over the limits above.
    static QList<Contact> parse(const QByteArray& bytes);

    // Whether a book was given (a path, or contacts), even one without a card.
    bool isSet() const { return m_set; }
    qsizetype size() const { return m_starts.size(); }
    Card card(qsizetype i) const
    {
        return Card(reinterpret_cast<const char16_t*>(m_records.constData()) + m_starts[i]);
    }
    // The contacts as copies.
    QList<Contact> contacts() const;

private:
    void append(const CardFields& card, const QString& source);

    // Per contact: two counts (nicknames, addresses) and the end of every field within the
    // record's text, each as two code units, then the text of the fields back to back.
    QString m_records;
    QList<quint32> m_starts;
    bool m_set = false;
};

} // namespace quelvor::mailsystem::addressbook
