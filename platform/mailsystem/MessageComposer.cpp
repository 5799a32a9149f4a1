#include "platform/mailsystem/MessageComposer.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/AddressSyntax.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

// Qt's "signals" keyword clashes with a member name in the GLib headers.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

using namespace Qt::StringLiterals;

namespace quelvor::mapi {

namespace {

constexpr qsizetype MaxLineOctets = 998;

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <typename T> class Ref
{
public:
    explicit Ref(T* p) : m_p(p)
    {
        if (!m_p)
            throw programError(err::OutOfMemory);
    }
    ~Ref() { g_object_unref(m_p); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&&) = delete;
    Ref& operator=(Ref&&) = delete;
    T* get() const { return m_p; }

private:
    T* m_p;
};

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

// Bidi embeddings, overrides, isolates and marks: a header value of ours decodes to none.
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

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
        } else if ((c != u'\t' && isControlOrBreak(c)) || isBidiControl(c)) {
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

// Every character as RFC 2047 B words of UTF-8, never cutting a character in two, separated
// by blanks that decoders drop. A decoder gives back exactly these characters, whatever
// they look like. chunk is the most bytes of text in one word: 45 make a word of 72
// characters, the most that fits beside "From: " in 78; 39 make one of 64.
QByteArray encodedWords(const QString& text, qsizetype chunk)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    for (qsizetype start = 0; start < utf8.size();) {
        qsizetype end = std::min(start + chunk, utf8.size());
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        if (!out.isEmpty())
            out += ' ';
        out += "=?UTF-8?B?" + utf8.sliced(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

// The longest run of characters between blanks (outside quoted strings when structured):
// what folding cannot break.
qsizetype longestUnit(const QByteArray& value, bool structured)
{
    qsizetype longest = 0;
    qsizetype current = 0;
    bool quoted = false;
    bool escaped = false;
    for (const char c : value) {
        if (c == ' ' && !quoted) {
            current = 0;
            continue;
        }
        longest = std::max(longest, ++current);
        if (!structured)
            continue;
        if (escaped)
            escaped = false;
        else if (quoted && c == '\\')
            escaped = true;
        else if (c == '"')
            quoted = !quoted;
    }
    return longest;
}

// Anything that looks like an encoded word ("=?") is encoded again, so a decoder gives back
// the characters rather than what they spell; so is a text GMime would leave with a word
// too long to fold. A phrase (a display name) in as few words as possible, since some
// readers keep the blank between two encoded words there.
QByteArray encodedValue(const QString& text, bool phrase, GMimeFormatOptions* options)
{
    constexpr qsizetype MaxUnit = 76;
    const qsizetype chunk = phrase ? 45 : 39;
    if (text.contains(u"=?"_s))
        return encodedWords(text, chunk);
    const QByteArray utf8 = text.toUtf8();
    const QByteArray encoded =
        taken(phrase ? g_mime_utils_header_encode_phrase(options, utf8.constData(), "utf-8")
                     : g_mime_utils_header_encode_text(options, utf8.constData(), "utf-8"));
    if (longestUnit(encoded, phrase) > MaxUnit)
        return encodedWords(text, chunk);
    return encoded;
}

// "Name: value" folded before blanks (outside quoted strings when structured) so that lines
// stay within 78 characters where the units allow; CR LF at the end. Folding only ever
// puts a line break before a blank, so unfolding gives back the value unchanged.
QByteArray foldedHeader(const QByteArray& name, const QByteArray& value, bool structured)
{
    constexpr qsizetype SoftLimit = 78;
    const QByteArray text = ' ' + value;
    QByteArray out = name + ':';
    qsizetype lineStart = 0;
    bool lineHasSegment = false;
    bool quoted = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size();) {
        // One segment: its blanks, then everything up to the next blank outside quotes.
        qsizetype end = i;
        while (end < text.size() && text[end] == ' ')
            ++end;
        while (end < text.size() && (text[end] != ' ' || quoted)) {
            const char c = text[end++];
            if (!structured)
                continue;
            if (escaped)
                escaped = false;
            else if (quoted && c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = !quoted;
        }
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

QByteArray addressHeader(const QByteArray& name, const QList<Mailbox>& boxes,
                         GMimeFormatOptions* options)
{
    QByteArray value;
    for (const Mailbox& box : boxes) {
        if (!value.isEmpty())
            value += ", ";
        const QString display = headerText(box.name).trimmed();
        // The address exactly as the envelope carries it: checked, never re-encoded.
        const QByteArray address = box.address.toUtf8();
        if (display.isEmpty())
            value += address;
        else
            value += encodedValue(display, true, options) + " <" + address + '>';
    }
    return foldedHeader(name, value, true);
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
QByteArray messageId(const QString& sender, const QDateTime& date)
{
    QRandomGenerator* random = QRandomGenerator::system();
    QByteArray id = QByteArray::number(date.toMSecsSinceEpoch(), 36) + '.';
    for (int i = 0; i < 3; ++i)
        id += QByteArray::number(random->generate(), 36);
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
    static std::string zoneTz;
    static steady_clock::time_point lookedUp;
    const std::lock_guard<std::mutex> guard(lock);
    const char* tz = std::getenv("TZ");
    const std::string current = tz ? std::string("=") + tz : std::string();
    const auto now = steady_clock::now();
    if (!zone || current != zoneTz || now - lookedUp > minutes(10)) {
        zone = QTimeZone::systemTimeZone();
        zoneTz = current;
        lookedUp = now;
    }
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(secsSinceEpoch, QTimeZone::utc());
    if (zone->isValid())
        return zone->offsetFromUtc(instant);
    // A TZ that Qt cannot read: the C library's reading of it.
    return instant.toLocalTime().offsetFromUtc();
}

GDateTime* gDate(const QDateTime& when)
{
    const qint64 secs = when.toSecsSinceEpoch();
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
    head += foldedHeader("Subject", encodedValue(headerText(message.subject), false, options.get()),
                         false);

    Ref<GMimeMessage> msg(g_mime_message_new(FALSE));
    const QDateTime& when = message.date;
    GDateTime* date = gDate(when);
    g_mime_message_set_date(msg.get(), date);
    g_date_time_unref(date);
    const QByteArray id = '<' + messageId(message.from.address, when) + '>';
    g_mime_object_set_header(GMIME_OBJECT(msg.get()), "Message-ID", id.constData(), nullptr);
    g_mime_object_set_header(GMIME_OBJECT(msg.get()), "MIME-Version", "1.0", nullptr);

    const QByteArray body = unixBody(message.body);
    Ref<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    {
        Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(body.constData(), body.size()));
        Ref<GMimeDataWrapper> content(
            g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(GMIME_PART(part.get()), content.get());
    }
    g_mime_text_part_set_charset(part.get(), "UTF-8");
    g_mime_part_set_content_encoding(GMIME_PART(part.get()),
                                     fits7bit(body) ? GMIME_CONTENT_ENCODING_7BIT
                                                    : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(part.get()));

    const FormatOptions dos;
    g_mime_format_options_set_newline_format(dos.get(), GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    const ssize_t written =
        g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), dos.get(), out.get());
    if (written < 0)
        throw programError(err::OutOfMemory);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    QByteArray result = head;
    result.append(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    if (!result.endsWith("\r\n"))
        result += "\r\n";
    checkLines(result);
    return result;
}

} // namespace quelvor::mapi
