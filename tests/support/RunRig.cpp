#include "support/RunRig.h"

#include "mail/Fehlerbericht.h"
#include "mail/MailSenden.h"
#include "mail/Verarbeitung.h"
#include "platform/mailsystem/TransportFactory.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace quelvor::test {

namespace {

// The report ends the program; a test's end returns, and ProgrammBeendet stops the rest.
template <typename Body> void untilTheEnd(bool& ended, Body body)
{
    try {
        body();
    } catch (const ProgrammBeendet&) {
        ended = true;
    }
}

} // namespace

RunRig::RunRig(const QString& programFolder, Factory factory)
    : system(factory ? std::move(factory) : Factory(mailsystem::makeTransport), clock),
      lauf{status, einstellungen, sess, mess, sleeper, box, end, programFolder}
{
    einstellungen.sInputDat = u"job.txt"_s;
    einstellungen.sMailUser = u"?"_s;
    einstellungen.bMailDialog = false;
    mailsystem.outbox = QDir(programFolder).filePath(u"Postausgang"_s);
    mailsystem.sender = u"quelvor@example.org"_s;
}

void RunRig::anmelden()
{
    system.configure(mailsystem);
    sess.SignOn();
}

void RunRig::verarbeitung()
{
    system.configure(mailsystem);
    untilTheEnd(ended, [&] { Verarbeitung(lauf); });
}

void RunRig::mailSenden(const QString& an, const QString& cc, const QString& betreff,
                        const QString& text)
{
    untilTheEnd(ended, [&] { MailSenden(lauf, an, cc, betreff, text); });
}

QString RunRig::report() const
{
    return box.boxes.isEmpty() ? QString() : box.boxes.first().text;
}

} // namespace quelvor::test
