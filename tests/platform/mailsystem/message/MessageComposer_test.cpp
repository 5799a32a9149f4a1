/*
 * Composes messages and checks the resulting bytes by reading them back with two parsers: Python's
 * through readByPython, which hands over its findings as JSON, and GMime's through gmimeMailboxes.
 * A typical test takes baseMessage, changes the fields it is about, calls composeMessage, runs
 * expectWireForm on the raw bytes and compares what a parser saw with the input. The part from the
 * Date header on is also compared byte for byte with what GMime writes. The time zone tests change
 * TZ, which belongs to the whole process, so they build on ZoneChange, which puts it back.
 */
#include "core/Error.h"
#include "platform/mailsystem/message/MessageComposer.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/MessageHeaders.h"
#include "support/PrintMailbox.h"
#include "support/ProgramRun.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <gtest/gtest.h>
#include <time.h>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::composeMessage;
using quelvor::mailsystem::message::Mailbox;
using quelvor::mailsystem::message::OutgoingMessage;
using quelvor::test::readByPython;
using quelvor::test::unfoldedHeader;

namespace {

// The decoded value of every header, as a reader shows it.
QStringList decodedValues(const QJsonObject& parsed)
{
    QStringList values;
    // Each entry is an array whose second element is the decoded text.
    for (const QJsonValue pair : parsed[u"values"_s].toArray())
        values.append(pair[1].toString());
    return values;
}

// The mailboxes of one address header as GMime's parser reads them, which drops the blanks
// between encoded words as RFC 2047 says (Python's keeps them in a display name).
QList<Mailbox> gmimeMailboxes(const QByteArray& message, GMimeAddressType type)
{
    QList<Mailbox> boxes;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.constData(), message.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    // A message that GMime can't parse gives an empty list, and the comparison in the calling test
    // then fails.
    if (parsed) {
        // The list belongs to the parsed message, so it is not released here, and its strings must
        // be copied before the message goes.
        InternetAddressList* list = g_mime_message_get_addresses(parsed, type);
        for (int i = 0; i < internet_address_list_length(list); ++i) {
            InternetAddress* a = internet_address_list_get_address(list, i);
            // Null for an address without a display name; the fallback below gives an empty text,
            // which compares equal to the QString() the tests put there.
            const char* name = internet_address_get_name(a);
            // A group has no address of its own. Its empty string keeps it in the list, so it
            // shows up as a difference instead of vanishing.
            const char* address =
                INTERNET_ADDRESS_IS_MAILBOX(a)
                    ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))
                    : "";
            boxes.append({QString::fromUtf8(name ? name : ""), QString::fromUtf8(address)});
        }
        g_object_unref(parsed);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return boxes;
}

// Reads an array of [name, address] pairs. A header the parser did not find gives an empty list,
// as toArray returns an empty array for a value that is none.
QList<Mailbox> mailboxes(const QJsonValue& value)
{
    QList<Mailbox> boxes;
    for (const QJsonValue pair : value.toArray())
        boxes.append({pair[0].toString(), pair[1].toString()});
    return boxes;
}

// An element that is no string becomes an empty entry rather than being dropped, so the number of
// entries stays right.
QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue v : value.toArray())
        list.append(v.toString());
    return list;
}

// Splits at LF and cuts one more byte off each line, which has to be the CR. The input must
// therefore use CR LF and end with it: "a\r\nb\r\n" splits into "a\r", "b\r" and an empty rest,
// and the result is a and b.
QList<QByteArray> lines(const QByteArray& message)
{
    QList<QByteArray> result = message.split('\n');
    result.removeLast(); // after the final line end
    for (QByteArray& line : result)
        line.chop(1);
    return result;
}

QList<QByteArray> headerLines(const QByteArray& message)
{
    // The + 2 keeps the CR LF of the last header line, which lines() needs, and leaves out the
    // blank line after it.
    return lines(message.left(message.indexOf("\r\n\r\n") + 2));
}

QByteArray rawBody(const QByteArray& message)
{
    // Skips four bytes: the end of the last header line and the blank line.
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

// The wire form every transport relies on, checked on the bytes themselves.
void expectWireForm(const QByteArray& message)
{
    // Fatal, because lines() below relies on the CR LF ends. An ASSERT leaves just this function,
    // though, so the calling test still runs on.
    ASSERT_TRUE(message.endsWith("\r\n"));
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (message[i] == '\r') {
            // The index i + 1 stays in range: the message is known to end in LF, so a CR can't be
            // its last byte.
            ASSERT_EQ(message[i + 1], '\n') << "lone CR at " << i;
        }
        if (message[i] == '\n') {
            ASSERT_TRUE(i > 0 && message[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    // 998 is the limit RFC 5322 sets for a line without its CR LF, and lines() has already taken
    // that off.
    for (const QByteArray& line : lines(message))
        EXPECT_LE(line.size(), 998) << line.left(60).constData();
    // Header names are case-insensitive, hence toLower. The text "Bcc:" inside a folded subject
    // doesn't match, since a continuation line starts with a blank.
    for (const QByteArray& line : headerLines(message))
        EXPECT_FALSE(line.toLower().startsWith("bcc:")) << line.constData();
}

// A valid, purely ASCII message with a fixed date, so that what a test sees comes from the fields
// it changes. It has no Cc and composes to eight headers.
OutgoingMessage baseMessage()
{
    OutgoingMessage m;
    m.from = {QString(), u"quelvor@example.com"_s};
    m.to = {{u"Meier"_s, u"meier@example.com"_s}, {QString(), u"b@example.org"_s}};
    m.subject = u"Betreff"_s;
    m.body = u"Text\r\n"_s;
    m.date = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone::utc());
    return m;
}

TEST(ComposeMessage, IndependentParserReadsBackWhatWasComposed)
{
    OutgoingMessage m = baseMessage();
    m.subject = u"Grüße aus Köln"_s;
    // Longer than the 998 octets a line may have. The body is otherwise plain ASCII, so this line
    // alone is what calls for quoted-printable, whose soft line breaks the reader takes out again.
    const QString longLine(2000, u'x');
    // Mixes LF and CR LF ends. The line with a single dot has to come back as a single dot:
    // doubling it belongs to the SMTP transfer, not to the message.
    m.body = u"Hallo\nzweite Zeile\r\n.\r\n"_s + longLine + u"\r\nEnde\r\n"_s;
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);

    const QJsonObject parsed = readByPython(bytes);
    // Python's parser notes problems as defects instead of giving up, so the list has to be
    // checked even when the values read back look right.
    EXPECT_EQ(strings(parsed[u"defects"_s]), QStringList());
    EXPECT_EQ(parsed[u"subject"_s].toString(), u"Grüße aus Köln"_s);
    EXPECT_EQ(parsed[u"body"_s].toString(),
              u"Hallo\r\nzweite Zeile\r\n.\r\n"_s + longLine + u"\r\nEnde\r\n"_s);
    EXPECT_EQ(mailboxes(parsed[u"to"_s]), m.to);
    EXPECT_EQ(mailboxes(parsed[u"from"_s]), QList<Mailbox>{m.from});
    // Compares the complete list in order, so an added, missing or repeated header fails as well.
    // Cc is absent because the message has none.
    EXPECT_EQ(strings(parsed[u"headers"_s]),
              (QStringList{u"From"_s, u"To"_s, u"Subject"_s, u"Date"_s, u"Message-ID"_s,
                           u"MIME-Version"_s, u"Content-Type"_s, u"Content-Transfer-Encoding"_s}));
    EXPECT_EQ(parsed[u"mimeVersion"_s].toString(), u"1.0"_s);
    EXPECT_EQ(parsed[u"contentType"_s].toString(), u"text/plain"_s);
    EXPECT_EQ(parsed[u"charset"_s].toString(), u"utf-8"_s);
    EXPECT_EQ(parsed[u"transferEncoding"_s].toString(), u"quoted-printable"_s);
    // Non-ASCII in the subject travels as an encoded word, never as raw 8-bit.
    for (const QByteArray& line : headerLines(bytes))
        for (const char c : line)
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << line.constData();
}

TEST(ComposeMessage, CcWithNamesInUtf8AndCommas)
{
    OutgoingMessage m = baseMessage();
    m.to = {{u"Jürgen Müller"_s, u"mueller@example.org"_s}};
    // Unquoted, the comma would split the first name into two addresses. The second name has
    // letters outside Latin-1, so it comes back right only if its charset is kept.
    m.cc = {{u"Meier, Hans"_s, u"hans@example.com"_s}, {u"Łukasz Żółć"_s, u"lz@example.net"_s}};
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    const QJsonObject parsed = readByPython(bytes);
    EXPECT_EQ(strings(parsed[u"defects"_s]), QStringList());
    EXPECT_EQ(mailboxes(parsed[u"to"_s]), m.to);
    EXPECT_EQ(mailboxes(parsed[u"cc"_s]), m.cc);
    // Names that need encoding must not influence the body, which is short and ASCII and so stays
    // 7bit.
    EXPECT_EQ(parsed[u"transferEncoding"_s].toString(), u"7bit"_s);
    EXPECT_EQ(parsed[u"body"_s].toString(), u"Text\r\n"_s);
}

TEST(ComposeMessage, NonAsciiAddressTravelsAsUtf8)
{
    OutgoingMessage m = baseMessage();
    m.to = {{QString(), u"jürgen@example.org"_s}};
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    // An encoded word is not allowed inside an address, so the ü has to stand in the header as raw
    // UTF-8.
    EXPECT_TRUE(bytes.contains(u"jürgen@example.org"_s.toUtf8()));
}

struct DateCase
{
    const char* name;
    QDateTime utc;
    // Value for TZ. The moment itself is given in UTC, so the offset in the expected header can
    // come from this setting alone.
    QByteArray zone;
    // The complete header line, in the local time of the zone.
    QByteArray header;
};
QUELVOR_ROW_PRINTER(DateCase)

// Restores TZ after a test that changes it.
class ZoneChange : public testing::Test
{
protected:
    void SetUp() override
    {
        // An unset TZ and an empty one are different settings, and the value alone would not tell
        // them apart reliably, so a flag records which one to restore.
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        m_oldZone = qgetenv("TZ");
    }
    void TearDown() override
    {
        if (m_hadZone)
            qputenv("TZ", m_oldZone);
        else
            qunsetenv("TZ");
        // Makes the C library read the restored value, so the zone of this test does not linger
        // into the next one.
        tzset();
    }
    // Composes in the zone that TZ names at the time of the call, so a test sets TZ first. Without
    // a Date header the result is empty and the caller's comparison fails.
    static QByteArray dateHeader(const QDateTime& utc)
    {
        OutgoingMessage m = baseMessage();
        m.date = utc;
        for (const QByteArray& line : headerLines(composeMessage(m)))
            if (line.startsWith("Date:"))
                return line;
        return {};
    }

private:
    QByteArray m_oldZone;
    bool m_hadZone = false;
};

// Each case in the time zone of its row.
class ComposeDate : public ZoneChange, public testing::WithParamInterface<DateCase>
{
protected:
    void SetUp() override
    {
        // Has to come first: once TZ is changed, the base class would save the zone of the row and
        // restore that after the test.
        ZoneChange::SetUp();
        qputenv("TZ", GetParam().zone);
        tzset();
    }
};

TEST_P(ComposeDate, LocalTimeWithItsOffset)
{
    OutgoingMessage m = baseMessage();
    m.date = GetParam().utc;
    const QByteArray bytes = composeMessage(m);
    EXPECT_TRUE(headerLines(bytes).contains(GetParam().header)) << bytes.constData();
    const QJsonObject parsed = readByPython(bytes);
    // Checks the header from the other side: clock time and offset together must give back the
    // original moment, to the second.
    EXPECT_EQ(qint64(parsed[u"epoch"_s].toDouble()), GetParam().utc.toSecsSinceEpoch());
}

// Two rows cross a date line of the calendar. In Berlin 23:30 UTC on 1 July plus two hours is
// 01:30 on 2 July, so the weekday changes too; in New York 03:00 UTC on 1 January minus five hours
// is 22:00 on 31 December of the year before.
const DateCase dateCases[] = {
    {"BerlinWinter", QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone::utc()),
     "Europe/Berlin", "Date: Tue, 05 Mar 2024 15:03:07 +0100"},
    {"BerlinSummer", QDateTime(QDate(2024, 7, 1), QTime(23, 30, 0), QTimeZone::utc()),
     "Europe/Berlin", "Date: Tue, 02 Jul 2024 01:30:00 +0200"},
    {"NewYork", QDateTime(QDate(2024, 1, 1), QTime(3, 0, 0), QTimeZone::utc()), "America/New_York",
     "Date: Sun, 31 Dec 2023 22:00:00 -0500"},
    {"Utc", QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7), QTimeZone::utc()), "UTC",
     "Date: Tue, 05 Mar 2024 09:08:07 +0000"},
};

INSTANTIATE_TEST_SUITE_P(Zones, ComposeDate, testing::ValuesIn(dateCases),
                         quelvor::test::RowName());

TEST(ComposeMessage, MessageIdIsUniqueAtTheSenderDomain)
{
    const OutgoingMessage m = baseMessage();
    const QString first = readByPython(composeMessage(m))[u"messageId"_s].toString();
    const QString second = readByPython(composeMessage(m))[u"messageId"_s].toString();
    // Both ids come from the very same message, so an id derived from the content alone would
    // fail.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(u'<') && first.endsWith(u"@example.com>"_s)) << qPrintable(first);
}

struct InjectionCase
{
    const char* name;
    QString subject;
    QString toName;
    // What a reader must show: the same text with its breaks turned into blanks, still inside the
    // one header.
    QString expectedSubject;
    QString expectedName;
};
QUELVOR_ROW_PRINTER(InjectionCase)

class HeaderInjection : public testing::TestWithParam<InjectionCase>
{
};

TEST_P(HeaderInjection, LineBreaksAreFoldedIntoTheHeader)
{
    const InjectionCase& c = GetParam();
    OutgoingMessage m = baseMessage();
    m.subject = c.subject;
    // The name goes into To, Cc and From, as each of these headers could be broken open by a line
    // break of its own.
    m.to = {{c.toName, u"meier@example.com"_s}};
    m.cc = {{c.toName, u"cc@example.com"_s}};
    m.from.name = c.toName;
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    const QJsonObject parsed = readByPython(bytes);
    EXPECT_EQ(strings(parsed[u"defects"_s]), QStringList());
    const QStringList headers = strings(parsed[u"headers"_s]);
    EXPECT_FALSE(headers.contains(u"Bcc"_s, Qt::CaseInsensitive)) << qPrintable(headers.join(u','));
    // The eight headers of a message without Cc, plus Cc. An injected line would make it ten even
    // if its name were not Bcc.
    EXPECT_EQ(headers.size(), 9) << qPrintable(headers.join(u','));
    EXPECT_EQ(parsed[u"subject"_s].toString(), c.expectedSubject);
    EXPECT_EQ(mailboxes(parsed[u"to"_s]),
              (QList<Mailbox>{{c.expectedName, u"meier@example.com"_s}}));
    EXPECT_EQ(mailboxes(parsed[u"from"_s]),
              (QList<Mailbox>{{c.expectedName, u"quelvor@example.com"_s}}));
}

// A run of line breaks becomes one blank: "a\r\n\r\nBody" reads "a Body". Other controls and bidi
// characters also become a blank, so "Rechnung ", U+202E and "fdp.exe" give two blanks in a row,
// while one at the end of a name disappears. Text that already looks like an encoded word must
// come back literally; sent as it stands, a reader would decode its =0D=0A into a line break.
const InjectionCase injectionCases[] = {
    {"CrLfInSubject", u"a\r\nBcc: x@evil.example"_s, u"Meier"_s, u"a Bcc: x@evil.example"_s,
     u"Meier"_s},
    {"LoneLfInSubject", u"a\nBcc: x@evil.example"_s, u"Meier"_s, u"a Bcc: x@evil.example"_s,
     u"Meier"_s},
    {"LoneCrInSubject", u"a\rBcc: x@evil.example"_s, u"Meier"_s, u"a Bcc: x@evil.example"_s,
     u"Meier"_s},
    {"BreakRunAndBodyInSubject", u"a\r\n\r\nBody\r\n\r\nBcc: x@evil.example"_s, u"Meier"_s,
     u"a Body Bcc: x@evil.example"_s, u"Meier"_s},
    {"UmlautSubjectWithBreak", u"Grüße\r\nBcc: x@evil.example"_s, u"Meier"_s,
     u"Grüße Bcc: x@evil.example"_s, u"Meier"_s},
    {"CrLfInDisplayName", u"Betreff"_s, u"Meier\r\nBcc: x@evil.example"_s, u"Betreff"_s,
     u"Meier Bcc: x@evil.example"_s},
    {"LoneLfInUmlautName", u"Betreff"_s, u"Müller\nBcc: x@evil.example"_s, u"Betreff"_s,
     u"Müller Bcc: x@evil.example"_s},
    {"OtherControlInSubject", u"a\u0000b\u001Bc"_s, u"Meier"_s, u"a b c"_s, u"Meier"_s},
    {"BidiOverrides", u"Rechnung \u202Efdp.exe"_s, u"Mei\u2067er\u200F"_s, u"Rechnung  fdp.exe"_s,
     u"Mei er"_s},
    {"EncodedWordSubject", u"=?utf-8?q?x=0D=0ABcc:_evil@evil.example?="_s, u"Meier"_s,
     u"=?utf-8?q?x=0D=0ABcc:_evil@evil.example?="_s, u"Meier"_s},
    {"EncodedWordName", u"Betreff"_s, u"=?utf-8?q?Evil=0D=0ABcc:_x@evil.example?="_s, u"Betreff"_s,
     u"=?utf-8?q?Evil=0D=0ABcc:_x@evil.example?="_s},
    {"EncodedWordAmongWords", u"Hallo =?utf-8?b?DQpCY2M6IHhAZXZpbC5leGFtcGxl?= Welt"_s,
     u"Hans =?utf-8?b?QQ==?= Meier"_s, u"Hallo =?utf-8?b?DQpCY2M6IHhAZXZpbC5leGFtcGxl?= Welt"_s,
     u"Hans =?utf-8?b?QQ==?= Meier"_s},
    {"EncodedWordWithUmlauts", u"Grüße =?iso-8859-1?q?=0A?= ünd"_s, u"Jürgen =?utf-8?q?=0A?="_s,
     u"Grüße =?iso-8859-1?q?=0A?= ünd"_s, u"Jürgen =?utf-8?q?=0A?="_s},
    {"EncodedWordGluedToAWord", u"abc=?utf-8?q?=0D=0A?=def"_s, u"x=?utf-8?q?=2C?=y"_s,
     u"abc=?utf-8?q?=0D=0A?=def"_s, u"x=?utf-8?q?=2C?=y"_s},
    {"EncodedWordWithSpecials", u"Betreff"_s, u"=?utf-8?q?a=22=2C_b?= \"c\""_s, u"Betreff"_s,
     u"=?utf-8?q?a=22=2C_b?= \"c\""_s},
};

INSTANTIATE_TEST_SUITE_P(Headers, HeaderInjection, testing::ValuesIn(injectionCases),
                         quelvor::test::RowName());

struct BodyCase
{
    const char* name;
    QString body;
    QString expected;
    // Expected transfer encoding: 7bit while the body is ASCII without NUL and no line exceeds 998
    // characters, otherwise quoted-printable.
    QString encoding;
};
QUELVOR_ROW_PRINTER(BodyCase)

class BodyLineBreaks : public testing::TestWithParam<BodyCase>
{
};

TEST_P(BodyLineBreaks, EveryLineBreakGoesOutAsCrLf)
{
    const BodyCase& c = GetParam();
    OutgoingMessage m = baseMessage();
    m.body = c.body;
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    const QJsonObject parsed = readByPython(bytes);
    EXPECT_EQ(parsed[u"body"_s].toString(), c.expected);
    EXPECT_EQ(parsed[u"transferEncoding"_s].toString(), c.encoding);
    // A 7bit body goes out as it is, so its bytes can be compared directly, without a parser that
    // might even out line ends. Quoted-printable bytes differ from the text.
    if (c.encoding == u"7bit"_s) {
        EXPECT_EQ(rawBody(bytes), c.expected.toUtf8());
    }
}

// CR, LF and CR LF each count as one break. In "a\r\r\nb" the first CR is one and the CR LF
// another, so an empty line appears between a and b; "\n\r" gives two in the same way. A last line
// without an end gets one, but an empty body stays empty. Blanks before a line end are kept, and a
// From at the start of a line is not altered. The encoding changes between 998 and 999 characters.
const BodyCase bodyCases[] = {
    {"BareLf", u"a\nb\n"_s, u"a\r\nb\r\n"_s, u"7bit"_s},
    {"BareCr", u"a\rb\r"_s, u"a\r\nb\r\n"_s, u"7bit"_s},
    {"CrLf", u"a\r\nb\r\n"_s, u"a\r\nb\r\n"_s, u"7bit"_s},
    {"DotLineAfterBareLf", u"a\n.\r\nb\r\n"_s, u"a\r\n.\r\nb\r\n"_s, u"7bit"_s},
    {"DotLineAfterBareCr", u"a\r.\r\nb\r\n"_s, u"a\r\n.\r\nb\r\n"_s, u"7bit"_s},
    {"OnlyADot", u"."_s, u".\r\n"_s, u"7bit"_s},
    {"TwoDots", u"..\r\n"_s, u"..\r\n"_s, u"7bit"_s},
    {"LastLineWithoutEnd", u"a\r\nb"_s, u"a\r\nb\r\n"_s, u"7bit"_s},
    {"CrBeforeCrLf", u"a\r\r\nb\r\n"_s, u"a\r\n\r\nb\r\n"_s, u"7bit"_s},
    {"LfBeforeCr", u"a\n\rb\r\n"_s, u"a\r\n\r\nb\r\n"_s, u"7bit"_s},
    {"OnlyALineEnd", u"\r\n"_s, u"\r\n"_s, u"7bit"_s},
    {"Empty", u""_s, u""_s, u"7bit"_s},
    {"TrailingBlanksKept", u"a  \r\nb\t\r\n"_s, u"a  \r\nb\t\r\n"_s, u"7bit"_s},
    {"FromAtLineStart", u"From here\r\n"_s, u"From here\r\n"_s, u"7bit"_s},
    {"Umlauts", u"Grüße\nÄrger\r\n"_s, u"Grüße\r\nÄrger\r\n"_s, u"quoted-printable"_s},
    {"UmlautsAndDotLine", u"ü\r.\r\n"_s, u"ü\r\n.\r\n"_s, u"quoted-printable"_s},
    {"LineOf998", QString(998, u'a') + u"\r\n"_s, QString(998, u'a') + u"\r\n"_s, u"7bit"_s},
    {"LineOf999", QString(999, u'a') + u"\r\n"_s, QString(999, u'a') + u"\r\n"_s,
     u"quoted-printable"_s},
    {"NulCharacter", u"a\u0000b\r\n"_s, u"a\u0000b\r\n"_s, u"quoted-printable"_s},
};

INSTANTIATE_TEST_SUITE_P(Bodies, BodyLineBreaks, testing::ValuesIn(bodyCases),
                         quelvor::test::RowName());

TEST(ComposeMessage, LongHeadersAreFolded)
{
    OutgoingMessage m = baseMessage();
    m.subject = u"Grüße aus Köln, mit Überlänge: Ärzte, Öfen und Übungen für Straßenbahnfahrer "
                u"in Düsseldorf und eine Menge weiterer Wörter, damit es mehrere Zeilen werden"_s;
    m.to.clear();
    // Twelve recipients don't fit on one line, so To has to fold between addresses and also keep
    // each encoded name whole.
    for (int i = 0; i < 12; ++i)
        m.to.append({u"Empfänger Nummer "_s + QString::number(i),
                     u"empfaenger"_s + QString::number(i) + u"@example.org"_s});
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    // 78 is the length RFC 5322 recommends, without CR LF. It is stricter than the 998 that
    // expectWireForm checks.
    for (const QByteArray& line : headerLines(bytes))
        EXPECT_LE(line.size(), 78) << line.constData();
    const QJsonObject parsed = readByPython(bytes);
    EXPECT_EQ(parsed[u"subject"_s].toString(), m.subject);
    EXPECT_EQ(mailboxes(parsed[u"to"_s]), m.to);
}

TEST(ComposeMessage, HugeWordsNeverMakeALineOver998)
{
    OutgoingMessage m = baseMessage();
    // Without a blank there is no place to fold, so the word has to be divided into encoded words,
    // which the reader joins again.
    m.subject = QString(3000, u'x');
    m.to = {{QString(1500, u'ä'), u"meier@example.com"_s}};
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    // Compares the subject alone: Python keeps the blanks between the encoded words of a display
    // name and would not show the long name as one word.
    EXPECT_EQ(readByPython(bytes)[u"subject"_s].toString(), m.subject);
}

TEST(ComposeMessage, InvalidAddressIsRefused)
{
    OutgoingMessage m = baseMessage();
    m.to = {{QString(), u"a@example.com\r\nRCPT TO:<evil@example.net>"_s}};
    const quelvor::Error e = quelvor::test::errorOf([&] { composeMessage(m); });
    EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips);
    // The doubled backslashes stand for a visible backslash followed by r or n: the error text
    // shows the line break in escaped form, so the description stays on one line.
    EXPECT_TRUE(e.description().contains(u"a@example.com\\r\\nRCPT"_s))
        << qPrintable(e.description());
}

} // namespace

namespace {

// What every reader sees must be what the job file held: no control, no line break, no
// bidi character in any decoded value, and 7-bit headers while every address is ASCII.
TEST_P(HeaderInjection, NoDecodedValueHoldsAControlOrBidiCharacter)
{
    // Runs on the rows of injectionCases as well, because the instantiation covers the whole
    // HeaderInjection suite.
    const InjectionCase& c = GetParam();
    OutgoingMessage m = baseMessage();
    m.subject = c.subject;
    m.to = {{c.toName, u"meier@example.com"_s}};
    const QByteArray bytes = composeMessage(m);
    for (const QByteArray& line : headerLines(bytes))
        for (const char ch : line)
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line.constData();
    const QJsonObject parsed = readByPython(bytes);
    const QStringList values = decodedValues(parsed);
    // One value for each header; with fewer, the loop below would pass over a header unchecked.
    EXPECT_EQ(values.size(), strings(parsed[u"headers"_s]).size());
    for (const QString& value : values) {
        for (const QChar ch : value) {
            const char16_t u = ch.unicode();
            // In order: the C0 controls including tab, DEL and the C1 controls, the line and
            // paragraph separators, the bidi embeddings and overrides, the isolates, and the two
            // direction marks.
            EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029 ||
                         (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
                         u == 0x200E || u == 0x200F)
                << qPrintable(value);
        }
    }
}

struct ExactAddressCase
{
    const char* name;
    QString address;
    // Whether the header lines hold raw 8-bit bytes. The address alone can cause them, as the
    // names go out quoted or as encoded words.
    bool eightBit;
};
QUELVOR_ROW_PRINTER(ExactAddressCase)

class ExactAddress : public testing::TestWithParam<ExactAddressCase>
{
};

// The header carries the address byte for byte as the envelope does: no IDNA either way.
TEST_P(ExactAddress, HeaderHoldsTheEnvelopeBytes)
{
    const ExactAddressCase& c = GetParam();
    OutgoingMessage m = baseMessage();
    m.from = {QString(), c.address};
    m.to = {{u"Jürgen Müller"_s, c.address}, {QString(), c.address}};
    m.cc = {{u"Meier, Hans"_s, c.address}};
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    const QByteArray address = c.address.toUtf8();
    // The expected value starts with the blank after the colon, which unfoldedHeader leaves in
    // place.
    EXPECT_EQ(unfoldedHeader(bytes, "From"), ' ' + address);
    // Just the name is encoded; the address next to it stays readable. The ASCII name with a comma
    // below is quoted instead.
    EXPECT_EQ(unfoldedHeader(bytes, "To"),
              " =?UTF-8?b?SsO8cmdlbiBNw7xsbGVy?= <" + address + ">, " + address);
    EXPECT_EQ(unfoldedHeader(bytes, "Cc"), " \"Meier, Hans\" <" + address + '>');
    bool eightBit = false;
    for (const QByteArray& line : headerLines(bytes))
        for (const char ch : line)
            eightBit = eightBit || static_cast<unsigned char>(ch) >= 0x80;
    EXPECT_EQ(eightBit, c.eightBit);
    const QJsonObject utf8 = readByPython(bytes)[u"utf8"_s].toObject();
    EXPECT_EQ(mailboxes(utf8[u"to"_s]),
              (QList<Mailbox>{{u"Jürgen Müller"_s, c.address}, {QString(), c.address}}));
    EXPECT_EQ(mailboxes(utf8[u"cc"_s]), (QList<Mailbox>{{u"Meier, Hans"_s, c.address}}));
    EXPECT_EQ(mailboxes(utf8[u"from"_s]), (QList<Mailbox>{{QString(), c.address}}));
}

const ExactAddressCase exactAddressCases[] = {
    {"Ascii", u"meier@example.com"_s, false},
    {"ALabel", u"b@xn--byae.org"_s, false},
    {"ALabelInCapitals", u"a@XN--MLLER-KVA.example"_s, false},
    {"ULabel", u"a@bücher.example"_s, true},
    {"UmlautsInBothParts", u"jürgen@müller.example"_s, true},
    {"Ipv6Literal", u"a@[IPv6:2001:db8::1]"_s, false},
};

INSTANTIATE_TEST_SUITE_P(Addresses, ExactAddress, testing::ValuesIn(exactAddressCases),
                         quelvor::test::RowName());

struct RefusedCase
{
    const char* name;
    QString address;
};
QUELVOR_ROW_PRINTER(RefusedCase)

class RefusedAddress : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedAddress, NothingIsComposedForIt)
{
    const QString address = GetParam().address;
    // Tries the address as sender, as a recipient after two valid ones, and as the single Cc. The
    // message is built anew each time, so one bad address at a time has to cause the refusal.
    for (int where = 0; where < 3; ++where) {
        OutgoingMessage m = baseMessage();
        if (where == 0)
            m.from = {QString(), address};
        else if (where == 1)
            m.to.append({u"Opfer"_s, address});
        else
            m.cc = {{QString(), address}};
        const quelvor::Error e = quelvor::test::errorOf([&] { composeMessage(m); });
        EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips) << where;
    }
}

const RefusedCase refusedCases[] = {
    {"FullWidthCommaAndAt", u"x@example.org，victim＠evil.example"_s},
    {"ALabelOfCapitals", u"b@xn--exae.org"_s},
    {"ALabelOfBidiOverride", u"a@xn--ab-g4t.org"_s},
    {"LiteralWithAngle", u"a@[b>]"_s},
    {"EncodedWordLocalPart", u"=?utf-8?q?a=2Cb=40evil.example?=@example.org"_s},
};

INSTANTIATE_TEST_SUITE_P(Addresses, RefusedAddress, testing::ValuesIn(refusedCases),
                         quelvor::test::RowName());

TEST(ComposeMessage, LongTextsThatLookEncodedFoldIntoShortLines)
{
    OutgoingMessage m = baseMessage();
    // Has the opening and closing marks of an encoded word around text that isn't one. The emoji
    // is a surrogate pair in UTF-16 and four octets in UTF-8, so a cut in the middle of it would
    // lose the character.
    m.subject =
        u"=?utf-8?q?"_s + QString(400, u'x') + u" Grüße 😀 "_s + QString(300, u'ä') + u"?="_s;
    m.to = {{u"=?x?q?"_s + QString(900, u'y') + u"?="_s, u"meier@example.com"_s}};
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    for (const QByteArray& line : headerLines(bytes))
        EXPECT_LE(line.size(), 78) << line.constData();
    EXPECT_EQ(readByPython(bytes)[u"subject"_s].toString(), m.subject);
    // Read by GMime, which joins the pieces of a long name without the blanks between them.
    EXPECT_EQ(gmimeMailboxes(bytes, GMIME_ADDRESS_TYPE_TO), m.to);
}

TEST(ComposeMessage, LongQuotedNameIsEncodedRatherThanLeftOverlong)
{
    OutgoingMessage m = baseMessage();
    // The comma would normally call for quotes, but a quoted name of 2007 characters with a single
    // blank in it can't be folded into lines of 78, so it has to become encoded words.
    m.to = {{u"Meier, "_s + QString(2000, u'h'), u"meier@example.com"_s}};
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    for (const QByteArray& line : headerLines(bytes))
        EXPECT_LE(line.size(), 78) << line.left(60).constData();
    EXPECT_EQ(gmimeMailboxes(bytes, GMIME_ADDRESS_TYPE_TO), m.to);
}

// GMime keeps a line break that folds a name between plain words, and joins B words before
// decoding them, so it stops at the padding of one: neither may cost a character.
TEST(ComposeMessage, GMimeReadsBackLongNamesAndSubjectsExactly)
{
    OutgoingMessage m = baseMessage();
    QString longPlain;
    // Gives 132 characters, 131 once trimmed: plain ASCII that needs no encoding for its content,
    // but is too long for one line.
    for (int i = 0; i < 12; ++i)
        longPlain += u"Hans Meier "_s;
    m.to = {{longPlain.trimmed(), u"meier@example.com"_s},
            {u"\"Meier, Hans\" and "_s + QString(60, u'x'), u"b@example.org"_s}};
    // The ä takes two octets and the b one. Three ä fill six octets and need no padding in a B
    // word, but the b shifts that count, so the places where a word can end without padding differ
    // before and after it.
    m.cc = {{QString(50, u'ä') + u"b"_s + QString(50, u'ä'), u"cc@example.com"_s}};
    m.subject = QString(40, u'ä') + u"b"_s + QString(40, u'ä') + u" und äb"_s;
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    for (const QByteArray& line : headerLines(bytes))
        EXPECT_LE(line.size(), 78) << line.constData();
    EXPECT_EQ(gmimeMailboxes(bytes, GMIME_ADDRESS_TYPE_TO), m.to);
    EXPECT_EQ(gmimeMailboxes(bytes, GMIME_ADDRESS_TYPE_CC), m.cc);
    EXPECT_EQ(readByPython(bytes)[u"subject"_s].toString(), m.subject);
}

// Python's parser keeps the blank between the encoded words of a display name, so a break
// inside a word reads as two words there: long names break between their words, as B words
// where the padding allows, else as Q words; GMime, which drops those blanks, still reads
// every name exactly.
TEST(ComposeMessage, LongNamesBreakBetweenTheirWords)
{
    // Covers characters of two and three octets, plain words between encoded ones, and a name that
    // itself holds the form of an encoded word.
    const QStringList names = {
        u"Æthelstan Ēadweardes sunu Ælfrēdes cyninges bearn of Wessex, the Younger"_s,
        u"Ærwin Ölberg-Übermann, Prüfstelle für Überwachung und Qualitätssicherung Süd"_s,
        u"Ωmega Äther Ötzi Über Ärger Öde Ünsinn Ämter Ösen Übel Äpfel Öfen Übungen Ärzte"_s,
        u"東京都 渋谷区 神南 一丁目 株式会社 サンプル 営業部 第二課 山田 太郎 様"_s,
        u"=?utf-8?q?looks encoded?= Jürgen Müller-Lüdenscheidt aus Castrop-Rauxel a. d. R."_s,
    };
    OutgoingMessage m = baseMessage();
    m.to.clear();
    for (qsizetype i = 0; i < names.size(); ++i)
        m.to.append({names[i], u"n"_s + QString::number(i) + u"@example.org"_s});
    const QByteArray bytes = composeMessage(m);
    expectWireForm(bytes);
    for (const QByteArray& line : headerLines(bytes))
        EXPECT_LE(line.size(), 78) << line.constData();
    EXPECT_EQ(gmimeMailboxes(bytes, GMIME_ADDRESS_TYPE_TO), m.to);
    const QList<Mailbox> python = mailboxes(readByPython(bytes)[u"to"_s]);
    // Fatal, since the loop below indexes python by the positions in names.
    ASSERT_EQ(python.size(), names.size());
    // Compares the words and ignores how many blanks lie between them, because Python may show an
    // extra one where two encoded words meet. A name cut inside a word would give one word more
    // and fail.
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(python[i].name.split(u' ', Qt::SkipEmptyParts),
                  names[i].split(u' ', Qt::SkipEmptyParts))
            << unfoldedHeader(bytes, "To").constData();
}

TEST_F(ZoneChange, EachMessageOfARunAcrossSummerTimeHasItsOwnOffset)
{
    qputenv("TZ", "Europe/Berlin");
    // The moment summer time begins. One second earlier it is 01:59:59 at +0100, and at the moment
    // itself the clock shows 03:00:00 at +0200.
    const QDateTime change(QDate(2024, 3, 31), QTime(1, 0, 0), QTimeZone::utc());
    EXPECT_EQ(dateHeader(change.addSecs(-1)), "Date: Sun, 31 Mar 2024 01:59:59 +0100");
    EXPECT_EQ(dateHeader(change), "Date: Sun, 31 Mar 2024 03:00:00 +0200");
    // In autumn the hour from 02:00 to 03:00 occurs twice, so the local time goes back from
    // 02:59:59 to 02:00:00 and just the offset tells the two passes apart.
    const QDateTime back(QDate(2024, 10, 27), QTime(1, 0, 0), QTimeZone::utc());
    EXPECT_EQ(dateHeader(back.addSecs(-1)), "Date: Sun, 27 Oct 2024 02:59:59 +0200");
    EXPECT_EQ(dateHeader(back), "Date: Sun, 27 Oct 2024 02:00:00 +0100");
}

TEST_F(ZoneChange, ANewTimeZoneIsTakenUpWithoutAnyoneCallingTzset)
{
    const QDateTime when(QDate(2024, 1, 1), QTime(3, 0, 0), QTimeZone::utc());
    qputenv("TZ", "Europe/Berlin");
    EXPECT_EQ(dateHeader(when), "Date: Mon, 01 Jan 2024 04:00:00 +0100");
    // Changed in the running process after a message was already composed. A zone remembered from
    // the first call would give +0100 again.
    qputenv("TZ", "America/New_York");
    EXPECT_EQ(dateHeader(when), "Date: Sun, 31 Dec 2023 22:00:00 -0500");
}

// What follows the Subject header as GMime writes a message of one text part with this
// date, Message-ID and body: the composer writes it without GMime's objects.
QByteArray gmimeWrites(const QByteArray& dateText, const QByteArray& id, const QByteArray& body)
{
    GMimeMessage* msg = g_mime_message_new(FALSE);
    // Takes the date from the text the composer wrote. The comparison therefore covers the form of
    // the header; that the moment is right is checked by the ComposeDate rows.
    GDateTime* date = g_mime_utils_header_decode_date(dateText.constData());
    g_mime_message_set_date(msg, date);
    // The message holds its own reference. The same goes for the content, the stream and the part
    // below, so each is released here once it has been handed on.
    g_date_time_unref(date);
    // The id of the composed message is reused, since a newly made one would never compare equal.
    g_mime_object_set_header(GMIME_OBJECT(msg), "Message-ID", id.constData(), nullptr);
    g_mime_object_set_header(GMIME_OBJECT(msg), "MIME-Version", "1.0", nullptr);
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(body.constData(), body.size());
    GMimeDataWrapper* content =
        g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(part), content);
    g_object_unref(content);
    g_object_unref(stream);
    g_mime_text_part_set_charset(part, "UTF-8");
    const bool eightBit = std::any_of(body.begin(), body.end(), [](char c) {
        return c == 0 || static_cast<unsigned char>(c) >= 0x80;
    });
    // The body arrives with LF line ends, so the pieces are lines without their ends, and one of
    // exactly 998 still counts as short.
    bool longLine = false;
    for (const QByteArray& line : body.split('\n'))
        longLine = longLine || line.size() > 998;
    g_mime_part_set_content_encoding(GMIME_PART(part), eightBit || longLine
                                                           ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                                                           : GMIME_CONTENT_ENCODING_7BIT);
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(part));
    g_object_unref(part);
    GMimeFormatOptions* dos = g_mime_format_options_new();
    // Makes GMime write CR LF where the body has LF.
    g_mime_format_options_set_newline_format(dos, GMIME_NEWLINE_FORMAT_DOS);
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(GMIME_OBJECT(msg), dos, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // A copy, needed because the byte array belongs to the stream, which is released next.
    QByteArray written(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(out);
    g_mime_format_options_free(dos);
    g_object_unref(msg);
    // Completes the last line, as a composed message also ends with CR LF.
    if (!written.endsWith("\r\n"))
        written += "\r\n";
    return written;
}

QByteArray headerValue(const QByteArray& message, QByteArrayView name)
{
    for (const QByteArray& line : headerLines(message))
        if (line.startsWith(name) && line.mid(name.size()).startsWith(": "))
            return line.mid(name.size() + 2);
    return {};
}

struct TailCase
{
    const char* name;
    const char* zone;
    // Its domain goes into the Message-ID, which is why a non-ASCII and a very long domain have
    // rows of their own.
    QString sender;
    QString body;
};
QUELVOR_ROW_PRINTER(TailCase)

class WrittenAsGMime : public ZoneChange, public testing::WithParamInterface<TailCase>
{
};

TEST_P(WrittenAsGMime, DateIdAndBodyAreWhatGMimeWrites)
{
    const TailCase& c = GetParam();
    qputenv("TZ", c.zone);
    OutgoingMessage m = baseMessage();
    m.from = {QString(), c.sender};
    m.body = c.body;
    // Three moments: an ordinary summer day, one millisecond before the epoch, where the time is
    // negative, and 2^31 seconds after it, one more than a signed 32-bit count can hold.
    for (const QDateTime& when :
         {QDateTime(QDate(2024, 7, 5), QTime(9, 3, 7), QTimeZone::utc()),
          QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()),
          QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), QTimeZone::utc())}) {
        m.date = when;
        const QByteArray bytes = composeMessage(m);
        // Searched with the line break in front, so that the text "Date: " within a line is not
        // taken for the header. The + 2 below leaves that break out again.
        const qsizetype tail = bytes.indexOf("\r\nDate: ");
        // Fatal, because with -1 the comparison would start near the beginning of the message and
        // its output would say nothing useful.
        ASSERT_GT(tail, 0);
        // The body as the composer hands it over: LF line ends, the last line ended.
        QByteArray body = m.body.toUtf8().replace("\r\n", "\n").replace('\r', '\n');
        if (!body.isEmpty() && !body.endsWith('\n'))
            body += '\n';
        EXPECT_EQ(bytes.mid(tail + 2),
                  gmimeWrites(headerValue(bytes, "Date"), headerValue(bytes, "Message-ID"), body));
    }
}

QString mixedText()
{
    // Every kind of line the QP encoder treats apart, from a fixed seed.
    const QStringList parts = {u"Grüße"_s, u" "_s,  u"\t"_s, u"="_s,      u"."_s,     u"From "_s,
                               u"a"_s,     u"\n"_s, u"€"_s,  u"\u0001"_s, u"x=20y"_s, u"東京"_s};
    QString text;
    // The seed must not be zero: the steps below would then yield zero forever. Being constant, it
    // gives the same text in each run, so a failure can be repeated.
    quint32 x = 2463534242;
    for (int i = 0; i < 4000; ++i) {
        // One step of the xorshift generator. It relies on quint32, where bits shifted out at the
        // top are dropped.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The remainder is taken unsigned and lies between 0 and 11, a valid index for the twelve
        // parts.
        text += parts[qsizetype(x % quint32(parts.size()))];
    }
    return text;
}

// Covers offsets that are not whole hours and the edges of quoted-printable: blanks and tabs
// before a line end, =, NUL and overlong lines. In Line76With8Bit the ü becomes =C3=BC, so 75
// letters grow to 81 characters, beyond the 76 that a quoted-printable line may have, and a soft
// break is needed. LongDomain uses three labels of 63 characters, the longest DNS allows; the
// address has 201 in all and stays below the limit of 254.
const TailCase tailCases[] = {
    {"Utc7bit", "UTC", u"a@example.org"_s, u"Text\r\n"_s},
    {"EmptyBody", "UTC", u"a@example.org"_s, u""_s},
    {"OnlyALineEnd", "UTC", u"a@example.org"_s, u"\r\n"_s},
    {"LastLineWithoutEnd", "Europe/Berlin", u"a@example.org"_s, u"a\r\nb"_s},
    {"UmlautsHalfHourZone", "Asia/Kolkata", u"a@example.org"_s, u"Grüße\r\nÄrger"_s},
    {"NegativeHalfHourZone", "America/St_Johns", u"a@example.org"_s, u"ü \r\n\t\r\n"_s},
    {"BlanksBeforeLineEndsInQp", "UTC", u"a@example.org"_s, u"ä  \r\nb\t\r\n \r\n"_s},
    {"LongUmlautLine", "UTC", u"a@example.org"_s, QString(500, u'ö') + u"\r\n"_s},
    {"Line76With8Bit", "UTC", u"a@example.org"_s, QString(75, u'a') + u"ü\r\n"_s},
    {"EqualsAndDotsInQp", "UTC", u"a@example.org"_s, u"=\r\n.\r\nFrom ü\r\n=3D\r\n"_s},
    {"LineOf999", "UTC", u"a@example.org"_s, QString(999, u'a') + u"\r\n"_s},
    {"NulCharacter", "UTC", u"a@example.org"_s, u"a\u0000b\r\n"_s},
    {"MixedText", "Pacific/Chatham", u"a@example.org"_s, mixedText()},
    {"IdnSender", "UTC", u"a@bücher.example"_s, u"Text\r\n"_s},
    {"LongDomain", "UTC",
     u"a@"_s + QString(63, u'a') + u'.' + QString(63, u'b') + u'.' + QString(63, u'c') +
         u".example"_s,
     u"Text\r\n"_s},
};

INSTANTIATE_TEST_SUITE_P(Tails, WrittenAsGMime, testing::ValuesIn(tailCases),
                         quelvor::test::RowName());

} // namespace
