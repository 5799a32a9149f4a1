#include "platform/mailsystem/message/MessageComposer.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/message/AddressSyntax.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

// Qt's "signals" keyword clashes with a member name in the GLib headers.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::message {

namespace {

constexpr qsizetype MaxLineOctets = 998;

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns a set of GMime format options.
class FormatOptions
{
public:
    FormatOptions() : m_options(g_mime_format_options_new())
    {
        if (!m_options)
            throw programError(err::OutOfMemory);
    }
    ~FormatOptions() { g_mime_format_options_free(m_options); }
    FormatOptions(const FormatOptions&) = delete;
    FormatOptions& operator=(const FormatOptions&) = delete;
    GMimeFormatOptions* get() const { return m_options; }

private:
    GMimeFormatOptions* m_options;
};

// Header text on one line: every run of CR and LF becomes one blank, other control and bidi
// characters a blank each, so nothing in a value can end the header or reorder it.
QString headerText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (const QChar c : text) {
        const bool isBreak = c == u'\r' || c == u'\n';
        if (isBreak) {
            if (!inBreak)
                out += u' ';
        } else if ((c != u'\t' && isControlOrBreak(c)) || isBidiControl(c.unicode())) {
            out += u' ';
        } else {
            out += c;
        }
        inBreak = isBreak;
    }
    return out;
}

// A GMime result as bytes, freeing it.
QByteArray taken(char* text)
{
    if (!text)
        throw programError(err::OutOfMemory);
    QByteArray bytes(text);
    g_free(text);
    return bytes;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether a cut of utf8 at k falls between words: next to a blank.
bool betweenWords(const QByteArray& utf8, qsizetype k)
{
    return isBlank(utf8[k - 1]) || isBlank(utf8[k]);
}

// The UTF-8 of text cut into pieces of at most most bytes, never inside a character; a
// piece ends, where it can, after a multiple of three bytes, so that its Base64 needs no
// padding (a reader that joins B words before decoding them, as GMime does, stops there).
// With wholeWords every cut lies next to a blank and after a multiple of three: Python's
// parser keeps the blank between the encoded words of a name, so a cut inside a word reads
// as two words there. Empty when no such cut is found.
QList<QByteArray> pieces(const QByteArray& utf8, qsizetype most, bool wholeWords)
{
    QList<QByteArray> out;
    for (qsizetype start = 0; start < utf8.size();) {
        qsizetype end = std::min(start + most, utf8.size());
        qsizetype whole = -1; // the last character boundary after a multiple of three
        for (qsizetype k = end; k > start && end < utf8.size(); --k) {
            const bool boundary = (static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80;
            if (boundary && (k - start) % 3 == 0 && (!wholeWords || betweenWords(utf8, k))) {
                whole = k;
                break;
            }
        }
        if (whole > start) {
            end = whole;
        } else if (wholeWords && end < utf8.size()) {
            return {};
        } else {
            while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
                --end;
        }
        out.append(utf8.sliced(start, end - start));
        start = end;
    }
    return out;
}

// The character of UTF-8 at utf8[i] as Q encoding: letters and digits as they are, every
// other byte as =XX; end is set past it.
QByteArray quotedCharacter(const QByteArray& utf8, qsizetype i, qsizetype& end)
{
    static const char hex[] = "0123456789ABCDEF";
    end = i + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        ++end;
    QByteArray encoded;
    for (qsizetype k = i; k < end; ++k) {
        const auto b = static_cast<unsigned char>(utf8[k]);
        if (std::isalnum(b) && b < 0x80)
            encoded += char(b);
        else
            encoded.append('=').append(hex[b >> 4]).append(hex[b & 15]);
    }
    return encoded;
}

// Every character as RFC 2047 words of UTF-8 separated by blanks that decoders drop, so a
// decoder gives back exactly these characters, whatever they look like. B words hold 45
// bytes in 72 characters, the most that fits beside "From: " in 78 (39 in 64 with
// shorter); Q words (letters and digits as they are, every other byte as =XX) never need
// padding. With wholeWords the words break only next to a blank, empty when a word of the
// text does not fit into one.
QByteArray encodedWords(const QString& text, qsizetype most, bool quoted, bool wholeWords)
{
    constexpr qsizetype Frame = 12; // "=?UTF-8?B?" and "?="
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    auto add = [&](const QByteArray& word) {
        if (!out.isEmpty())
            out += ' ';
        out += (quoted ? "=?UTF-8?Q?" : "=?UTF-8?B?") + word + "?=";
    };
    if (!quoted) {
        const QList<QByteArray> cut = pieces(utf8, (most - Frame) / 4 * 3, wholeWords);
        for (const QByteArray& piece : cut)
            add(piece.toBase64());
        return out;
    }
    QByteArray word;
    qsizetype cut = 0; // where word may break between words, 0 for nowhere
    for (qsizetype i = 0; i < utf8.size();) {
        qsizetype end = i;
        const QByteArray encoded = quotedCharacter(utf8, i, end);
        if (i > 0 && betweenWords(utf8, i))
            cut = word.size();
        if (!word.isEmpty() && Frame + word.size() + encoded.size() > most) {
            if (!wholeWords) {
                add(word);
                word.clear();
            } else if (cut > 0) {
                add(word.left(cut));
                word.remove(0, cut);
            }
            cut = 0;
            if (wholeWords && Frame + word.size() + encoded.size() > most)
                return {};
        }
        word += encoded;
        i = end;
    }
    if (!word.isEmpty())
        add(word);
    return out;
}

bool isEncodedWord(QByteArrayView token)
{
    return token.size() >= 8 && token.startsWith("=?") && token.endsWith("?=");
}

// What folding may break a value into. Unstructured text: the runs between blanks. A phrase:
// its encoded words when it is nothing else, else the whole phrase, since readers (GMime)
// keep a line break between other words of a name.
QList<QByteArray> units(const QByteArray& value, bool phrase)
{
    QList<QByteArray> tokens = value.split(' ');
    tokens.removeAll(QByteArray());
    if (phrase && !std::all_of(tokens.begin(), tokens.end(), isEncodedWord))
        return {value};
    return tokens;
}

qsizetype longestUnit(const QByteArray& value, bool phrase)
{
    qsizetype longest = 0;
    for (const QByteArray& unit : units(value, phrase))
        longest = std::max(longest, unit.size());
    return longest;
}

// Whether GMime reads the encoded value back as the text: a phrase as the name of a
// mailbox, unstructured text as it is.
bool readsBack(const QByteArray& encoded, bool phrase, const QString& text)
{
    if (!phrase)
        return QString::fromUtf8(
                   taken(g_mime_utils_header_decode_text(nullptr, encoded.constData()))) == text;
    InternetAddressList* list =
        internet_address_list_parse(nullptr, (encoded + " <a@example.org>").constData());
    if (!list)
        return false;
    bool same = false;
    if (internet_address_list_length(list) == 1) {
        const char* name = internet_address_get_name(internet_address_list_get_address(list, 0));
        same = QString::fromUtf8(name ? name : "") == text;
    }
    g_object_unref(list);
    return same;
}

// Anything that looks like an encoded word ("=?") is encoded again, so a decoder gives back
// the characters rather than what they spell. Otherwise GMime's encoding, unless it leaves
// a word too long to fold or its own decoder does not read it back as it was: then words
// of our own, B where they read back (one word for most names, which some readers need),
// else Q.
QByteArray encodedValue(const QString& text, bool phrase, GMimeFormatOptions* options)
{
    constexpr qsizetype MaxUnit = 76;
    const qsizetype most = phrase ? 72 : 64;
    const QString wanted = QString::fromUtf8(text.toUtf8());
    if (!text.contains(u"=?"_s)) {
        const QByteArray utf8 = text.toUtf8();
        QByteArray encoded =
            taken(phrase ? g_mime_utils_header_encode_phrase(options, utf8.constData(), "utf-8")
                         : g_mime_utils_header_encode_text(options, utf8.constData(), "utf-8"));
        if (longestUnit(encoded, phrase) <= MaxUnit && readsBack(encoded, phrase, wanted))
            return encoded;
    }
    // A name breaks between its words where they fit, B or Q; only a word too long for
    // either breaks inside.
    if (phrase) {
        for (const bool quoted : {false, true}) {
            QByteArray words = encodedWords(text, most, quoted, true);
            if (!words.isEmpty() && readsBack(words, phrase, wanted))
                return words;
        }
    }
    QByteArray words = encodedWords(text, most, false, false);
    if (readsBack(words, phrase, wanted))
        return words;
    return encodedWords(text, most, true, false);
}

// Lines of at most 78 characters where the units allow; CR LF after the last.
constexpr qsizetype SoftLimit = 78;

// "Subject: text" folded before blanks of the text: unfolding gives it back unchanged.
QByteArray subjectHeader(const QByteArray& value)
{
    const QByteArray text = ' ' + value;
    QByteArray out = "Subject:";
    qsizetype lineStart = 0;
    bool lineHasSegment = false;
    for (qsizetype i = 0; i < text.size();) {
        // One segment: its blanks, then everything up to the next blank.
        qsizetype end = i;
        while (end < text.size() && text[end] == ' ')
            ++end;
        while (end < text.size() && text[end] != ' ')
            ++end;
        if (lineHasSegment && out.size() - lineStart + (end - i) > SoftLimit) {
            out += "\r\n";
            lineStart = out.size();
        }
        out += text.sliced(i, end - i);
        lineHasSegment = true;
        i = end;
    }
    return out + "\r\n";
}

// "To: a, Name <b>" with a line break only between mailboxes, before an address in angle
// brackets or between the encoded words of a name.
QByteArray addressHeader(const char* name, const QList<Mailbox>& boxes, GMimeFormatOptions* options)
{
    QList<QByteArray> segments;
    for (const Mailbox& box : boxes) {
        if (!segments.isEmpty())
            segments.last() += ',';
        const QString display = headerText(box.name).trimmed();
        // The address exactly as the envelope carries it: checked, never re-encoded.
        const QByteArray address = box.address.toUtf8();
        if (display.isEmpty()) {
            segments.append(address);
            continue;
        }
        segments += units(encodedValue(display, true, options), true);
        segments.append('<' + address + '>');
    }
    QByteArray out = QByteArray(name) + ':';
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0 && out.size() - lineStart + 1 + segments[i].size() > SoftLimit) {
            out += "\r\n";
            lineStart = out.size();
        }
        out += ' ' + segments[i];
    }
    return out + "\r\n";
}

// Body with every line break (CR LF, lone CR, lone LF) as LF; GMime's output filter makes
// each one CR LF. The last line gets its line end too.
QByteArray unixBody(const QString& body)
{
    QByteArray in = body.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 1);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    return out;
}

bool fits7bit(const QByteArray& body)
{
    qsizetype lineLength = 0;
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n') {
            lineLength = 0;
            continue;
        }
        if (b == 0 || b >= 0x80 || ++lineLength > MaxLineOctets)
            return false;
    }
    return true;
}

QByteArray messageIdDomain(const QString& sender)
{
    const QString domain = sender.mid(sender.lastIndexOf(u'@') + 1);
    const QByteArray ace = QUrl::toAce(domain);
    bool ok = !ace.isEmpty();
    for (const char c : ace)
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.');
    return ok ? ace : QByteArrayLiteral("quelvor.invalid");
}

// Time in milliseconds and 96 random bits: unique without any state of our own.
QByteArray messageId(const QString& sender, qint64 msecsSinceEpoch)
{
    quint32 random[3];
    QRandomGenerator::system()->fillRange(random);
    QByteArray id = QByteArray::number(msecsSinceEpoch, 36) + '.';
    for (const quint32 r : random)
        id += QByteArray::number(r, 36);
    return id + '@' + messageIdDomain(sender);
}

// The offset from UTC of local time at that instant. The zone (TZ, else /etc/localtime) is
// looked up once, and again only when TZ changes or the last look is ten minutes old,
// rather than several times for every message; its rules then give each instant its own
// offset, so a run across a change to or from summer time writes each message's own.
int localOffsetSeconds(qint64 secsSinceEpoch)
{
    using namespace std::chrono;
    static std::mutex lock;
    static std::optional<QTimeZone> zone;
    static std::string zoneTz; // "=" and TZ, empty without TZ
    static steady_clock::time_point lookedUp;
    // The offset holds from the instant it was asked for up to the zone's next transition.
    static qint64 knownFrom = 0;
    static qint64 knownUntil = 0;
    static int knownOffset = 0;
    const std::lock_guard<std::mutex> guard(lock);
    const char* tz = std::getenv("TZ");
    const bool sameTz =
        tz ? !zoneTz.empty() && zoneTz.compare(1, std::string::npos, tz) == 0 : zoneTz.empty();
    const auto now = steady_clock::now();
    if (!zone || !sameTz || now - lookedUp > minutes(10)) {
        zone = QTimeZone::systemTimeZone();
        zoneTz = tz ? std::string("=") + tz : std::string();
        lookedUp = now;
        knownUntil = knownFrom;
    }
    if (secsSinceEpoch >= knownFrom && secsSinceEpoch < knownUntil)
        return knownOffset;
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(secsSinceEpoch, QTimeZone::utc());
    // A TZ that Qt cannot read: the C library's reading of it.
    if (!zone->isValid())
        return instant.toLocalTime().offsetFromUtc();
    knownOffset = zone->offsetFromUtc(instant);
    knownFrom = secsSinceEpoch;
    knownUntil = secsSinceEpoch + 1;
    if (zone->hasTransitions()) {
        const QDateTime next = zone->nextTransition(instant).atUtc;
        knownUntil = next.isValid() ? next.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    }
    return knownOffset;
}

GDateTime* gDate(qint64 msecsSinceEpoch)
{
    const qint64 secs = msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
    GTimeZone* zone = g_time_zone_new_offset(localOffsetSeconds(secs));
    GDateTime* utc = g_date_time_new_from_unix_utc(secs);
    GDateTime* result = utc ? g_date_time_to_timezone(utc, zone) : nullptr;
    if (utc)
        g_date_time_unref(utc);
    g_time_zone_unref(zone);
    if (!result)
        throw programError(err::OutOfMemory);
    return result;
}

// The body in quoted-printable as GMime's encoder writes it, LF line ends.
QByteArray quotedPrintable(const QByteArray& body)
{
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    QByteArray out(qsizetype(g_mime_encoding_outlen(&state, size_t(body.size()))),
                   Qt::Uninitialized);
    const size_t n =
        g_mime_encoding_flush(&state, body.constData(), size_t(body.size()), out.data());
    out.truncate(qsizetype(n));
    return out;
}

// Every LF as CR LF: the text has no CR of its own.
QByteArray withCrLf(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    qsizetype from = 0;
    for (qsizetype lf = text.indexOf('\n'); lf >= 0; lf = text.indexOf('\n', from)) {
        out.append(text.constData() + from, lf - from).append("\r\n", 2);
        from = lf + 1;
    }
    return out.append(text.constData() + from, text.size() - from);
}

// The promise to every transport, checked rather than trusted: CR only before LF, LF only
// after CR, no NUL, no line over 998 octets.
void checkLines(const QByteArray& bytes)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool badCr = c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
        const bool badLf = c == '\n' && (i == 0 || bytes[i - 1] != '\r');
        if (badCr || badLf || c == '\0' || (c == '\r' && i - lineStart > MaxLineOctets))
            throw mailError(err::MapiFailure,
                            u"Nachricht nicht darstellbar: Zeilenende, Zeilenlänge oder NUL"_s);
        if (c == '\n')
            lineStart = i + 1;
    }
}

} // namespace

QByteArray composeMessage(const OutgoingMessage& message)
{
    initGMime();
    // Every address first: nothing is built for a message that cannot be written.
    requireAddrSpec(message.from.address);
    for (const QList<Mailbox>* list : {&message.to, &message.cc})
        for (const Mailbox& box : *list)
            requireAddrSpec(box.address);

    // From, To, Cc and Subject are written here, not by GMime: GMime rewrites addresses
    // (IDNA either way) and passes text that looks like an encoded word through as one.
    const FormatOptions options;
    QByteArray head = addressHeader("From", {message.from}, options.get());
    if (!message.to.isEmpty())
        head += addressHeader("To", message.to, options.get());
    if (!message.cc.isEmpty())
        head += addressHeader("Cc", message.cc, options.get());
    head += subjectHeader(encodedValue(headerText(message.subject), false, options.get()));

    // The rest as GMime writes a message of one text part, built here rather than as GMime
    // objects: those cost more than all else of a message (GMime's own date format and QP
    // encoder are used as they are).
    const qint64 when = message.date.toMSecsSinceEpoch();
    GDateTime* date = gDate(when);
    char* dateText = g_mime_utils_header_format_date(date);
    g_date_time_unref(date);
    head += "Date: " + taken(dateText) + "\r\n";
    head += "Message-ID: <" + messageId(message.from.address, when) + ">\r\n";
    const QByteArray body = unixBody(message.body);
    const bool plain = fits7bit(body);
    head += plain
                ? QByteArrayView("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n\r\n")
                : QByteArrayView("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    QByteArray result = head + withCrLf(plain ? body : quotedPrintable(body));
    if (!result.endsWith("\r\n"))
        result += "\r\n";
    checkLines(result);
    return result;
}

} // namespace quelvor::mailsystem::message
