// The queue's size limit against what the rest of the program lets through: the largest item
// the job file reader passes, composed, must be a file the queue takes and reads back.
#include "platform/mailsystem/message/MessageComposer.h"
#include "platform/mailsystem/store/MailQueue.h"
#include "platform/mailsystem/store/Maildir.h"
#include "platform/system/TextFile.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::composeMessage;
using quelvor::mailsystem::message::Mailbox;
using quelvor::mailsystem::message::OutgoingMessage;
using quelvor::mailsystem::store::MailQueue;

namespace {

OutgoingMessage item(const QString& subject, const QString& body)
{
    OutgoingMessage m;
    m.from = Mailbox{QString(), u"quelvor@example.org"_s};
    m.to = {Mailbox{QString(), u"anna@example.org"_s}};
    m.subject = subject;
    m.body = body;
    m.date = QDateTime(QDate(2026, 12, 21), QTime(9, 0));
    return m;
}

TEST(QueueLimit, HoldsTheLargestItemTheJobFileReaderPasses)
{
    // Characters of three UTF-8 bytes each, the densest a field can be: quoted-printable in
    // the body, encoded words in the subject; the body in three lines.
    constexpr qsizetype Sample = 300000;
    const QString line(Sample / 3, QChar(0x6F22));
    const QString lines = line + u"\r\n"_s + line + u"\r\n"_s + line;
    const qsizetype empty = composeMessage(item(u"x"_s, u"x"_s)).size();
    double perCharacter = 0;
    for (const OutgoingMessage& m : {item(u"x"_s, lines), item(lines, u"x"_s)}) {
        const QByteArray wire = composeMessage(m);
        perCharacter = std::max(perCharacter, double(wire.size() - empty) / double(lines.size()));
    }
    EXPECT_GT(perCharacter, 11.0); // =E6=BC=A2 for each, five to an encoded word
    // The four fields of an item hold at most as many characters as a line holds bytes; the
    // queue checks the wire form (CR LF) with the envelope of the most recipients.
    constexpr qint64 Envelope = 200 * 300;
    const double largest = perCharacter * double(quelvor::system::TextFile::MaxLineBytes) +
                           double(empty) + double(Envelope);
    EXPECT_LT(largest, double(MailQueue::MaxFileBytes))
        << "largest item " << qint64(largest) << " bytes, queue " << MailQueue::MaxFileBytes;
}

} // namespace
