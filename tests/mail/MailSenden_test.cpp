/*
 * Sends single mails from recipient lists, a subject and a text, and checks both what reaches the
 * outbox and how failures are reported. The shared fixture puts a complete run in a temporary
 * folder; a test signs on, sends, and then reads the draft, the outbox files, the counted pauses
 * and the recorded boxes. Settings such as the address book and the dialog are put in place before
 * signing on. Two derived fixtures run tables of recipient lists and of errors, and a last test
 * covers the pause by itself.
 */
#include "core/Error.h"
#include "mail/MailSenden.h"
#include "support/Cases.h"
#include "support/ProgramRun.h"
#include "support/RunRig.h"
#include "support/ScriptedMailUi.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// Meier occurs once and resolves, while Schulz fits two cards and is ambiguous. "eva schulz" finds
// its card in spite of the small letters.
const QByteArray Adressbuch = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans Meier\r\nN:Meier;Hans;;;\r\n"
                              "EMAIL:hans.meier@example.org\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva Schulz\r\nN:Schulz;Eva;;;\r\n"
                              "EMAIL:eva@example.org\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Otto Schulz\r\nN:Schulz;Otto;;;\r\n"
                              "EMAIL:otto@example.org\r\nEND:VCARD\r\n";

class MailSendenTest : public ::testing::Test
{
protected:
    // Names the address book but does not sign on, so a test can still change settings first or
    // leave the sign-on out.
    void SetUp() override { rig.mailsystem.addressBook = dir.write(u"buch.vcf"_s, Adressbuch); }
    void anmelden() { rig.anmelden(); }
    void senden(const QString& an, const QString& cc, const QString& subjectText = u"B"_s,
                const QString& text = u"T"_s)
    {
        rig.mailSenden(an, cc, subjectText, text);
    }
    QStringList outbox() const
    {
        // A missing folder also gives an empty list, so an empty result says that no message was
        // delivered, not that the outbox exists.
        return QDir(dir.file(u"Postausgang/new"_s)).entryList(QDir::Files);
    }
    QString report() const { return rig.report(); }

    // Has to precede rig, which is built from its path. The references below are bound to parts of
    // rig and so have to follow it.
    test::TempDir dir;
    test::RunRig rig{dir.path()};
    Settings& e = rig.settings;
    mailsystem::MailSystem& system = rig.system;
    mapi::MapiMessages& mess = rig.mess;
    test::CountingSleeper& sleeper = rig.sleeper;
    test::RecordingBox& box = rig.box;
    test::RecordingEnd& end = rig.end;
};

struct EmpfaengerFall
{
    const char* name;
    QString an;
    QString cc;
    QStringList erwartet; // "index type name"
};
QUELVOR_ROW_PRINTER(EmpfaengerFall)

QStringList empfaenger(const mailsystem::message::Draft& d)
{
    QStringList l;
    // Reads resolved without checking it, so this suits drafts whose names have been looked up,
    // not those handed to the dialog.
    for (qsizetype i = 0; i < d.recipients.size(); ++i)
        l.append(QString::number(i) + u' ' + QString::number(int(d.recipients[i].type)) + u' ' +
                 d.recipients[i].resolved->address);
    return l;
}

QString list(int from, int until)
{
    QStringList l;
    for (int i = from; i < until; ++i)
        l.append(u"r"_s + QString::number(i) + u"@example.org"_s);
    return l.join(u';');
}

QStringList nummeriert(int from, int until, int type, int ab)
{
    QStringList l;
    for (int i = from; i < until; ++i)
        l.append(QString::number(ab + i - from) + u' ' + QString::number(type) + u" r"_s +
                 QString::number(i) + u"@example.org"_s);
    return l;
}

class EmpfaengerTest : public MailSendenTest, public ::testing::WithParamInterface<EmpfaengerFall>
{
};

TEST_P(EmpfaengerTest, AddsTheEntriesInOrder)
{
    anmelden();
    senden(GetParam().an, GetParam().cc);
    EXPECT_EQ(report(), QString());
    EXPECT_EQ(empfaenger(mess.draft()), GetParam().erwartet);
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(sleeper.pauses, QList<qint32>{1000});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lists, EmpfaengerTest, ::testing::Values(
    EmpfaengerFall{"toThenCc", u"a@x.org;b@x.org"_s, u"c@x.org"_s,
                   {u"0 1 a@x.org"_s, u"1 1 b@x.org"_s, u"2 2 c@x.org"_s}},
    EmpfaengerFall{"ccOnly", QString(), u"c@x.org;d@x.org"_s, {u"0 2 c@x.org"_s, u"1 2 d@x.org"_s}},
    EmpfaengerFall{"blanksStripped", u"  a@x.org ; b@x.org "_s, QString(),
                   {u"0 1 a@x.org"_s, u"1 1 b@x.org"_s}},
    EmpfaengerFall{"emptyEntryEnds", u"a@x.org;;b@x.org"_s, QString(), {u"0 1 a@x.org"_s}},
    EmpfaengerFall{"blankEntryEnds", u"a@x.org; ;b@x.org"_s, QString(), {u"0 1 a@x.org"_s}},
    EmpfaengerFall{"leadingDelimiter", u";a@x.org"_s, u"c@x.org"_s, {u"0 2 c@x.org"_s}},
    EmpfaengerFall{"trailingDelimiter", u"a@x.org;b@x.org;"_s, QString(),
                   {u"0 1 a@x.org"_s, u"1 1 b@x.org"_s}},
    EmpfaengerFall{"names", u"Meier"_s, u"eva schulz"_s,
                   {u"0 1 hans.meier@example.org"_s, u"1 2 eva@example.org"_s}},
    EmpfaengerFall{"first100Of150", list(0, 150), QString(), nummeriert(0, 100, 1, 0)},
    EmpfaengerFall{"hundredAndHundred", list(0, 100), list(100, 200),
                   nummeriert(0, 100, 1, 0) + nummeriert(100, 200, 2, 100)}),
    quelvor::test::RowName());
// clang-format on

TEST_F(MailSendenTest, EntriesBeyondTheLimitAreDroppedAndSaidPerList)
{
    anmelden();
    // 1,500 entries each, under the length a list may have: 100 of each go out.
    senden(list(0, 1500), list(1500, 3000));
    // Leaving entries out is not an error. The mail is sent and the status lines say what is
    // missing.
    EXPECT_EQ(report(), QString());
    // The limit counts per list, so 100 To and 100 Cc make 200 recipients, and the Cc entries
    // carry on at index 100.
    EXPECT_EQ(empfaenger(mess.draft()), nummeriert(0, 100, 1, 0) + nummeriert(1500, 1600, 2, 100));
    EXPECT_EQ(rig.status.texts,
              (QStringList{u"Nur die ersten 100 Empfänger aus #AN# übernommen, 1400 weitere "
                           u"ausgelassen"_s,
                           u"Nur die ersten 100 Empfänger aus #CC# übernommen, 1400 weitere "
                           u"ausgelassen"_s}));
    // Exactly 100, or what an empty entry ends, is not cut by the limit.
    rig.status.texts.clear();
    // The second list ends at its empty entry after three addresses. The 197 behind it are not
    // counted as left out, so no line appears.
    senden(list(0, 100), list(0, 3) + u";;"_s + list(3, 200));
    EXPECT_EQ(rig.status.texts, QStringList());
}

TEST_F(MailSendenTest, AListTooLongForTheFieldsIsAnOverflowNamingIt)
{
    anmelden();
    // 10,000 entries make 178,889 characters, against 26,999 for the longer list in the test
    // above. Here the length of the text is refused, before any cut to 100 could apply.
    senden(u"a@x.org"_s, list(0, 10000));
    EXPECT_TRUE(rig.ended);
    EXPECT_TRUE(report().startsWith(u"Sub MailSenden / Error: 6, Zeile: "_s))
        << report().toStdString();
    // The #AN# list is fine, so the report has to name #CC# as the one that is too long.
    EXPECT_TRUE(report().contains(u"Überlauf: die Empfängerliste #CC# hat "_s))
        << report().toStdString();
    EXPECT_TRUE(outbox().isEmpty());
}

// The text always gets a line end, even when it is empty, while blanks around the subject are
// kept.
TEST_F(MailSendenTest, BodyGetsALineEndSubjectStaysAsIs)
{
    anmelden();
    senden(u"a@x.org"_s, QString(), u"  Betreff  "_s, u"x"_s);
    EXPECT_EQ(mess.draft().noteText, u"x\r\n"_s);
    EXPECT_EQ(mess.draft().subject, u"  Betreff  "_s);
    // Sends again in the same session. The draft then shows the second mail alone, and the outbox
    // holds both.
    senden(u"a@x.org"_s, QString(), QString(), QString());
    EXPECT_EQ(mess.draft().noteText, u"\r\n"_s);
    EXPECT_EQ(outbox().size(), 2);
}

struct FehlerFall
{
    const char* name;
    QString an;
    QString bericht; // start of the report
    // A piece that may stand anywhere in the report. For lineBreakInsideEntry it is a backslash
    // and a letter, twice, so the break is shown escaped and does not split the report.
    QString enthaelt;
};
QUELVOR_ROW_PRINTER(FehlerFall)

class MailSendenFehler : public MailSendenTest, public ::testing::WithParamInterface<FehlerFall>
{
};

// A failure must show one box, end the run with status 1 and leave neither a message nor a pause
// behind.
TEST_P(MailSendenFehler, ReportsAndEnds)
{
    anmelden();
    senden(GetParam().an, QString());
    EXPECT_TRUE(rig.ended);
    ASSERT_EQ(box.boxes.size(), 1);
    EXPECT_TRUE(report().startsWith(GetParam().bericht)) << report().toStdString();
    EXPECT_TRUE(report().contains(GetParam().enthaelt)) << report().toStdString();
    EXPECT_EQ(box.boxes[0].style, 16);
    EXPECT_EQ(box.boxes[0].title, QString());
    EXPECT_EQ(end.statuses, QList<int>{1});
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(sleeper.pauses.isEmpty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, MailSendenFehler, ::testing::Values(
    FehlerFall{"unknownName", u"Niemand"_s,
               u"Sub MailSenden / Error: 32014, Zeile: MAPIMessages\r\n"_s, u"Niemand"_s},
    FehlerFall{"ambiguousName", u"Schulz"_s,
               u"Sub MailSenden / Error: 32021, Zeile: MAPIMessages\r\n"_s, u"Schulz"_s},
    FehlerFall{"noRecipients", QString(),
               u"Sub MailSenden / Error: 32025, Zeile: MAPIMessages\r\n"_s, u"Empfänger"_s},
    FehlerFall{"lineBreakInsideEntry", u"a@x.org\r\nb@x.org"_s,
               u"Sub MailSenden / Error: 32025, Zeile: MAPIMessages\r\n"_s, u"\\r\\n"_s}),
    quelvor::test::RowName());
// clang-format on

TEST_F(MailSendenTest, RefusedWriteShowsTheReport)
{
    anmelden();
    // The outbox goes away after sign-on: a file now stands where new/ was.
    QDir(dir.file(u"Postausgang/new"_s)).removeRecursively();
    // A plain file under this name also keeps the folder from simply being created again.
    dir.write(u"Postausgang/new"_s, "kein Ordner");
    senden(u"a@x.org"_s, QString());
    EXPECT_TRUE(rig.ended);
    EXPECT_TRUE(report().startsWith(u"Sub MailSenden / Error: 32002, Zeile: MAPIMessages\r\n"_s))
        << report().toStdString();
    // A delivery that fails must not leave a half-finished file in tmp/.
    EXPECT_TRUE(QDir(dir.file(u"Postausgang/tmp"_s)).entryList(QDir::Files).isEmpty());
}

TEST_F(MailSendenTest, NotSignedOnIsAnInvalidSession)
{
    // Configures the mail system but skips the sign-on, so sending finds no session and reports
    // 32019.
    system.configure(rig.mailsystem);
    senden(u"a@x.org"_s, QString());
    EXPECT_TRUE(rig.ended);
    EXPECT_TRUE(report().startsWith(u"Sub MailSenden / Error: 32019, Zeile: MAPIMessages"_s))
        << report().toStdString();
}

TEST_F(MailSendenTest, DialogGetsUnresolvedNames)
{
    // The screen and the switch are both set before signing on. The scripted screen lets the mail
    // go out unless it is told to cancel.
    test::ScriptedMailUi screen;
    system.setUi(&screen);
    e.bMailDialog = true;
    anmelden();
    senden(u"Meier"_s, u"c@x.org"_s);
    ASSERT_EQ(screen.shown.size(), 1);
    ASSERT_EQ(screen.shown[0].recipients.size(), 2);
    // With the dialog on, a name is handed over as typed and not looked up first, so the user can
    // still correct it.
    EXPECT_FALSE(screen.shown[0].recipients[0].resolved.has_value());
    EXPECT_EQ(screen.shown[0].recipients[0].displayName, u"Meier"_s);
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(sleeper.pauses, QList<qint32>{1000});
}

// Cancelling in the dialog counts neither as a failure nor as a sent mail: no box, no end of the
// program, no pause and no file.
TEST_F(MailSendenTest, CancelPassesSilently)
{
    test::ScriptedMailUi screen(test::ScriptedMailUi::Cancel);
    system.setUi(&screen);
    e.bMailDialog = true;
    anmelden();
    senden(u"Meier"_s, QString());
    EXPECT_TRUE(box.boxes.isEmpty());
    EXPECT_TRUE(end.statuses.isEmpty());
    EXPECT_TRUE(sleeper.pauses.isEmpty());
    EXPECT_TRUE(outbox().isEmpty());
}

// No screen is set here, so asking for the dialog has to fail with 32026 and a text that mentions
// the display.
TEST_F(MailSendenTest, DialogWithoutADisplayIsAClearError)
{
    e.bMailDialog = true;
    anmelden();
    senden(u"a@x.org"_s, QString());
    EXPECT_TRUE(rig.ended);
    EXPECT_TRUE(report().startsWith(u"Sub MailSenden / Error: 32026, Zeile: MAPIMessages"_s))
        << report().toStdString();
    EXPECT_TRUE(report().contains(u"Anzeige"_s));
}

TEST_F(MailSendenTest, NameFromTheAddressBookAndAnOddBodyReachTheOutboxIntact)
{
    anmelden();
    // Longer than the 998 characters a mail line may have, so the message cannot carry it
    // unencoded.
    const QString langeZeile(2000, u'w');
    // Mixes LF and CRLF, a line with a single dot, the overlong line and a last line without an
    // end. All of it has to come back unchanged apart from the line ends.
    senden(u"Meier"_s, u"b@example.org"_s, u"Grüße aus Köln"_s,
           u"erste\nzweite\r\n.\r\n"_s + langeZeile + u"\r\nende"_s);
    ASSERT_EQ(report(), QString());
    const QStringList files = outbox();
    ASSERT_EQ(files.size(), 1);
    const QByteArray raw = test::readAll(dir.file(u"Postausgang/new/"_s + files[0]));
    for (const QByteArray& line : raw.split('\n'))
        EXPECT_LE(line.size(), 998); // the outbox keeps LF line ends
    // Reads the raw file with the parser, which shows that umlauts and the long line survive both
    // encoding and decoding.
    const QList<test::ParsedMail> mails = test::parseMails({raw});
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].subject, u"Grüße aus Köln"_s);
    EXPECT_EQ(mails[0].to, QStringList{u"hans.meier@example.org"_s});
    EXPECT_EQ(mails[0].cc, QStringList{u"b@example.org"_s});
    EXPECT_EQ(mails[0].body, u"erste\nzweite\n.\n"_s + langeZeile + u"\nende\n"_s);
}

// Seconds become milliseconds in a single pause each: 3 gives one pause of 3000, not three of
// 1000.
TEST(Warten, PausesWholeSeconds)
{
    test::CountingSleeper s;
    Warten(s, 1);
    Warten(s, 3);
    EXPECT_EQ(s.pauses, (QList<qint32>{1000, 3000}));
}

} // namespace
