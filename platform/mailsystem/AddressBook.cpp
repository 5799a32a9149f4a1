/*
 * Turns a vCard file, or all matching files of a folder in name order, into contacts, and raises
 * an error for a path that cannot be read or a file that holds no card. load() reads the bytes;
 * parse() removes the byte order mark, cuts the bytes into lines and groups these into cards.
 * parseCard() then finds the version, because folding and escapes depend on it, joins folded lines
 * and splits each into a Property. Values stay bytes until decodeText(), since each property can
 * name its own charset and transfer encoding.
 */
#include "platform/mailsystem/AddressBook.h"

#include "core/Error.h"
#include "platform/codepage/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <iconv.h>

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace {

enum class Version
{
    V21,
    V30,
    V40
};

Error bookError(const QString& path, const QString& reason)
{
    return mailError(err::MapiFailure, u"Adressbuch "_s + path + u" nicht lesbar: "_s + reason);
}

// A blank or a tab at the start of a physical line marks it as the continuation of the line
// before.
bool isFoldBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Keywords are compared in this trimmed upper-case form, so "begin:vcard " and "BEGIN:VCARD" are
// the same.
QByteArray upper(QByteArrayView bytes)
{
    return bytes.toByteArray().trimmed().toUpper();
}

// Index of the first c outside double quotes, or -1.
qsizetype indexOutsideQuotes(QByteArrayView bytes, char c, qsizetype from = 0)
{
    // The state starts as unquoted, so from must not lie inside quotes. A quote that is never
    // closed hides every later c.
    bool quoted = false;
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes[i] == '"')
            quoted = !quoted;
        else if (bytes[i] == c && !quoted)
            return i;
    }
    return -1;
}

// The parts are views into bytes, which must outlive them. The list is never empty: without a
// separator it holds the whole input, so callers may use first() unchecked.
QList<QByteArrayView> splitOutsideQuotes(QByteArrayView bytes, char c)
{
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    for (qsizetype at; (at = indexOutsideQuotes(bytes, c, start)) >= 0; start = at + 1)
        parts.append(bytes.sliced(start, at - start));
    parts.append(bytes.sliced(start));
    return parts;
}

// Strips one pair of enclosing quotes and leaves a lone quote in place; the size check keeps a
// single '"' from counting as both ends.
QByteArray unquoteParam(QByteArrayView value)
{
    QByteArray v = value.toByteArray().trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool isQuotedPrintableName(QByteArrayView nameAndParams)
{
    return nameAndParams.toByteArray().toUpper().contains("QUOTED-PRINTABLE");
}

// One logical line taken apart. The value is still raw here: transfer encoding, charset and
// escapes are undone by parseCard().
struct Property
{
    QByteArray name; // upper case, group prefix removed
    QByteArray encoding;
    QByteArray charset;
    QList<QByteArray> types; // upper case
    int pref = 101;          // 1 is the most preferred, 101 not marked
    QByteArray value;
};

// "item1.EMAIL;TYPE=home,pref:x" gives the name EMAIL, the types HOME and PREF, pref 1 and the
// value "x". A line without a colon outside quotes, or with nothing before it, is no property and
// gives nullopt.
std::optional<Property> parseProperty(QByteArrayView line)
{
    const qsizetype colon = indexOutsideQuotes(line, ':');
    if (colon <= 0)
        return std::nullopt;
    // Only the part before the colon is split, so semicolons in the value survive for the N
    // fields.
    const QList<QByteArrayView> parts = splitOutsideQuotes(line.first(colon), ';');
    Property p;
    QByteArray name = upper(parts.first());
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    p.name = name;
    p.value = line.sliced(colon + 1).toByteArray();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArrayView param = parts[i];
        const qsizetype eq = param.indexOf('=');
        if (eq < 0) {
            // 2.1 allows bare parameter values: an encoding or a type such as PREF.
            const QByteArray bare = upper(param);
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT")
                p.encoding = bare;
            else if (!bare.isEmpty())
                p.types.append(bare);
            continue;
        }
        const QByteArray key = upper(param.first(eq));
        const QByteArray value = unquoteParam(param.sliced(eq + 1));
        if (key == "ENCODING") {
            p.encoding = value.toUpper();
        } else if (key == "CHARSET") {
            p.charset = value.toUpper();
        } else if (key == "TYPE") {
            for (const QByteArray& t : value.split(','))
                p.types.append(t.trimmed().toUpper());
        } else if (key == "PREF") {
            // Numbers outside 1 to 100 and text that is no number are ignored. With several PREF
            // parameters the smallest wins.
            bool ok = false;
            const int n = value.toInt(&ok);
            if (ok && n >= 1 && n <= 100)
                p.pref = std::min(p.pref, n);
        }
    }
    // The older PREF type mark has no number and counts as the strongest preference, 1.
    if (p.types.contains("PREF"))
        p.pref = std::min(p.pref, 1);
    return p;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Soft line breaks are already joined; a "=" not followed by two hex digits stays as it is.
QByteArray decodeQuotedPrintable(QByteArrayView in)
{
    // "=C3=BC" becomes the two bytes 0xC3 (12 * 16 + 3) and 0xBC, which decodeText() can then read
    // as one UTF-8 character. The result is therefore bytes, not text.
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size() && hexDigit(in[i + 1]) >= 0 &&
            hexDigit(in[i + 2]) >= 0) {
            out.append(char(hexDigit(in[i + 1]) * 16 + hexDigit(in[i + 2])));
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

// Converts by way of UTF-8. ok tells a failed conversion from a valid empty text; an unknown
// charset, an invalid byte or a sequence cut short rejects the whole value, not just its rest.
QString viaIconv(const QByteArray& bytes, const QByteArray& charset, bool* ok)
{
    *ok = false;
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return {};
    QByteArray out(bytes.size() * 4 + 4, Qt::Uninitialized);
    char* inPtr = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return {};
    // iconv counts outLeft down as it writes, so the difference is the number of bytes produced;
    // the rest of the buffer is uninitialized.
    out.truncate(out.size() - qsizetype(outLeft));
    *ok = true;
    return QString::fromUtf8(out);
}

QString decodeText(const QByteArray& bytes, const QByteArray& charset)
{
    if (charset.isEmpty() || charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII" ||
        charset == "ASCII")
        return codepage::decodeLine(bytes);
    // Files labelled Latin-1 are Windows-1252 in practice (as browsers treat them).
    if (charset == "ISO-8859-1" || charset == "ISO8859-1" || charset == "ISO_8859-1" ||
        charset == "LATIN1" || charset == "WINDOWS-1252" || charset == "CP1252")
        return codepage::fromWindows1252(bytes);
    // Other charsets go to iconv under the name given in the file. If that fails, the value is
    // decoded as if it had no label, so a wrong charset never loses the contact.
    bool ok = false;
    QString text = viaIconv(bytes, charset, &ok);
    return ok ? text : codepage::decodeLine(bytes);
}

// Splits at separators not escaped by a backslash; the escapes stay for unescape().
QStringList splitUnescaped(const QString& value, QChar separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // The backslash and its partner are copied as a pair, so the partner is never tested as a
        // separator: "a\;b;c" gives "a\;b" and "c". A backslash at the very end is an ordinary
        // character.
        if (c == u'\\' && i + 1 < value.size()) {
            current += c;
            current += value[++i];
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    return parts;
}

QString unescape(const QString& value, Version version)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[i + 1];
        if (next == u';' || (version != Version::V21 && (next == u',' || next == u'\\'))) {
            out += next;
        } else if (version != Version::V21 && (next == u'n' || next == u'N')) {
            out += u'\n';
        } else {
            // Not an escape in this version: the backslash stays and i is not moved past the next
            // character, which the loop then looks at by itself.
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

// One card's physical lines joined into logical lines: folds (a line starting with a blank
// or tab continues the one before) and the soft line breaks of quoted-printable values.
QList<QByteArray> unfold(const QList<QByteArray>& lines, Version version)
{
    QList<QByteArray> logical;
    bool softBreak = false;
    for (const QByteArray& line : lines) {
        // Tested before the fold rule, so a blank at the start of a line after a soft break is
        // kept as content. softBreak is set only once logical has an entry, so last() is valid.
        if (softBreak) {
            logical.last().append(line);
        } else if (!line.isEmpty() && isFoldBlank(line[0]) && !logical.isEmpty()) {
            // 2.1 folds at existing white space and keeps it; 3.0 and 4.0 insert it.
            logical.last().append(version == Version::V21 ? line : line.mid(1));
        } else if (line.trimmed().isEmpty()) {
            continue;
        } else {
            logical.append(line);
        }
        // Checked again after each append, so a value may run over many soft breaks. The encoding
        // must be named before the colon, because a "=" can also end an ordinary value.
        QByteArray& current = logical.last();
        const qsizetype colon = indexOutsideQuotes(current, ':');
        softBreak = colon > 0 && current.endsWith('=') &&
                    isQuotedPrintableName(QByteArrayView(current).first(colon));
        if (softBreak)
            current.chop(1);
    }
    return logical;
}

// Reads the physical lines, since unfold() already needs the answer. A version that starts with
// neither "2." nor "4." is read as 3.0.
Version cardVersion(const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        const QByteArray u = upper(line);
        if (u.startsWith("VERSION:")) {
            const QByteArray v = u.mid(8).trimmed();
            if (v.startsWith("2."))
                return Version::V21;
            if (v.startsWith("4."))
                return Version::V40;
            return Version::V30;
        }
    }
    return Version::V21; // 2.1 is the version that may leave it out
}

AddressBook::Contact parseCard(const QList<QByteArray>& lines)
{
    const Version version = cardVersion(lines);
    AddressBook::Contact contact;
    struct Email
    {
        int pref;
        QString address;
    };
    QList<Email> emails;
    for (const QByteArray& line : unfold(lines, version)) {
        auto p = parseProperty(line);
        if (!p)
            continue;
        if (p->name != "FN" && p->name != "N" && p->name != "NICKNAME" && p->name != "EMAIL")
            continue;
        // Transfer encoding first, charset second: the charset describes the bytes that "=XX"
        // stands for.
        const QByteArray raw =
            p->encoding == "QUOTED-PRINTABLE" ? decodeQuotedPrintable(p->value) : p->value;
        const QString value = decodeText(raw, p->charset);
        if (p->name == "FN") {
            // The first FN that is not empty wins; later ones are ignored.
            if (contact.fullName.isEmpty())
                contact.fullName = unescape(value, version).trimmed();
        } else if (p->name == "N") {
            // N holds the family name first, then the given name. value() returns an empty string
            // for a missing field, so "N:Muster" leaves given empty.
            const QStringList parts = splitUnescaped(value, u';');
            contact.family = unescape(parts.value(0), version).trimmed();
            contact.given = unescape(parts.value(1), version).trimmed();
        } else if (p->name == "NICKNAME") {
            for (const QString& nick : splitUnescaped(value, u',')) {
                const QString n = unescape(nick, version).trimmed();
                if (!n.isEmpty())
                    contact.nicknames.append(n);
            }
        } else {
            const QString address = unescape(value, version).trimmed();
            if (!address.isEmpty())
                emails.append({p->pref, address});
        }
    }
    // Puts the preferred address first. The sort is stable, so addresses of equal rank, such as
    // unmarked ones at 101, keep their order in the file.
    std::stable_sort(emails.begin(), emails.end(),
                     [](const Email& a, const Email& b) { return a.pref < b.pref; });
    for (const Email& e : std::as_const(emails))
        contact.emails.append(e.address);
    // "N:Muster;Eva" without an FN gives "Eva Muster"; trimmed() removes the joining blank when
    // either name is missing.
    if (contact.fullName.isEmpty())
        contact.fullName = (contact.given + u' ' + contact.family).trimmed();
    return contact;
}

QByteArray withoutByteOrderMark(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    // Some Windows programs export UTF-16; the rest of the reader works on bytes.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The decoder takes the byte order from the mark and drops it, so the UTF-8 result starts
        // with the first real character.
        QStringDecoder utf16(QStringDecoder::Utf16);
        return QString(utf16.decode(bytes)).toUtf8();
    }
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw bookError(path, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure, so without this check a half-read file would
    // pass as a complete one.
    if (file.error() != QFileDevice::NoError)
        throw bookError(path, file.errorString());
    return bytes;
}

// A file without a card is an error, not an empty list. In a folder, one such file therefore ends
// the whole load.
QList<AddressBook::Contact> loadFile(const QString& path)
{
    QList<AddressBook::Contact> contacts = AddressBook::parse(readFile(path));
    if (contacts.isEmpty())
        throw bookError(path, u"keine vCard enthalten"_s);
    return contacts;
}

} // namespace

QList<AddressBook::Contact> AddressBook::parse(const QByteArray& bytes)
{
    QList<Contact> contacts;
    QList<QByteArray> card;
    // How many BEGIN lines are still open: 0 is outside any card, 1 in a card, 2 or more in an
    // embedded one.
    int depth = 0;
    for (QByteArray line : withoutByteOrderMark(bytes).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray u = upper(line);
        if (u == "BEGIN:VCARD") {
            // An embedded card (2.1 AGENT) belongs to the outer one and is skipped.
            if (depth++ == 0)
                card.clear();
            continue;
        }
        // Text between cards is dropped, and so is a stray END, which would otherwise take depth
        // below zero.
        if (depth == 0)
            continue;
        if (u == "END:VCARD") {
            if (--depth == 0)
                contacts.append(parseCard(card));
            continue;
        }
        if (depth == 1)
            card.append(line);
    }
    if (depth > 0)
        contacts.append(parseCard(card)); // a last card without END
    return contacts;
}

AddressBook AddressBook::load(const QString& path)
{
    AddressBook book;
    // An empty path means that no address book is used and gives an empty one without an error.
    if (path.isEmpty())
        return book;
    const QFileInfo info(path);
    if (!info.exists())
        throw bookError(path, u"nicht gefunden"_s);
    if (!info.isDir()) {
        book.m_contacts = loadFile(path);
        return book;
    }
    // An unreadable folder would list no names and pass for an empty one, so it is refused first.
    // A readable folder without matching files gives an empty book.
    QDir dir(path);
    if (!info.isReadable() || !dir.isReadable())
        throw bookError(path, u"Ordner nicht lesbar"_s);
    // The pattern ignores case, so "A.VCF" is read as well. Sorting by name keeps the order of the
    // contacts the same from run to run.
    const QStringList names = dir.entryList({u"*.vcf"_s}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        book.m_contacts += loadFile(dir.filePath(name));
    return book;
}

} // namespace quelvor::mapi
