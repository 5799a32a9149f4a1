// A whole run in process over any job file and address book, with a transport that only
// records: no exception escapes the run, at most one report, no more messages than end
// tags, and every message's header names exactly the recipients of its envelope, each
// address as it stands. An input is the job file; a line "#VCF#" starts the address book.

#include "FuzzSupport.h"
#include "platform/mailsystem/transports/Transport.h"
#include "support/RunRig.h"

#include <QFileInfo>
#include <memory>

using namespace quelvor;
using fuzz::require;

namespace {

struct Sent
{
    mailsystem::message::Envelope envelope;
    QByteArray message;
};

class Recording : public mailsystem::transports::Transport
{
public:
    explicit Recording(QList<Sent>& sent) : m_sent(sent) {}
    void open() override {}
    QString submit(const mailsystem::message::Envelope& envelope,
                   const QByteArray& message) override
    {
        m_sent.append({envelope, message});
        return QStringLiteral("aufgezeichnet");
    }
    void close() override {}

private:
    QList<Sent>& m_sent;
};

void checkSent(const Sent& s)
{
    fuzz::requireWireForm(s.message);
    const fuzz::ReadBack back = fuzz::readBack(s.message);
    require(back.parsed, "GMime parses what was sent");
    require(back.from.size() == 1 && back.from[0].address == fuzz::asGMimeReads(s.envelope.sender),
            "the sender of the envelope is the From", s.envelope.sender);
    QStringList headerRecipients;
    for (const mailsystem::message::Mailbox& b : back.to + back.cc)
        headerRecipients.append(b.address);
    QStringList envelopeRecipients;
    for (const QString& r : s.envelope.recipients)
        envelopeRecipients.append(fuzz::asGMimeReads(r));
    require(headerRecipients == envelopeRecipients, "header recipients are the envelope's",
            headerRecipients.join(u',') + QStringLiteral(" | ") + envelopeRecipients.join(u','));
    fuzz::requireAsItStands(s.message, {"To", "Cc"}, s.envelope.recipients,
                            "each envelope address as it stands in the header");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf("\n#VCF#\n");
    const QByteArrayView job = split < 0 ? input : input.first(split + 1);
    const QString jobPath = fuzz::scratchFile(QStringLiteral("job.txt"), job);
    const QString folder = QFileInfo(jobPath).absolutePath();

    QList<Sent> sent;
    test::RunRig rig(folder, [&](const mailsystem::MailSystemSettings&, mailsystem::message::Login,
                                 const Clock&) { return std::make_unique<Recording>(sent); });
    if (split >= 0)
        rig.mailsystem.addressBook =
            fuzz::scratchFile(QStringLiteral("buch.vcf"), input.sliced(split + 7));
    rig.verarbeitung();

    require(rig.box.boxes.size() <= 1, "at most one report");
    require(rig.ended == !rig.box.boxes.isEmpty(), "a report ends the run, and only a report");
    // Tags are taken in any case; this count is at least that of the end tags.
    const qsizetype endTags = QString::fromUtf8(job).toUpper().count(QStringLiteral("#SE#"));
    require(sent.size() <= endTags, "no more messages than end tags");
    for (const Sent& s : std::as_const(sent))
        checkSent(s);
    return 0;
}
