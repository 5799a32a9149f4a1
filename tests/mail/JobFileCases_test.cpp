// The job file's grammar, case by case, in process: the real controls into the real outbox,
// the pause counted, each message read back by an independent parser.
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "support/Cases.h"
#include "support/ProgramRun.h"
#include "support/RecordingTransport.h"
#include "support/RunRig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// One job file and what has to come out of it. The four lists run in parallel by message, so a
// file without a finished item has them all empty, as in lfFileWithOneCrIsOneLine.
struct JobFall
{
    const char* name;
    QByteArray job;
    QStringList zeilen; // lines between "Verarbeitung gestartet..." and the end of the run
    QStringList subjectText;
    QStringList an; // per message, the To addresses joined by ","
    // Written with LF line ends. An item without any #TX# still has the body "\n", because sending
    // adds a line end.
    QStringList text;
};
QUELVOR_ROW_PRINTER(JobFall)

class JobDateiFaelle : public ::testing::TestWithParam<JobFall>
{
protected:
    // Brings a parsed body to LF, so the rows need not depend on which line ends the parser
    // returns.
    static QString lf(QString s) { return s.replace(u"\r\n"_s, u"\n"_s); }

    test::TempDir dir;
    // The real outbox; the receipts name its files in the order they were written.
    QList<test::SentMessage> sent;
    // Filled in when the rig asks for a transport, since the folder is known from the settings
    // handed over at that point.
    QString outbox;
    // The function writes to sent and outbox and reads rig.clock when it is called. Declaring rig
    // last means both members exist before it and are destroyed after it.
    test::RunRig rig{
        dir.path(),
        [this](const mailsystem::MailSystemSettings& s, mailsystem::message::Login, const Clock&) {
            outbox = s.outbox;
            // The recorder wraps the real outbox, so messages are really written as files while
            // their receipts are kept for the test.
            auto t = std::make_unique<test::RecordingTransport>(
                std::make_unique<mailsystem::transports::OutboxTransport>(s.outbox, rig.clock));
            t->keepSentIn(sent);
            return t;
        }};
};

// Runs the whole job in process, then checks it from two sides: the status lines shown on the way,
// and the files in the outbox read back by the parser.
TEST_P(JobDateiFaelle, ReadsAndSubmits)
{
    const JobFall& f = GetParam();
    dir.write(u"job.txt"_s, f.job);
    rig.verarbeitung();
    // Checked first, because an error report explains the differences in the lists further down.
    EXPECT_EQ(rig.report(), QString());
    EXPECT_FALSE(rig.ended);
    // Compares the complete list, so an extra or missing line fails too. The start line appears
    // even when no message follows.
    EXPECT_EQ(rig.status.texts, QStringList{u"Verarbeitung gestartet..."_s} + f.zeilen);

    // Files are fetched by receipt in the order sent, not by listing the folder, whose order need
    // not match. Only then can message n be compared with entry n of each expected list.
    QList<QByteArray> raw;
    for (const test::SentMessage& m : std::as_const(sent))
        raw.append(test::readAll(outbox + u"/new/"_s + m.receipt));
    const QList<test::ParsedMail> mails = test::parseMails(raw);
    QStringList subjectText, an, text;
    for (const test::ParsedMail& m : mails) {
        subjectText.append(m.subject);
        an.append(m.to.join(u','));
        text.append(lf(m.body));
    }
    EXPECT_EQ(subjectText, f.subjectText);
    EXPECT_EQ(an, f.an);
    EXPECT_EQ(text, f.text);
    // One pause of 1000 ms belongs to each message: three items expect {1000, 1000, 1000}, and a
    // file without a finished item expects an empty list.
    EXPECT_EQ(rig.sleeper.pauses, QList<qint32>(f.subjectText.size(), 1000));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, JobDateiFaelle, ::testing::Values(
    JobFall{"linesBeforeTheFirstTag",
            "Kopfzeile\r\nnoch eine\r\n#AN#a@example.org\r\n#BT#B\r\n#SE#\r\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"\n"_s}},
    JobFall{"lowerAndMixedCaseTags",
            "#an#a@example.org\r\n#Bt#B\r\n#tx#T\r\n#sE#\r\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"T\n"_s}},
    JobFall{"tagAfterABlankIsText",
            "#AN#a@example.org\r\n#TX#eins\r\n #BT#kein Betreff\r\n#SE#\r\n",
            {u"Senden "_s}, {QString()}, {u"a@example.org"_s}, {u"eins\n#BT#kein Betreff\n"_s}},
    JobFall{"repeatedTagContinuesItsSlot",
            "#AN#a@example.org\r\n#TX#eins\r\n#BT#B\r\n#TX#zwei\r\n#SE#\r\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"eins\nzwei\n"_s}},
    JobFall{"blanksStrippedTabsKept",
            "#AN#a@example.org\r\n#TX#\r\n\r\n  wort  \r\n\tEinzug\r\n\r\nende\r\n\r\n#SE#\r\n",
            {u"Senden "_s}, {QString()}, {u"a@example.org"_s}, {u"wort\n\tEinzug\n\nende\n\n"_s}},
    JobFall{"lastItemWithoutEndIsDropped",
            "#AN#a@example.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@example.org\r\n#BT#Zwei\r\n",
            {u"Senden Eins"_s}, {u"Eins"_s}, {u"a@example.org"_s}, {u"\n"_s}},
    JobFall{"textAfterEndTagIgnored",
            "#AN#a@example.org\r\n#BT#Eins\r\n#SE#Rest\r\nlose Zeile\r\n",
            {u"Senden Eins"_s}, {u"Eins"_s}, {u"a@example.org"_s}, {u"\n"_s}},
    JobFall{"lfOnlyFile",
            "#AN#a@example.org\n#BT#B\n#TX#T\n\nzwei\n#SE#\n",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"T\n\nzwei\n"_s}},
    JobFall{"lfFileWithOneCrIsOneLine",
            "#AN#a@example.org\n#BT#B\n#SE#\n\r",
            {}, {}, {}, {}},
    JobFall{"loneCrLineEnds",
            "#AN#a@example.org\r#BT#B\r#TX#T\r#SE#\r",
            {u"Senden B"_s}, {u"B"_s}, {u"a@example.org"_s}, {u"T\n"_s}},
    JobFall{"windows1252File",
            "#AN#a@example.org\r\n#BT#Gr\xfc\xdf" "e aus K\xf6ln\r\n#TX#\xc4rger\r\n#SE#\r\n",
            {u"Senden Grüße aus Köln"_s}, {u"Grüße aus Köln"_s}, {u"a@example.org"_s},
            {u"Ärger\n"_s}},
    JobFall{"threeItemsEachWithItsOwnFields",
            "#AN#a@example.org;b@example.org\r\n#BT#Eins\r\n#TX#erster\r\n#SE#\r\n"
            "#AN#c@example.org\r\n#BT#Zwei\r\n#SE#\r\n"
            "#BT#Drei\r\n#AN#d@example.org\r\n#TX#dritter\r\n#SE#\r\n",
            {u"Senden Eins"_s, u"Senden Zwei"_s, u"Senden Drei"_s},
            {u"Eins"_s, u"Zwei"_s, u"Drei"_s},
            {u"a@example.org,b@example.org"_s, u"c@example.org"_s, u"d@example.org"_s},
            {u"erster\n"_s, u"\n"_s, u"dritter\n"_s}}),
    quelvor::test::RowName());
// clang-format on

} // namespace
