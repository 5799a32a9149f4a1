/*
 * Supports fuzz runs with checks on composed messages and with a second reading of them by GMime.
 * Some checks work on the raw bytes; readBack parses the message and copies what it finds into Qt
 * types, so that no GMime object outlives the call. Other helpers supply input, as scratch files
 * or raw UTF-16, or work out the text to expect. A broken rule ends the process through broken().
 */
#include "FuzzSupport.h"

#include "core/Text.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace quelvor::fuzz {

// Both functions here that create GMime objects call this first; call_once makes repeated calls
// harmless, from several threads too.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

QString fromGMime(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The address list belongs to the message and is not released here. A null list gives an empty
// result.
QList<mailsystem::message::Mailbox> mailboxes(GMimeMessage* message, GMimeAddressType type)
{
    QList<mailsystem::message::Mailbox> boxes;
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        // A group has no address of its own. The placeholder keeps its position in the list, and
        // its members are not expanded.
        if (!INTERNET_ADDRESS_IS_MAILBOX(a)) {
            boxes.append({fromGMime(internet_address_get_name(a)), QStringLiteral("(group)")});
            continue;
        }
        boxes.append({fromGMime(internet_address_get_name(a)),
                      fromGMime(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))});
    }
    return boxes;
}

} // namespace

void broken(const char* what, const QString& detail)
{
    std::fprintf(stderr, "broken: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", escapeControls(detail).toUtf8().constData());
    // Aborting, rather than exiting, is what makes a fuzzer record the input as a crash.
    std::abort();
}

QString scratchFile(const QString& name, QByteArrayView bytes)
{
    // One folder serves the whole process and is removed at its normal end. A name used again
    // overwrites the earlier file, and O_TRUNC drops what a longer one left behind.
    static QTemporaryDir folder;
    QString path = folder.filePath(name);
    const QByteArray encoded = path.toLocal8Bit();
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0, "scratch file opens", path);
    // write() may take fewer bytes than it is offered, so each round goes on from where the last
    // one stopped. Empty input skips the loop and leaves an empty file.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        require(n > 0, "scratch file takes the bytes", path);
        done += n;
    }
    ::close(fd);
    return path;
}

QString rawUtf16(QByteArrayView bytes)
{
    // The units are taken in the machine's byte order without any conversion, so lone surrogates
    // survive. An odd last byte is dropped: 5 bytes give 2 units.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), size_t(text.size()) * 2);
    return text;
}

void requireWireForm(const QByteArray& message)
{
    // This also makes sure that the last line is measured below, since a line's length is checked
    // only when its LF is reached.
    require(message.endsWith("\r\n"), "message ends with CR LF");
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        require(c != '\0', "no NUL in a message");
        if (c == '\r')
            require(i + 1 < message.size() && message[i + 1] == '\n', "CR only before LF");
        if (c == '\n') {
            require(i > 0 && message[i - 1] == '\r', "LF only after CR");
            // The length leaves out CR LF: for "ab\r\n" at the start, LF is at 3 and 3 - 1 - 0
            // gives 2.
            require(i - 1 - lineStart <= 998, "no line over 998 octets",
                    QString::fromLatin1(message.mid(lineStart, 80)));
            lineStart = i + 1;
        }
    }
}

// The addresses must appear byte for byte and in the given order, across the joined values of the
// headers. The headers must therefore be named in the same order as their addresses.
void requireAsItStands(const QByteArray& message, const QByteArrayList& headers,
                       const QStringList& addresses, const char* what)
{
    QByteArray value;
    for (const QByteArray& header : headers)
        value += unfoldedHeader(message, header);
    qsizetype from = 0;
    for (const QString& address : addresses) {
        const QByteArray bytes = address.toUtf8();
        const qsizetype at = value.indexOf(bytes, from);
        require(at >= 0, what, address + QStringLiteral(" | ") + QString::fromUtf8(value));
        // The search goes on behind the last hit, so an address listed twice must also occur
        // twice. In "a, b" the hit for a moves from to 1, and b is then found at 3.
        from = at + bytes.size();
    }
}

ReadBack readBack(const QByteArray& message)
{
    initGMime();
    ReadBack result;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.constData(), message.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    // The parser can return null; the lists and texts then stay as ReadBack starts them, and only
    // the parser and the stream are released.
    if (parsed) {
        result.parsed = true;
        GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(parsed));
        for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
            result.headerNames.append(
                fromGMime(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i))));
        // The part's own headers follow the message's.
        GMimeObject* part = g_mime_message_get_mime_part(parsed);
        if (part) {
            GMimeHeaderList* own = g_mime_object_get_header_list(part);
            for (int i = 0; i < g_mime_header_list_get_count(own); ++i)
                result.headerNames.append(
                    fromGMime(g_mime_header_get_name(g_mime_header_list_get_header_at(own, i))));
        }
        result.from = mailboxes(parsed, GMIME_ADDRESS_TYPE_FROM);
        result.to = mailboxes(parsed, GMIME_ADDRESS_TYPE_TO);
        result.cc = mailboxes(parsed, GMIME_ADDRESS_TYPE_CC);
        result.subject = fromGMime(g_mime_message_get_subject(parsed));
        // A multipart is not a GMimePart, so its body is not read and its children are not
        // visited.
        if (part && GMIME_IS_PART(part)) {
            GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
            if (content) {
                GMimeStream* out = g_mime_stream_mem_new();
                // This writes the content with its transfer encoding undone, so body holds decoded
                // bytes, still in the part's own charset.
                g_mime_data_wrapper_write_to_stream(content, out);
                GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
                // The byte array belongs to the stream, so the bytes are copied before the stream
                // is released.
                result.body =
                    QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
                g_object_unref(out);
            }
        }
        g_object_unref(parsed);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return result;
}

// Passes the address through a GMime mailbox object, so that the result includes whatever GMime
// itself does to an address.
QString asGMimeReads(const QString& address)
{
    initGMime();
    InternetAddress* a = internet_address_mailbox_new(nullptr, address.toUtf8().constData());
    QString read = fromGMime(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    g_object_unref(a);
    return read;
}

// Put from Unicode's classes rather than the composer's ranges, so that a wrong range there
// shows: the line breaks joined into runs, each run a blank; then every character of the
// classes Cc (but the tab), Zl and Zp, and every Bidi_Control, a blank.
QString flattened(const QString& text)
{
    QString out = text;
    // Line breaks come first, because CR and LF are in class Cc and the loop below would turn each
    // into a blank of its own. "a\r\n\r\nb" becomes four LFs, then two, then one, and ends as "a
    // b".
    out.replace(u'\r', u'\n');
    while (out.contains(QStringLiteral("\n\n")))
        out.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    out.replace(u'\n', u' ');
    static constexpr char16_t BidiControls[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                                0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (QChar& c : out) {
        const QChar::Category kind = c.category();
        if ((kind == QChar::Other_Control && c != u'\t') || kind == QChar::Separator_Line ||
            kind == QChar::Separator_Paragraph ||
            std::find(std::begin(BidiControls), std::end(BidiControls), c.unicode()) !=
                std::end(BidiControls))
            c = u' ';
    }
    return out;
}

} // namespace quelvor::fuzz
