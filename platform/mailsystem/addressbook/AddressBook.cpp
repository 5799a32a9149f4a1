/*
 * Reads vCard files into one packed string and gives the contacts back from it. load() decides
 * between a single file and a folder tree, readFile() pushes each file in blocks through a
 * VCardReader, and the reader's callback passes each card it gets to append(), which writes it
 * behind the records already there. m_starts holds where each record begins, in the order of
 * loading, and Card finds the fields by the offsets that append() wrote. parse() uses the same
 * reader but collects plain Contact copies instead of a book.
 */
#include "platform/mailsystem/addressbook/AddressBook.h"

#include "core/Error.h"
#include "platform/system/InputFile.h"
#include "platform/system/SystemReason.h"

#include <QDir>
#include <QFile>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::addressbook {

namespace {

constexpr qsizetype BlockSize = qsizetype(64) * 1024;

// What InputFile raised, as the reason of the book's own error: its standard text and the
// system's reason, without the path a second time.
QString reasonOf(const Error& error, const QString& path)
{
    // With the standard text T, the path P and a remainder R, the description "T: PR" becomes
    // "TR". A description built in another way is returned whole.
    const QString prefix = standardDescription(error.number()) + u": "_s + path;
    if (error.description().startsWith(prefix))
        return standardDescription(error.number()) + error.description().mid(prefix.size());
    return error.description();
}

void readFile(const QString& path, VCardReader& reader)
{
    try {
        system::InputFile file(path);
        const std::unique_ptr<char[]> block(new char[BlockSize]);
        // Up to the size it had when opened: a file that someone keeps writing to would
        // otherwise never end.
        qint64 left = file.sizeAtOpen();
        while (left > 0) {
            const qsizetype n =
                file.read(block.get(), qsizetype(std::min<qint64>(left, BlockSize)));
            // The file has become shorter since it was opened, so its end comes before left
            // reaches zero.
            if (n == 0)
                break;
            left -= n;
            reader.feed(QByteArrayView(block.get(), n));
        }
    } catch (const Error& e) {
        if (e.number() == err::MapiFailure)
            throw; // the reader's own
        throw addressBookError(path, reasonOf(e, path));
    }
    // Called after the last block and outside the try, so that an error raised here is not
    // reworded.
    reader.finish();
}

// The name filter ignores case, as QDir does by default, so "B.VCF" is taken too.
QStringList vcfFiles(const QString& path)
{
    // Opened once for the system's reason; QDir would only return an empty list.
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        throw addressBookError(path, u"Ordner nicht lesbar ("_s + system::reasonText(errno) + u')');
    ::closedir(dir);
    // System lists FIFOs, sockets and devices too, so that the reader refuses them by name
    // instead of leaving a part of the book out unnoticed.
    return QDir(path).entryList({u"*.vcf"_s}, QDir::Files | QDir::System | QDir::Hidden,
                                QDir::Name);
}

// The book folders under a parent: real folders only, no hidden ones, by name.
QStringList bookFolders(const QString& path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
}

// Cuts flattened text back into its fields by their ends: "AnnAnni" with the ends 3 and 7 gives
// "Ann" and "Anni". An empty field repeats the end before it. The ends must not decrease or pass
// the length of the text, since sliced() requires a valid range.
QStringList fieldList(const QString& text, const QList<quint32>& ends)
{
    QStringList list;
    list.reserve(ends.size());
    quint32 start = 0;
    for (const quint32 end : ends) {
        list.append(text.sliced(start, end - start));
        start = end;
    }
    return list;
}

} // namespace

AddressBook::AddressBook(QList<Contact> contacts) : m_set(true)
{
    CardFields card;
    for (const Contact& c : std::as_const(contacts)) {
        // The card is reused for all contacts, and the lists below are appended to, so it has to
        // be emptied in each round.
        card.clear();
        card.fullName = c.fullName;
        card.family = c.family;
        card.given = c.given;
        for (const QString& n : c.nicknames) {
            card.nicknames.append(n);
            card.nicknameEnds.append(quint32(card.nicknames.size()));
        }
        for (const QString& e : c.emails) {
            card.emails.append(e);
            card.emailEnds.append(quint32(card.emails.size()));
        }
        append(card, QString());
    }
}

void AddressBook::append(const CardFields& card, const QString& source)
{
    // Checked before m_starts grows, so a refused card leaves the book as it was.
    if (m_records.size() + card.units() > MaxBookUnits)
        throw addressBookError(source, u"Namen und Adressen größer als 64 MiB"_s);
    // Example: "Ann Lee", "Lee", "Ann", the nickname "Al" and an address of 5 characters give the
    // numbers 1, 1, 7, 10, 13, 15, 20. These take 14 code units, the 4 + 2 * 5 that Card::field()
    // skips to reach the text.
    m_starts.append(quint32(m_records.size()));
    QVarLengthArray<char16_t, 32> header;
    auto number = [&header](quint32 n) {
        header.append(char16_t(n >> 16));
        header.append(char16_t(n & 0xFFFF));
    };
    number(quint32(card.nicknameEnds.size()));
    number(quint32(card.emailEnds.size()));
    quint32 end = 0;
    number(end += quint32(card.fullName.size()));
    number(end += quint32(card.family.size()));
    number(end += quint32(card.given.size()));
    // The card's own ends count from the start of the nicknames or of the addresses; adding end
    // makes them count from the start of the record's text.
    for (const quint32 e : card.nicknameEnds)
        number(end + e);
    end += quint32(card.nicknames.size());
    for (const quint32 e : card.emailEnds)
        number(end + e);
    // Copied in place: a book appends a hundred thousand records, and each append of a
    // QString costs more than the copy of a short name.
    const QStringView parts[] = {QStringView(header.constData(), header.size()),
                                 card.fullName,
                                 card.family,
                                 card.given,
                                 card.nicknames,
                                 card.emails};
    qsizetype size = m_records.size();
    for (const QStringView part : parts)
        size += part.size();
    // Growing to at least double the capacity keeps the copying in proportion to the size of the
    // book; load() gives the spare room back at the end.
    if (size > m_records.capacity())
        m_records.reserve(std::max(size, 2 * m_records.capacity()));
    qsizetype at = m_records.size();
    m_records.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(m_records.data());
    for (const QStringView part : parts) {
        // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
        if (!part.isEmpty())
            std::memcpy(out + at, part.utf16(), size_t(part.size()) * sizeof(char16_t));
        at += part.size();
    }
}

QList<AddressBook::Contact> AddressBook::contacts() const
{
    QList<Contact> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        const Card c = card(i);
        Contact contact{
            c.fullName().toString(), c.family().toString(), c.given().toString(), {}, {}};
        for (quint32 n = 0; n < c.nicknameCount(); ++n)
            contact.nicknames.append(c.nickname(n).toString());
        for (quint32 e = 0; e < c.emailCount(); ++e)
            contact.emails.append(c.email(e).toString());
        list.append(std::move(contact));
    }
    return list;
}

// Unlike load(), bytes without any card are no error here: the list just stays empty.
QList<AddressBook::Contact> AddressBook::parse(const QByteArray& bytes)
{
    QList<Contact> contacts;
    VCardReader reader(QString(), [&](const CardFields& card) {
        contacts.append({card.fullName, card.family, card.given,
                         fieldList(card.nicknames, card.nicknameEnds),
                         fieldList(card.emails, card.emailEnds)});
    });
    reader.feed(bytes);
    reader.finish();
    return contacts;
}

AddressBook AddressBook::load(const QString& path)
{
    AddressBook book;
    if (path.isEmpty())
        return book;
    // Set before anything is read, so a folder without vCard files gives a book that is set but
    // empty.
    book.m_set = true;
    auto loadFile = [&book](const QString& file) {
        VCardReader reader(file, [&](const CardFields& card) { book.append(card, file); });
        readFile(file, reader);
        if (reader.cards() == 0)
            throw addressBookError(file, u"keine vCard enthalten"_s);
    };
    struct stat st
    {
    };
    // stat() follows links, so a path that is itself a link to a folder is read as a folder. A
    // failed stat() also goes to loadFile().
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        loadFile(path); // InputFile names what is wrong with it
    } else {
        const QDir dir(path);
        for (const QString& name : vcfFiles(path))
            loadFile(dir.filePath(name));
        for (const QString& folder : bookFolders(path)) {
            // Hides the AddressBook of the same name inside this loop; loadFile still fills the
            // outer one, which it captured by reference.
            const QDir book(dir.filePath(folder));
            for (const QString& name : vcfFiles(book.path()))
                loadFile(book.filePath(name));
        }
    }
    book.m_records.squeeze();
    book.m_starts.squeeze();
    return book;
}

} // namespace quelvor::mailsystem::addressbook
