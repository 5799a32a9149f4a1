#include "platform/mailsystem/addressbook/VCardReader.h"

#include "platform/codepage/TextDecoding.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::addressbook {

namespace {

using Version = VCardReader::Version;
constexpr Version V21 = Version::V21;
constexpr Version V30 = Version::V30;
constexpr Version V40 = Version::V40;

// The white space QByteArray::trimmed() removes.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The same as QByteArrayView::trimmed(), inline: it runs for every property name.
inline QByteArrayView trimmedBytes(QByteArrayView bytes)
{
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    while (b < e && isBlank(*b))
        ++b;
    while (e > b && isBlank(e[-1]))
        --e;
    return QByteArrayView(b, e - b);
}

bool isFoldBlank(char c)
{
    return c == ' ' || c == '\t';
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool equalsUpper(QByteArrayView bytes, QByteArrayView upper)
{
    if (bytes.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (upperAscii(bytes[i]) != upper[i])
            return false;
    return true;
}

bool startsWithUpper(QByteArrayView bytes, QByteArrayView upper)
{
    return bytes.size() >= upper.size() && equalsUpper(bytes.first(upper.size()), upper);
}

bool containsUpper(QByteArrayView bytes, QByteArrayView upper)
{
    for (qsizetype i = 0; i + upper.size() <= bytes.size(); ++i)
        if (equalsUpper(bytes.sliced(i, upper.size()), upper))
            return true;
    return false;
}

QByteArray upper(QByteArrayView bytes)
{
    return trimmedBytes(bytes).toByteArray().toUpper();
}

// Index of the first C outside double quotes at or after from, or -1.
template <char C> qsizetype indexOutsideQuotes(QByteArrayView bytes, qsizetype from = 0)
{
    bool quoted = false;
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes[i] == '"')
            quoted = !quoted;
        else if (bytes[i] == C && !quoted)
            return i;
    }
    return -1;
}

QByteArrayView unquoteParam(QByteArrayView value)
{
    QByteArrayView v = trimmedBytes(value);
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.sliced(1, v.size() - 2);
    return v;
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

// The output grows with what iconv writes, never to a guessed multiple of the input.
bool viaIconv(QByteArrayView bytes, const QByteArray& charset, QString* text)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (reinterpret_cast<intptr_t>(cd) == -1)
        return false;
    QByteArray out;
    char* inPtr = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char buffer[16384];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (rc == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (ok)
        *text = QString::fromUtf8(out);
    return ok;
}

bool isUtf8Label(const QByteArray& charset)
{
    return charset.isEmpty() || charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII" ||
           charset == "ASCII";
}

// Files labelled Latin-1 are Windows-1252 in practice (as browsers treat them).
bool isWindows1252Label(const QByteArray& charset)
{
    return charset == "ISO-8859-1" || charset == "ISO8859-1" || charset == "ISO_8859-1" ||
           charset == "LATIN1" || charset == "WINDOWS-1252" || charset == "CP1252";
}

// Into text, reusing its memory: a book decodes four values a card.
void decodeText(QByteArrayView bytes, const QByteArray& charset, QString& text)
{
    if (isUtf8Label(charset)) {
        codepage::decodeLineInto(bytes, text);
        return;
    }
    if (isWindows1252Label(charset)) {
        text = codepage::fromWindows1252(bytes);
        return;
    }
    if (!viaIconv(bytes, charset, &text))
        codepage::decodeLineInto(bytes, text);
}

// ASCII without a backslash: in the charsets above that is the text itself, with nothing to
// unescape, so its bytes are split and trimmed as they are. Eight bytes at a time.
bool isPlainAscii(QByteArrayView bytes)
{
    constexpr quint64 High = 0x8080808080808080ULL;
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Backslashes = Ones * quint64('\\');
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        const quint64 b = w ^ Backslashes; // a zero byte where w holds a backslash
        if ((w | ((b - Ones) & ~b)) & High)
            return false;
    }
    for (; p < end; ++p)
        if ((*p & 0x80) || *p == '\\')
            return false;
    return true;
}

// The end of the part that starts at from: the next separator not escaped by a backslash,
// or the end of the value.
qsizetype partEnd(QStringView value, qsizetype from, QChar separator)
{
    for (qsizetype i = from; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size())
            ++i;
        else if (value[i] == separator)
            return i;
    }
    return value.size();
}

QString unescape(QStringView value, Version version)
{
    QString out(value.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            *o++ = c;
            continue;
        }
        const QChar next = value[i + 1];
        if (next == u';' || (version != V21 && (next == u',' || next == u'\\'))) {
            *o++ = next;
        } else if (version != V21 && (next == u'n' || next == u'N')) {
            *o++ = u'\n';
        } else {
            *o++ = c;
            continue;
        }
        ++i;
    }
    out.truncate(o - out.constData());
    return out;
}

// The value unescaped and trimmed, appended to out; returns its length.
qsizetype appendUnescapedTrimmed(QStringView value, Version version, QString& out)
{
    const qsizetype before = out.size();
    // Most values hold no escape.
    if (!value.contains(u'\\'))
        out.append(value.trimmed());
    else
        out.append(unescape(value, version).trimmed());
    return out.size() - before;
}

// A decoded value.
struct TextValue
{
    QStringView text;
    Version version;

    qsizetype size() const { return text.size(); }
    qsizetype partEnd(qsizetype from, char separator) const
    {
        return addressbook::partEnd(text, from, QLatin1Char(separator));
    }
    // The part [from, end) unescaped and trimmed, appended to out; returns its length.
    qsizetype appendPart(qsizetype from, qsizetype end, QString& out) const
    {
        return appendUnescapedTrimmed(text.sliced(from, end - from), version, out);
    }
};

// The same for a value of plain ASCII (isPlainAscii), read as it is.
struct AsciiValue
{
    QByteArrayView bytes;

    qsizetype size() const { return bytes.size(); }
    qsizetype partEnd(qsizetype from, char separator) const
    {
        if (from >= bytes.size())
            return bytes.size();
        const auto* at = static_cast<const char*>(
            std::memchr(bytes.data() + from, separator, size_t(bytes.size() - from)));
        return at ? qsizetype(at - bytes.data()) : bytes.size();
    }
    qsizetype appendPart(qsizetype from, qsizetype end, QString& out) const
    {
        const QByteArrayView part = trimmedBytes(bytes.sliced(from, end - from));
        out.append(QLatin1StringView(part.data(), part.size()));
        return part.size();
    }
};

// crlf: the card is read where it lies in the input, each line still with the CR of its
// line break, which the line then loses.
template <typename Each> void forEachLine(QByteArrayView card, bool crlf, Each each)
{
    const char* p = card.data();
    const char* end = p + card.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        const char* textEnd =
            crlf && lf && lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        each(QByteArrayView(p, textEnd - p));
        p = lineEnd + 1;
    }
}

Version cardVersion(QByteArrayView card)
{
    const char* p = card.data();
    const char* end = p + card.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        const QByteArrayView t = trimmedBytes(QByteArrayView(p, lineEnd - p));
        if (startsWithUpper(t, "VERSION:")) {
            const QByteArrayView v = trimmedBytes(t.sliced(8));
            return v.startsWith("2.") ? V21 : v.startsWith("4.") ? V40 : V30;
        }
        p = lineEnd + 1;
    }
    return V21; // 2.1 is the version that may leave it out
}

enum class Name
{
    Other,
    FullName,
    Structured,
    Nickname,
    Email
};

Name propertyName(QByteArrayView nameWithGroup)
{
    QByteArrayView name = trimmedBytes(nameWithGroup);
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == '.') {
            name = name.sliced(i + 1);
            break;
        }
    }
    switch (name.size()) {
    case 1:
        return upperAscii(name[0]) == 'N' ? Name::Structured : Name::Other;
    case 2:
        return equalsUpper(name, "FN") ? Name::FullName : Name::Other;
    case 5:
        return equalsUpper(name, "EMAIL") ? Name::Email : Name::Other;
    case 8:
        return equalsUpper(name, "NICKNAME") ? Name::Nickname : Name::Other;
    default:
        return Name::Other;
    }
}

struct Parameters
{
    QByteArray encoding;
    QByteArray charset;
    int pref = 101; // 1 is the most preferred, 101 not marked
};

Parameters parameters(QByteArrayView params)
{
    Parameters p;
    bool prefType = false;
    qsizetype start = 0;
    while (start <= params.size()) {
        qsizetype end = indexOutsideQuotes<';'>(params, start);
        if (end < 0)
            end = params.size();
        const QByteArrayView param = params.sliced(start, end - start);
        start = end + 1;
        const qsizetype eq = param.indexOf('=');
        if (eq < 0) {
            // 2.1 allows bare parameter values: an encoding or a type such as PREF.
            const QByteArrayView bare = trimmedBytes(param);
            if (equalsUpper(bare, "QUOTED-PRINTABLE") || equalsUpper(bare, "BASE64") ||
                equalsUpper(bare, "8BIT") || equalsUpper(bare, "7BIT"))
                p.encoding = upper(bare);
            else if (equalsUpper(bare, "PREF"))
                prefType = true;
            continue;
        }
        const QByteArrayView key = trimmedBytes(param.first(eq));
        const QByteArrayView value = unquoteParam(param.sliced(eq + 1));
        if (equalsUpper(key, "ENCODING")) {
            p.encoding = value.toByteArray().toUpper();
        } else if (equalsUpper(key, "CHARSET")) {
            p.charset = value.toByteArray().toUpper();
        } else if (equalsUpper(key, "TYPE")) {
            qsizetype from = 0;
            while (from <= value.size()) {
                qsizetype comma = value.indexOf(',', from);
                if (comma < 0)
                    comma = value.size();
                if (equalsUpper(trimmedBytes(value.sliced(from, comma - from)), "PREF"))
                    prefType = true;
                from = comma + 1;
            }
        } else if (equalsUpper(key, "PREF")) {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (ok && n >= 1 && n <= 100)
                p.pref = std::min(p.pref, n);
        }
    }
    if (prefType)
        p.pref = std::min(p.pref, 1);
    return p;
}

} // namespace

// A logical line being put together from physical ones. It stays a view into the card, with
// the views of its further lines beside it, until something needs its text in one piece:
// most lines are never joined nor searched, since neither a property that does not matter
// here nor a line that does not end in "=" needs it.
class VCardReader::LogicalLine
{
public:
    explicit LogicalLine(QByteArray& joined) : m_joined(joined) {}

    void start(QByteArrayView line)
    {
        m_first = line;
        m_more.resize(0);
        m_owned = false;
        m_scanned = 0;
        m_quoted = false;
        m_colon = -1;
        m_quotedPrintable = false;
        m_endsInEquals = line.endsWith('=');
    }
    void append(QByteArrayView more)
    {
        if (m_owned)
            m_joined.append(more);
        else
            m_more.append(more);
        if (!more.isEmpty())
            m_endsInEquals = more.back() == '=';
    }
    QByteArrayView text()
    {
        if (!m_owned && !m_more.isEmpty()) {
            m_joined.resize(0);
            m_joined.append(m_first);
            for (const QByteArrayView part : std::as_const(m_more))
                m_joined.append(part);
            m_more.resize(0);
            m_owned = true;
        }
        return m_owned ? QByteArrayView(m_joined) : m_first;
    }
    // The first colon outside quotes, -1 for none: what ends the name and parameters.
    qsizetype colon()
    {
        const QByteArrayView t = text();
        for (; m_colon < 0 && m_scanned < t.size(); ++m_scanned) {
            if (t[m_scanned] == '"') {
                m_quoted = !m_quoted;
            } else if (t[m_scanned] == ':' && !m_quoted) {
                m_colon = m_scanned;
                m_quotedPrintable = containsUpper(t.first(m_colon), "QUOTED-PRINTABLE");
            }
        }
        return m_colon;
    }
    // The name when the first line shows it before any quote: the text up to the first ";"
    // or ":", which is where the full search would end it too.
    std::optional<QByteArrayView> quickName() const
    {
        for (qsizetype i = 0; i < m_first.size(); ++i) {
            const char c = m_first[i];
            if (c == '"')
                return std::nullopt;
            if (c == ';' || c == ':')
                return m_first.first(i);
        }
        return std::nullopt;
    }

    // Whether the line ends in a soft line break of a quoted-printable value (then the
    // "=" is removed and the next physical line belongs to it).
    bool takeSoftBreak()
    {
        if (!m_endsInEquals || colon() <= 0 || !m_quotedPrintable)
            return false;
        text();
        if (m_owned)
            m_joined.chop(1);
        else
            m_first.chop(1);
        m_endsInEquals = text().endsWith('=');
        return true;
    }

private:
    QByteArray& m_joined;
    QByteArrayView m_first;
    QVarLengthArray<QByteArrayView, 8> m_more;
    bool m_owned = false;
    bool m_endsInEquals = false;
    qsizetype m_scanned = 0;
    bool m_quoted = false;
    qsizetype m_colon = -1;
    bool m_quotedPrintable = false;
};

// Tells a line "BEGIN:VCARD" or "END:VCARD" (any case, white space around) from any other,
// fed in pieces, keeping no more than the eleven characters it compares.
class VCardReader::LineKind
{
public:
    enum Kind
    {
        Other,
        Begin,
        End
    };

    void reset()
    {
        m_length = 0;
        m_state = State::Leading;
        m_begin = m_end = true;
    }
    void feed(QByteArrayView bytes)
    {
        // Most lines tell at their first character.
        if (m_state == State::Leading && !bytes.isEmpty()) {
            const char first = upperAscii(bytes.front());
            if (first != 'B' && first != 'E' && !isBlank(first)) {
                m_state = State::Other;
                return;
            }
        }
        for (const char c : bytes) {
            if (m_state == State::Other)
                return;
            if (isBlank(c)) {
                if (m_state == State::Word)
                    m_state = State::Trailing;
                continue;
            }
            if (m_state == State::Trailing) {
                m_state = State::Other;
                return;
            }
            m_state = State::Word;
            const char u = upperAscii(c);
            m_begin = m_begin && m_length < 11 && "BEGIN:VCARD"[m_length] == u;
            m_end = m_end && m_length < 9 && "END:VCARD"[m_length] == u;
            ++m_length;
            if (!m_begin && !m_end)
                m_state = State::Other;
        }
    }
    Kind kind() const
    {
        if (m_state == State::Other)
            return Other;
        if (m_begin && m_length == 11)
            return Begin;
        if (m_end && m_length == 9)
            return End;
        return Other;
    }

private:
    enum class State
    {
        Leading,
        Word,
        Trailing,
        Other
    };
    State m_state = State::Leading;
    int m_length = 0;
    bool m_begin = true;
    bool m_end = true;
};

qsizetype CardFields::units() const
{
    return fullName.size() + family.size() + given.size() + nicknames.size() + emails.size() +
           2 * (3 + nicknameEnds.size() + emailEnds.size()) + 4;
}

void CardFields::clear()
{
    // Emptied, not freed: the next card reuses the memory.
    fullName.resize(0);
    family.resize(0);
    given.resize(0);
    nicknames.resize(0);
    nicknameEnds.resize(0);
    emails.resize(0);
    emailEnds.resize(0);
}

Error addressBookError(const QString& source, const QString& reason)
{
    const QString book = source.isEmpty() ? u"Adressbuch"_s : u"Adressbuch "_s + source;
    return mailError(err::MapiFailure, book + u" nicht lesbar: "_s + reason);
}

VCardReader::VCardReader(QString source, Sink sink)
    : m_source(std::move(source)), m_sink(std::move(sink)), m_kind(std::make_unique<LineKind>())
{
    m_kind->reset();
}

VCardReader::~VCardReader() = default;

void VCardReader::feed(QByteArrayView bytes)
{
    if (m_start != Start::Undecided) {
        decodeAndSplit(bytes);
        return;
    }
    if (m_head.size() + bytes.size() < 3) {
        m_head.append(bytes);
        return;
    }
    const QByteArray head = m_head + bytes.first(3 - m_head.size()).toByteArray();
    qsizetype skip = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        m_start = Start::Bytes;
        skip = 3;
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        // Some Windows programs export UTF-16; the rest of the reader works on UTF-8.
        m_start = Start::Utf16;
        m_utf16 = QStringDecoder(QStringDecoder::Utf16);
    } else {
        m_start = Start::Bytes;
    }
    const QByteArray pending = std::exchange(m_head, QByteArray());
    for (QByteArrayView part : {QByteArrayView(pending), bytes}) {
        const qsizetype skipped = std::min(skip, part.size());
        skip -= skipped;
        decodeAndSplit(part.sliced(skipped));
    }
}

void VCardReader::finish()
{
    if (m_start == Start::Undecided) {
        // Fewer than three bytes in all: too short for a mark worth skipping.
        m_start = Start::Bytes;
        decodeAndSplit(std::exchange(m_head, QByteArray()));
    }
    if (m_lineHasBytes)
        endLine();
    if (m_depth > 0) {
        m_depth = 0;
        endCard(); // a last card without END
    }
}

void VCardReader::decodeAndSplit(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_start == Start::Utf16)
        split(QString(m_utf16.decode(bytes)).toUtf8());
    else
        split(bytes);
}

void VCardReader::split(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (m_depth == 0 && !m_lineHasBytes) {
            pos += wholeCards(bytes.sliced(pos));
            if (pos == bytes.size())
                break;
        }
        const auto* lf =
            static_cast<const char*>(std::memchr(data + pos, '\n', size_t(bytes.size() - pos)));
        const qsizetype end = lf ? qsizetype(lf - data) : bytes.size();
        piece(QByteArrayView(data + pos, end - pos));
        if (!lf)
            break;
        endLine();
        pos = end + 1;
    }
}

// Complete cards at the start of bytes, and the lines outside cards between them, read
// where they lie: no copy of a card line by line. Stops at a line without its line break, a
// card that does not end within bytes, holds another or is larger than InPlaceCardBytes;
// returns the bytes used, always whole lines.
qsizetype VCardReader::wholeCards(QByteArrayView bytes)
{
    constexpr qsizetype InPlaceCardBytes = qsizetype(1) << 20;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    // What LineKind tells of a line fed in pieces, of a whole line at once.
    auto kindOf = [](const char* from, const char* to) {
        if (from == to)
            return LineKind::Other;
        const char first = upperAscii(*from);
        if (first != 'B' && first != 'E' && !isBlank(first))
            return LineKind::Other;
        const QByteArrayView t = trimmedBytes(QByteArrayView(from, to - from));
        if (equalsUpper(t, "BEGIN:VCARD"))
            return LineKind::Begin;
        return equalsUpper(t, "END:VCARD") ? LineKind::End : LineKind::Other;
    };
    qsizetype pos = 0;
    while (pos < size) {
        const auto* lf =
            static_cast<const char*>(std::memchr(data + pos, '\n', size_t(size - pos)));
        if (!lf)
            return pos;
        if (kindOf(data + pos, lf) != LineKind::Begin) {
            ++m_line;
            pos = lf - data + 1;
            continue;
        }
        const qsizetype body = lf - data + 1;
        qsizetype at = body;
        qint64 lines = 1;
        for (;;) {
            if (at - body > InPlaceCardBytes)
                return pos;
            const auto* end =
                static_cast<const char*>(std::memchr(data + at, '\n', size_t(size - at)));
            if (!end)
                return pos;
            const LineKind::Kind k = kindOf(data + at, end);
            ++lines;
            if (k == LineKind::Begin)
                return pos;
            if (k == LineKind::End)
                break;
            at = end - data + 1;
        }
        m_cardLine = m_line + 1;
        m_line += lines;
        pos = static_cast<const char*>(std::memchr(data + at, '\n', size_t(size - at))) - data + 1;
        finishCard(QByteArrayView(data + body, at - body), true);
    }
    return pos;
}

void VCardReader::piece(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_lineHasBytes = true;
    m_kind->feed(bytes);
    if (m_depth == 0)
        return;
    m_cardBytes += bytes.size();
    if (m_cardBytes > MaxCardBytes)
        throw addressBookError(m_source,
                               u"vCard ab Zeile %1 ist größer als 64 MiB"_s.arg(m_cardLine));
    if (m_depth == 1)
        appendToCard(bytes);
}

void VCardReader::appendToCard(QByteArrayView bytes)
{
    // The buffer is used as raw memory up to m_cardSize; it grows by realloc, which moves
    // large blocks without copying them.
    if (m_cardSize + bytes.size() > m_card.size())
        m_card.resize(std::max(m_cardSize + bytes.size(), 2 * m_card.size() + 4096));
    std::memcpy(m_card.data() + m_cardSize, bytes.data(), size_t(bytes.size()));
    m_cardSize += bytes.size();
}

void VCardReader::endLine()
{
    ++m_line;
    const LineKind::Kind kind = m_kind->kind();
    m_kind->reset();
    m_lineHasBytes = false;
    if (m_depth == 0) {
        if (kind == LineKind::Begin) {
            m_depth = 1;
            m_cardSize = 0;
            m_cardBytes = 0;
            m_cardLine = m_line;
        }
    } else if (m_depth == 1) {
        if (kind == LineKind::End) {
            m_cardSize = m_lineStart;
            m_depth = 0;
            endCard();
        } else if (kind == LineKind::Begin) {
            // An embedded card (2.1 AGENT) belongs to the outer one and is skipped.
            m_cardSize = m_lineStart;
            m_depth = 2;
        } else {
            if (m_cardSize > m_lineStart && m_card[m_cardSize - 1] == '\r')
                --m_cardSize;
            appendToCard("\n");
        }
    } else if (kind == LineKind::Begin) {
        ++m_depth;
    } else if (kind == LineKind::End) {
        --m_depth;
    }
    if (m_depth > 0)
        ++m_cardBytes;
    m_lineStart = m_cardSize;
}

void VCardReader::endCard()
{
    finishCard(QByteArrayView(m_card.constData(), m_cardSize), false);
}

void VCardReader::finishCard(QByteArrayView card, bool crlf)
{
    parseCard(card, crlf);
    m_cardSize = 0;
    m_lineStart = 0;
    // One huge card must not keep its memory for the rest of the file.
    constexpr qsizetype KeepAtMost = qsizetype(1) << 20;
    if (m_card.size() > KeepAtMost)
        m_card = QByteArray();
    if (m_joined.capacity() > KeepAtMost)
        m_joined = QByteArray();
    ++m_cards;
    m_sink(m_fields);
}

void VCardReader::count(qsizetype units)
{
    m_units += units;
    if (m_units > MaxBookUnits)
        throw addressBookError(m_source, u"Namen und Adressen der vCard ab Zeile %1 größer als "
                                         u"64 MiB"_s.arg(m_cardLine));
}

void VCardReader::parseCard(QByteArrayView card, bool crlf)
{
    m_fields.clear();
    m_emailOrder.resize(0);
    m_emailText.resize(0);
    m_units = 0;
    const Version version = cardVersion(card);

    // Folds (a line starting with a blank or tab continues the one before) and the soft
    // line breaks of quoted-printable values join physical lines into logical ones.
    LogicalLine current(m_joined);
    bool have = false;
    bool softBreak = false;
    forEachLine(card, crlf, [&](QByteArrayView line) {
        if (softBreak) {
            current.append(line);
        } else if (!line.isEmpty() && isFoldBlank(line[0]) && have) {
            // 2.1 folds at existing white space and keeps it; 3.0 and 4.0 insert it.
            current.append(version == V21 ? line : line.sliced(1));
        } else if (std::all_of(line.begin(), line.end(), isBlank)) {
            return;
        } else {
            if (have)
                property(current, version);
            current.start(line);
            have = true;
        }
        softBreak = current.takeSoftBreak();
    });
    if (have)
        property(current, version);

    if (m_emailOrder.size() > 1)
        std::stable_sort(m_emailOrder.begin(), m_emailOrder.end(),
                         [](const Email& a, const Email& b) { return a.pref < b.pref; });
    for (const Email& e : std::as_const(m_emailOrder)) {
        m_fields.emails.append(QStringView(m_emailText).sliced(e.start, e.length));
        m_fields.emailEnds.append(quint32(m_fields.emails.size()));
    }
    if (m_fields.fullName.isEmpty()) {
        m_fields.fullName = (m_fields.given + u' ' + m_fields.family).trimmed();
        count(m_fields.fullName.size());
    }
}

// The value of a property either way: split at a separator not escaped, the parts unescaped,
// trimmed and appended to a field.
template <typename Value> void VCardReader::take(int field, const Value& value, int pref)
{
    switch (Name(field)) {
    case Name::FullName:
        m_fields.fullName.resize(0);
        value.appendPart(0, value.size(), m_fields.fullName);
        count(m_fields.fullName.size());
        break;
    case Name::Structured: {
        // Family and given name: the first two components; the rest does not matter here.
        const qsizetype familyEnd = value.partEnd(0, ';');
        const qsizetype givenEnd =
            familyEnd < value.size() ? value.partEnd(familyEnd + 1, ';') : familyEnd;
        m_units -= m_fields.family.size() + m_fields.given.size(); // a later N replaces it
        m_fields.family.resize(0);
        value.appendPart(0, familyEnd, m_fields.family);
        m_fields.given.resize(0);
        if (familyEnd < value.size())
            value.appendPart(familyEnd + 1, givenEnd, m_fields.given);
        count(m_fields.family.size() + m_fields.given.size());
        break;
    }
    case Name::Nickname: {
        qsizetype start = 0;
        while (start <= value.size()) {
            const qsizetype end = value.partEnd(start, ',');
            const qsizetype added = value.appendPart(start, end, m_fields.nicknames);
            start = end + 1;
            if (added == 0)
                continue;
            count(added + 2);
            m_fields.nicknameEnds.append(quint32(m_fields.nicknames.size()));
        }
        break;
    }
    case Name::Email: {
        const qsizetype at = m_emailText.size();
        const qsizetype added = value.appendPart(0, value.size(), m_emailText);
        if (added > 0) {
            count(added + 2);
            m_emailOrder.append({pref, at, added});
        }
        break;
    }
    case Name::Other:
        break;
    }
}

void VCardReader::property(LogicalLine& logical, Version version)
{
    // Most properties are none of the four: told by their name, before any search.
    const auto quick = logical.quickName();
    const Name quickName = quick ? propertyName(*quick) : Name::Other;
    if (quick && quickName == Name::Other)
        return;
    const qsizetype colon = logical.colon();
    if (colon <= 0)
        return;
    const QByteArrayView line = logical.text();
    const QByteArrayView head = line.first(colon);
    qsizetype nameEnd = quick ? quick->size() : indexOutsideQuotes<';'>(head);
    if (nameEnd < 0)
        nameEnd = head.size();
    const Name name = quick ? quickName : propertyName(head.first(nameEnd));
    if (name == Name::Other || (name == Name::FullName && !m_fields.fullName.isEmpty()))
        return;
    const Parameters p =
        parameters(nameEnd < head.size() ? head.sliced(nameEnd + 1) : QByteArrayView());
    const QByteArrayView raw = line.sliced(colon + 1);
    QByteArray decoded;
    QByteArrayView bytes = raw;
    if (p.encoding == "QUOTED-PRINTABLE") {
        decoded = decodeQuotedPrintable(raw);
        bytes = decoded;
    }
    if ((isUtf8Label(p.charset) || isWindows1252Label(p.charset)) && isPlainAscii(bytes)) {
        take(int(name), AsciiValue{bytes}, p.pref);
    } else {
        decodeText(bytes, p.charset, m_value);
        take(int(name), TextValue{m_value, version}, p.pref);
    }
}

} // namespace quelvor::mailsystem::addressbook
