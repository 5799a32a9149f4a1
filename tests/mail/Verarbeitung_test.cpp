// The run over a job file in-process, with the real controls and outbox: the order of
// status lines, sign-on, submissions and sign-off, as one log.
#include "core/Error.h"
#include "platform/mailsystem/transports/OutboxTransport.h"
#include "support/RunRig.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// The real outbox, with each call written into the log the status lines go to.
class LoggedOutbox : public mapi::Transport
{
public:
    LoggedOutbox(const QString& folder, const Clock& clock, QStringList& log)
        : m_outbox(folder, clock), m_log(log)
    {
    }
    void open() override
    {
        m_log.append(u"open"_s);
        m_outbox.open();
    }
    QString submit(const mapi::Envelope& envelope, const QByteArray& message) override
    {
        m_log.append(u"submit "_s + envelope.recipients.join(u','));
        return m_outbox.submit(envelope, message);
    }
    void close() override
    {
        m_log.append(u"close"_s);
        m_outbox.close();
    }

private:
    mapi::OutboxTransport m_outbox;
    QStringList& m_log;
};

class VerarbeitungTest : public ::testing::Test
{
protected:
    QStringList lauf(const QByteArray& job)
    {
        dir.write(u"job.txt"_s, job);
        rig.verarbeitung();
        return rig.log;
    }

    test::TempDir dir;
    test::RunRig rig{dir.path(), [this](const mapi::MailSystemSettings& s, mapi::Login) {
                         return std::make_unique<LoggedOutbox>(s.outbox, rig.clock, rig.log);
                     }};
    QStringList& log = rig.log;
    Einstellungen& e = rig.einstellungen;
    test::CountingSleeper& sleeper = rig.sleeper;
    test::RecordingBox& box = rig.box;
    test::RecordingEnd& end = rig.end;
};

TEST_F(VerarbeitungTest, SignsOnAfterTheFirstLineAndOffAfterTheLast)
{
    const QStringList l =
        lauf("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#BT#Zwei\r\n#SE#\r\n"
             "#AN#c@x.org\r\n#CC#d@x.org\r\n#BT#Drei\r\n#SE#\r\nRest\r\n");
    EXPECT_EQ(l, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s,
                              u"submit a@x.org"_s, u"Senden Zwei"_s, u"submit b@x.org"_s,
                              u"Senden Drei"_s, u"submit c@x.org,d@x.org"_s, u"close"_s}));
    EXPECT_EQ(sleeper.pauses, (QList<qint32>{1000, 1000, 1000}));
    EXPECT_TRUE(box.boxes.isEmpty());
}

TEST_F(VerarbeitungTest, NoItemNoSession)
{
    EXPECT_EQ(lauf(""), QStringList{u"Verarbeitung gestartet..."_s});
    log.clear();
    EXPECT_EQ(lauf("#AN#a@x.org\r\n#BT#offen\r\n"), QStringList{u"Verarbeitung gestartet..."_s});
}

TEST_F(VerarbeitungTest, EveryRunSignsOnAnew)
{
    const QByteArray job = "#AN#a@x.org\r\n#SE#\r\n";
    lauf(job);
    const QStringList zweimal = lauf(job);
    EXPECT_EQ(zweimal.count(u"open"_s), 2);
    EXPECT_EQ(zweimal.count(u"close"_s), 2);
    EXPECT_EQ(QDir(dir.file(u"Postausgang/new"_s)).entryList(QDir::Files).size(), 2);
}

TEST_F(VerarbeitungTest, FailingSignOnIsReportedBeforeAnySubmission)
{
    // A file where the outbox folder should be: the outbox cannot be opened.
    dir.write(u"Postausgang"_s, "kein Ordner");
    lauf("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#SE#\r\n");
    EXPECT_TRUE(rig.ended);
    EXPECT_EQ(log, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s}));
    ASSERT_EQ(box.boxes.size(), 1);
    EXPECT_TRUE(
        box.boxes[0].text.startsWith(u"Sub Verarbeitung / Error: 32002, Zeile: MAPISession\r\n"_s))
        << box.boxes[0].text.toStdString();
    EXPECT_EQ(end.statuses, QList<int>{1});
}

TEST_F(VerarbeitungTest, CancelledItemLetsTheRunGoOn)
{
    class CancelFirst : public mapi::MailUi
    {
    public:
        void editAndSend(mapi::Draft& d, const std::function<void(mapi::Draft&)>& submit) override
        {
            if (++shown == 1)
                throw quelvor::mailError(quelvor::err::MapiUserAbort);
            submit(d);
        }
        std::optional<qsizetype> chooseRecipient(const QString&,
                                                 const QList<mapi::Mailbox>&) override
        {
            return std::nullopt;
        }
        int shown = 0;
    } screen;
    rig.system.setUi(&screen);
    e.bMailDialog = -1;
    const QStringList l =
        lauf("#AN#a@x.org\r\n#BT#Eins\r\n#SE#\r\n#AN#b@x.org\r\n#BT#Zwei\r\n#SE#\r\n");
    EXPECT_EQ(l, (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"open"_s,
                              u"Senden Zwei"_s, u"submit b@x.org"_s, u"close"_s}));
    EXPECT_EQ(sleeper.pauses, QList<qint32>{1000});
    EXPECT_TRUE(box.boxes.isEmpty());
}

} // namespace
