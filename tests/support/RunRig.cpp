/*
 * Puts a whole run together over fakes and drives its steps in process. The entry points share one
 * run and its settings; a ProgramEnded thrown on the way ends up in the ended flag instead of
 * reaching the test.
 */
#include "support/RunRig.h"

#include "mail/ErrorReport.h"
#include "mail/MailSenden.h"
#include "mail/Verarbeitung.h"
#include "platform/mailsystem/TransportFactory.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace quelvor::test {

namespace {

// The report ends the program; a test's end returns, and ProgramEnded stops the rest.
template <typename Body> void untilTheEnd(bool& ended, Body body)
{
    try {
        body();
    } catch (const ProgramEnded&) {
        // Nothing here sets it back, so it stays true for later calls on the same rig.
        ended = true;
    }
}

} // namespace

RunRig::RunRig(const QString& programFolder, Factory factory)
    : system(factory ? std::move(factory) : Factory(mailsystem::makeTransport), clock),
      run{status, settings, sess, mess, sleeper, box, end, programFolder}
{
    settings.sInputDat = u"job.txt"_s;
    settings.sMailUser = u"?"_s;
    settings.bMailDialog = false;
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
    untilTheEnd(ended, [&] { Verarbeitung(run); });
}

void RunRig::mailSenden(const QString& an, const QString& cc, const QString& subjectText,
                        const QString& text)
{
    // Does not apply mailsystem itself: changes made after anmelden() are not passed on here.
    untilTheEnd(ended, [&] { MailSenden(run, an, cc, subjectText, text); });
}

QString RunRig::report() const
{
    // Later boxes do not change the answer.
    return box.boxes.isEmpty() ? QString() : box.boxes.first().text;
}

} // namespace quelvor::test
