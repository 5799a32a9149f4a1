// Hostile recipients through the real program and every transport. An address that a reader
// would take for another one or for more than one (look-alike specials, IDNA labels that
// change, address literals that are none) is refused with 32025 before anything is written
// or sent; a subject or name that looks like an encoded word reaches the reader as the
// characters of the job file.
#include "ProgramSupport.h"
#include "support/Cases.h"
#include "support/MessageHeaders.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QDir>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <memory>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// Selects both the settings that run() writes and the place where it afterwards looks for
// messages. Outbox adds no Transport line, so it exercises what the program does when none is set.
enum class Via
{
    Outbox,
    Sendmail,
    Smtp
};

// The looping tests take their transports from here. A new one also needs its own branch in
// nameOf() and in both chains of run(): the last else there reads from server, which exists only
// for Smtp.
const Via AllTransports[] = {Via::Outbox, Via::Sendmail, Via::Smtp};

const char* nameOf(Via via)
{
    return via == Via::Outbox ? "outbox" : via == Via::Sendmail ? "sendmail" : "smtp";
}

// One message as its transport handed it on. The line ends of data are brought to CRLF for every
// transport, so the same header checks work on all three.
struct Delivered
{
    QByteArray data;
    // Stays empty for the outbox, which has no envelope; the tests skip their recipient checks
    // there.
    QStringList recipients; // the envelope: RCPT TO, or the arguments after "--"
    // Filled over SMTP only, where the tests look for SMTPUTF8 in it.
    QStringList mailOptions;
};

struct Outcome
{
    ProgramResult result;
    QList<Delivered> messages;
    bool anythingWritten = false; // a file in tmp/ or new/, a sendmail call, MAIL or RCPT
};

class HostileAddress : public ::testing::Test
{
protected:
    // The job file (and the address book beside it) through one transport.
    Outcome run(Via via, const QByteArray& job, const QByteArray& book = {},
                bool serverOffersSmtpUtf8 = true)
    {
        // Folder and server are local to the call, so whatever a test wants to look at must be
        // copied into the Outcome before the return.
        ProgramFolder folder;
        // The text ends inside [Mailsystem], so every line appended further down belongs to that
        // section. A new [Main] key has to go in before that heading.
        QByteArray ini = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
                         "[Mailsystem]\r\nAbsender=quelvor@example.org\r\n";
        // An empty book means neither a file nor an Adressbuch line, which is not the same as an
        // address book without entries.
        if (!book.isEmpty()) {
            folder.write(u"buch.vcf"_s, book);
            ini += "Adressbuch=buch.vcf\r\n";
        }
        // Declared outside the branch because it has to outlive folder.run(): its messages and
        // commands are read only afterwards.
        std::unique_ptr<SmtpServer> server;
        if (via == Via::Sendmail) {
            // A stand-in that keeps its arguments and what it gets on standard input.
            layStandInSendmail(folder);
            ini += "Transport=sendmail\r\nSendmail=./sendmail\r\n";
        } else if (via == Via::Smtp) {
            SmtpServerOptions options;
            options.smtpUtf8 = serverOffersSmtpUtf8;
            server = std::make_unique<SmtpServer>(options);
            // The ASSERT macros return without a value and cannot be used in a function that
            // returns an Outcome, so the failure is recorded and a default Outcome handed back.
            if (!server->start()) {
                ADD_FAILURE() << server->errorString().toStdString();
                return {};
            }
            ini += "Transport=smtp\r\nServer=" + server->url().toUtf8() + "\r\n";
        }
        // Written only now, after the chosen transport has added its lines.
        folder.write(u"QUELVOR.INI"_s, ini);
        folder.write(u"job.txt"_s, job);

        Outcome outcome;
        outcome.result = folder.run();
        if (via == Via::Outbox) {
            // Maildir files have local line ends.
            for (const QString& f : folder.outbox())
                outcome.messages.append({readAll(f).replace('\n', "\r\n"), {}, {}});
            // An empty outbox alone does not prove that nothing was written: a file begun in tmp/
            // but not moved on counts too, even a hidden one.
            outcome.anythingWritten =
                !outcome.messages.isEmpty() ||
                !QDir(folder.file(u"Postausgang/tmp"_s)).isEmpty(QDir::Files | QDir::Hidden);
        } else if (via == Via::Sendmail) {
            const QDir dir(folder.path());
            // The arguments file is enough to show a call, even when no mail was stored beside it.
            outcome.anythingWritten = !dir.entryList({u"args.*"_s}, QDir::Files).isEmpty();
            for (const QString& name : dir.entryList({u"mail.*"_s}, QDir::Files)) {
                // Both files of a call share a suffix: mid(5) drops "mail.", so mail.17 belongs to
                // args.17. The file holds one argument per line, and skipping empty parts drops
                // the piece behind the last line end.
                QStringList args = QString::fromUtf8(readAll(folder.file(u"args."_s + name.mid(5))))
                                       .split(u'\n', Qt::SkipEmptyParts);
                const qsizetype dashes = args.indexOf(u"--"_s);
                outcome.messages.append(
                    {readAll(folder.file(name)).replace('\n', "\r\n"), args.mid(dashes + 1), {}});
            }
        } else {
            for (const CapturedMessage& m : server->messages())
                outcome.messages.append({m.data, m.recipients, m.mailOptions});
            // contains() compares whole list entries, so this relies on bare command verbs. A
            // session that only greets and quits does not count as written, which leaves room for
            // a connection made before the item is refused.
            const QStringList commands = server->commands();
            outcome.anythingWritten = commands.contains(u"MAIL"_s) ||
                                      commands.contains(u"RCPT"_s) || commands.contains(u"DATA"_s);
        }
        return outcome;
    }
};

// One job and, if it needs one, the address book that its recipient is looked up in. An empty book
// runs without any.
struct RefusedCase
{
    const char* name;
    QByteArray job;
    QByteArray book;
};
QUELVOR_ROW_PRINTER(RefusedCase)

class RefusedEverywhere : public HostileAddress, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedEverywhere, WithInvalidRecipientsAndNothingWritten)
{
    for (const Via via : AllTransports) {
        SCOPED_TRACE(nameOf(via));
        const Outcome o = run(via, GetParam().job, GetParam().book);
        EXPECT_EQ(o.result.exitCode, 1) << o.result.errors.toStdString();
        // The line end is part of the expected text, so nothing may follow the place name on that
        // line.
        EXPECT_TRUE(
            o.result.errors.contains(u"Sub MailSenden / Error: 32025, Zeile: MAPIMessages\n"_s))
            << o.result.errors.toStdString();
        // Together with the next check this pins the moment of refusal: the item was announced,
        // but the run never reached its closing status line.
        EXPECT_TRUE(o.result.lines.contains(u"Senden Eins"_s));
        EXPECT_FALSE(o.result.lines.contains(u"Fertig..."_s));
        EXPECT_TRUE(o.messages.isEmpty());
        // Stricter than the empty message list: a leftover in tmp/, a sendmail call without mail
        // or a lone MAIL command would pass that check but not this one.
        EXPECT_FALSE(o.anythingWritten);
    }
}

// Left open on purpose: each case appends its own EMAIL line and END:VCARD. The name matches the
// entry "#AN#Opfer", so the address comes from the book and not from the job.
const QByteArray Opfer = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Opfer\r\n";
// The rest of a job after its recipient lines. Its subject gives the "Senden Eins" line that the
// refusal test expects. Like Opfer it must stay above the case tables, since globals of one file
// are initialised in the order of their definition.
const QByteArray Item = "#BT#Eins\r\n#TX#Text\r\n#SE#\r\n";

const RefusedCase refusedCases[] = {
    {"FullWidthEntry",
     "#AN#x@example.org\xEF\xBC\x8Cvictim\xEF\xBC\xA0"
     "evil.example\r\n" +
         Item,
     {}},
    {"FullWidthEntryInCc",
     "#AN#a@example.org\r\n#CC#Name <x@example.org\xEF\xBC\x8Cvictim\xEF\xBC\xA0"
     "evil.example>\r\n" +
         Item,
     {}},
    {"FullWidthVCardEmail", "#AN#Opfer\r\n" + Item,
     Opfer + "EMAIL:x@example.org\xEF\xBC\x8Cvictim\xEF\xBC\xA0"
             "evil.example\r\nEND:VCARD\r\n"},
    {"LiteralWithAngle", "#AN#a@[b>]\r\n" + Item, {}},
    {"ALabelOfCapitals", "#AN#b@xn--exae.org\r\n" + Item, {}},
    {"VCardALabelOfBidiOverride", "#AN#Opfer\r\n" + Item,
     Opfer + "EMAIL:a@xn--ab-g4t.org\r\nEND:VCARD\r\n"},
    {"EncodedWordLocalPart", "#AN#=?utf-8?q?v=40evil.example=2C?=@example.org\r\n" + Item, {}},
};

INSTANTIATE_TEST_SUITE_P(Entries, RefusedEverywhere, testing::ValuesIn(refusedCases),
                         quelvor::test::RowName());

// An entry as the job file has it, with the two forms it must take on the way out.
struct PassingCase
{
    const char* name;
    QByteArray entry;
    // Starts with a blank, because unfoldedHeader() keeps the one behind the colon.
    QByteArray toHeader; // the unfolded value of To
    // The bare address, without the display name that entry and toHeader may carry.
    QString envelope;
};
QUELVOR_ROW_PRINTER(PassingCase)

class PassesEverywhere : public HostileAddress, public ::testing::WithParamInterface<PassingCase>
{
};

// The header carries the address byte for byte as the envelope does.
TEST_P(PassesEverywhere, WithTheEnvelopeAddressInTheHeader)
{
    const PassingCase& c = GetParam();
    for (const Via via : AllTransports) {
        SCOPED_TRACE(nameOf(via));
        const Outcome o = run(via, "#AN#" + c.entry + "\r\n" + Item);
        EXPECT_EQ(o.result.exitCode, 0) << o.result.errors.toStdString();
        // Must stop here, as the checks below index the first message. It leaves the whole test,
        // so the transports after the failing one are not tried.
        ASSERT_EQ(o.messages.size(), 1);
        EXPECT_EQ(unfoldedHeader(o.messages[0].data, "To"), c.toHeader);
        if (via != Via::Outbox) {
            EXPECT_EQ(o.messages[0].recipients, QStringList{c.envelope});
        }
        // A second reading by a mail parser: what it takes for the recipient must be the envelope
        // address, not merely the same bytes in the raw header.
        EXPECT_EQ(parseMails({o.messages[0].data})[0].to, QStringList{c.envelope});
    }
}

// The last two rows are counterparts of refused ones: an A-label and an address literal that are
// valid must still get through.
const PassingCase passingCases[] = {
    {"NamedAddress", "Name <a@example.org>", " Name <a@example.org>", u"a@example.org"_s},
    {"ValidALabel", "b@xn--byae.org", " b@xn--byae.org", u"b@xn--byae.org"_s},
    {"Ipv4Literal", "a@[192.0.2.1]", " a@[192.0.2.1]", u"a@[192.0.2.1]"_s},
};

INSTANTIATE_TEST_SUITE_P(Entries, PassesEverywhere, testing::ValuesIn(passingCases),
                         quelvor::test::RowName());

TEST_F(HostileAddress, EncodedWordsReachTheReaderAsTheCharactersOfTheJobFile)
{
    const QString subject = u"=?utf-8?q?x=0D=0ABcc:_evil@evil.example?="_s;
    const QString name = u"=?utf-8?q?Evil=0D=0ABcc:_x@evil.example?="_s;
    const QByteArray job = "#AN#" + name.toUtf8() + " <a@example.org>\r\n#BT#" + subject.toUtf8() +
                           "\r\n#TX#Text\r\n#SE#\r\n";
    for (const Via via : AllTransports) {
        SCOPED_TRACE(nameOf(via));
        const Outcome o = run(via, job);
        EXPECT_EQ(o.result.exitCode, 0) << o.result.errors.toStdString();
        ASSERT_EQ(o.messages.size(), 1);
        if (via != Via::Outbox) {
            EXPECT_EQ(o.messages[0].recipients, QStringList{u"a@example.org"_s});
        }
        const QJsonObject mail = readByPython(o.messages[0].data);
        EXPECT_EQ(mail[u"subject"_s].toString(), subject);
        const QJsonArray to = mail[u"to"_s].toArray();
        // Each entry is a pair of display name and address, indexed below, so an empty list has to
        // stop the test first.
        ASSERT_EQ(to.size(), 1);
        EXPECT_EQ(to[0][0].toString(), name);
        EXPECT_EQ(to[0][1].toString(), u"a@example.org"_s);
        EXPECT_EQ(mail[u"cc"_s].toArray().size(), 0);
        QStringList headers;
        for (const QJsonValue h : mail[u"headers"_s].toArray())
            headers.append(h.toString());
        // Names and order are compared exactly. A Bcc that broke out of the subject or the name
        // would show up as an extra entry, and so does any header newly added to the program.
        EXPECT_EQ(headers, (QStringList{u"From"_s, u"To"_s, u"Subject"_s, u"Date"_s,
                                        u"Message-ID"_s, u"MIME-Version"_s, u"Content-Type"_s,
                                        u"Content-Transfer-Encoding"_s}));
        // Each pair holds a header's name and its value. Even without an extra header, a line
        // break left inside a value counts as a failure.
        for (const QJsonValue pair : mail[u"values"_s].toArray()) {
            const QString value = pair[1].toString();
            EXPECT_FALSE(value.contains(u'\r') || value.contains(u'\n')) << qPrintable(value);
        }
    }
}

TEST_F(HostileAddress, EightBitHeadersOnlyToAServerThatOffersSmtpUtf8)
{
    const QByteArray job = "#AN#J\xC3\xBCrgen <j\xC3\xBCrgen@m\xC3\xBCller.example>\r\n" + Item;
    // The local part has an umlaut and, unlike a domain, no ASCII form to fall back on. Without
    // SMTPUTF8 the item can only be refused, and with a code of its own rather than 32025.
    const Outcome refused = run(Via::Smtp, job, {}, false);
    EXPECT_EQ(refused.result.exitCode, 1);
    EXPECT_TRUE(refused.result.errors.contains(u"Error: 32026"_s))
        << refused.result.errors.toStdString();
    EXPECT_FALSE(refused.anythingWritten);

    const Outcome taken = run(Via::Smtp, job, {}, true);
    EXPECT_EQ(taken.result.exitCode, 0) << taken.result.errors.toStdString();
    ASSERT_EQ(taken.messages.size(), 1);
    // The domain goes out as its A-label, in the envelope and in the header alike.
    EXPECT_EQ(taken.messages[0].recipients, QStringList{u"jürgen@xn--mller-kva.example"_s});
    EXPECT_TRUE(taken.messages[0].mailOptions.contains(u"SMTPUTF8"_s));
    // Even with SMTPUTF8 the display name goes out as an encoded word; only the local part is left
    // in raw UTF-8.
    EXPECT_EQ(unfoldedHeader(taken.messages[0].data, "To"),
              " =?UTF-8?b?SsO8cmdlbg==?= <j\xC3\xBCrgen@xn--mller-kva.example>");

    // Only the domain international: its A-label is ASCII, so no SMTPUTF8 is needed.
    const Outcome domain = run(Via::Smtp, "#AN#b@m\xC3\xBCller.example\r\n" + Item, {}, false);
    EXPECT_EQ(domain.result.exitCode, 0) << domain.result.errors.toStdString();
    ASSERT_EQ(domain.messages.size(), 1);
    EXPECT_EQ(domain.messages[0].recipients, QStringList{u"b@xn--mller-kva.example"_s});
    EXPECT_FALSE(domain.messages[0].mailOptions.contains(u"SMTPUTF8"_s));
    EXPECT_EQ(unfoldedHeader(domain.messages[0].data, "To"), " b@xn--mller-kva.example");

    // Names and subject in UTF-8 but every address in ASCII: 7-bit headers, sent anyway.
    const Outcome ascii = run(Via::Smtp,
                              "#AN#J\xC3\xBCrgen <a@example.org>\r\n#BT#Gr\xC3\xBC\xC3\x9F"
                              "e\r\n#SE#\r\n",
                              {}, false);
    EXPECT_EQ(ascii.result.exitCode, 0) << ascii.result.errors.toStdString();
    ASSERT_EQ(ascii.messages.size(), 1);
    const QByteArray& data = ascii.messages[0].data;
    // Checks the part before the first empty line, since the body may well be 8-bit. The cast
    // matters where char is signed: the byte 0xC3 would be -61 there and pass as less than 0x80.
    for (const char c : data.left(data.indexOf("\r\n\r\n")))
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

} // namespace
