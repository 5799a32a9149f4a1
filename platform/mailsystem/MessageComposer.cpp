#include "platform/mailsystem/MessageComposer.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/AddressSyntax.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>
#include <mutex>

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

// Header text on one line: every run of CR and LF becomes one blank, other control
// characters a blank each, so nothing in a value can end the header.
QByteArray headerText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (const QChar c : text) {
        const bool isBreak = c == u'\r' || c == u'\n';
        if (isBreak) {
            if (!inBreak)
                out += u' ';
        } else if (c != u'\t' && isControlOrBreak(c)) {
            out += u' ';
        } else {
            out += c;
        }
        inBreak = isBreak;
    }
    return out.toUtf8();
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

void addMailboxes(GMimeMessage* msg, GMimeAddressType type, const QList<Mailbox>& boxes)
{
    InternetAddressList* list = g_mime_message_get_addresses(msg, type);
    for (const Mailbox& box : boxes) {
        // Resolution checks addresses already; this keeps any other caller just as safe.
        requireAddrSpec(box.address);
        Ref<InternetAddress> ia(internet_address_mailbox_new(
            headerText(box.name).trimmed().constData(), box.address.toUtf8().constData()));
        internet_address_set_charset(ia.get(), "utf-8");
        internet_address_list_add(list, ia.get());
    }
}

GDateTime* gDate(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    GTimeZone* zone = g_time_zone_new_offset(local.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(local.toSecsSinceEpoch());
    GDateTime* result = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    if (!result)
        throw programError(err::OutOfMemory);
    return result;
}

// The promise to every transport, checked rather than trusted: CR only before LF, LF only
// after CR, no line over 998 octets.
void checkLines(const QByteArray& bytes)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool badCr = c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
        const bool badLf = c == '\n' && (i == 0 || bytes[i - 1] != '\r');
        if (badCr || badLf || (c == '\r' && i - lineStart > MaxLineOctets))
            throw mailError(err::MapiFailure,
                            u"Nachricht nicht darstellbar: Zeilenende oder Zeilenlänge"_s);
        if (c == '\n')
            lineStart = i + 1;
    }
}

} // namespace

QByteArray composeMessage(const OutgoingMessage& message)
{
    initGMime();
    Ref<GMimeMessage> msg(g_mime_message_new(FALSE));
    addMailboxes(msg.get(), GMIME_ADDRESS_TYPE_FROM, {message.from});
    addMailboxes(msg.get(), GMIME_ADDRESS_TYPE_TO, message.to);
    if (!message.cc.isEmpty())
        addMailboxes(msg.get(), GMIME_ADDRESS_TYPE_CC, message.cc);
    g_mime_message_set_subject(msg.get(), headerText(message.subject).constData(), "utf-8");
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

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    const ssize_t written =
        g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), options, out.get());
    g_mime_format_options_free(options);
    if (written < 0)
        throw programError(err::OutOfMemory);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    QByteArray result(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    if (!result.endsWith("\r\n"))
        result += "\r\n";
    checkLines(result);
    return result;
}

} // namespace quelvor::mapi
