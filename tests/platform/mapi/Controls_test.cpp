// The two controls over the real mail system and outbox: what each member raises, with the
// number and the control's own name as the source, whichever module below raised it.
#include "platform/mailsystem/MailSystem.h"
#include "platform/mailsystem/TransportFactory.h"
#include "platform/mapi/MapiControls.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QSysInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// Both cards carry the surname Schulz, so "Schulz" fits two entries and "Niemand" none. The rows
// AmbiguousName and UnknownName rest on that.
const QByteArray Buch = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva Schulz\r\nEMAIL:eva@example.org\r\n"
                        "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Otto Schulz\r\n"
                        "EMAIL:otto@example.org\r\nEND:VCARD\r\n";

// The setting of each test here: one temporary folder for address book and outbox, and both
// controls over the same mail system. A test may change the settings until it calls anmelden.
class Steuerelemente
{
public:
    Steuerelemente()
    {
        settings.outbox = dir.file(u"Postausgang"_s);
        settings.sender = u"quelvor@example.org"_s;
        settings.addressBook = dir.write(u"buch.vcf"_s, Buch);
    }

    // "?" stands for no login: the NoLogin row below expects the same sender for it as for a user
    // name that is no address.
    void anmelden(const QString& user = u"?"_s)
    {
        // Configured here and not in the constructor, so that a test can first replace the sender,
        // the address book or the outbox.
        system.configure(settings);
        sess.setUserName(user);
        sess.setPassword(Secret());
        sess.SignOn();
        // The message control works in the session it is given, so this has to follow SignOn. When
        // SignOn raises an error, neither this line nor Compose runs, and the test sees the
        // session's error.
        mess.setSessionID(sess.SessionID());
        mess.Compose();
    }
    void empfaenger(const QString& name)
    {
        // The index one past the last recipient adds a recipient: 0 for an empty draft, 1 after
        // the first. Type and name go to the current recipient, so the index must be set before
        // them.
        mess.setRecipIndex(qint32(mess.draft().recipients.size()));
        mess.setRecipType(1);
        mess.setRecipDisplayName(name);
    }
    QList<QByteArray> outbox() const
    {
        QList<QByteArray> messages;
        const QDir folder(dir.file(u"Postausgang/new"_s));
        // A missing folder gives an empty list, so the outbox also counts as empty when sign-on
        // failed before creating it.
        for (const QString& name : folder.entryList(QDir::Files))
            messages.append(test::readAll(folder.filePath(name)));
        return messages;
    }

    // Members are destroyed in reverse order: the controls go before the system they refer to, the
    // system before its clock, and the folder last.
    test::TempDir dir;
    test::FixedClock clock;
    mailsystem::MailSystemSettings settings;
    mailsystem::MailSystem system{mailsystem::makeTransport, clock};
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};
};

struct FehlerFall
{
    const char* name;
    std::function<void(Steuerelemente&)> schritte;
    qint32 number;
    // Read up to its terminating zero by fromUtf16.
    const char16_t* quelle;
    // Only a part of the description. Rows that give QString() ask for no particular text and
    // check number and source alone.
    QString enthaelt;
};
QUELVOR_ROW_PRINTER(FehlerFall)

class ControlErrors : public ::testing::TestWithParam<FehlerFall>
{
};

TEST_P(ControlErrors, CarryTheNumberAndTheControlsName)
{
    Steuerelemente s;
    const Error e = test::errorOf([&] { GetParam().schritte(s); });
    EXPECT_EQ(e.number(), GetParam().number) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString::fromUtf16(GetParam().quelle));
    EXPECT_TRUE(e.description().contains(GetParam().enthaelt)) << e.description().toStdString();
    // Holds for every row, those that fail in Send included: an error must not leave a message
    // behind.
    EXPECT_TRUE(s.outbox().isEmpty());
}

// In each row only the last step may fail. An earlier error would end the row there and be
// compared in place of the one meant.
const FehlerFall fehlerFaelle[] = {
    {"MissingAddressBook",
     [](Steuerelemente& s) {
         s.settings.addressBook = s.dir.file(u"fehlt.vcf"_s);
         s.anmelden();
     },
     err::MapiFailure, src::Session, u"fehlt.vcf"_s},
    {"ProblemInTheSettings",
     [](Steuerelemente& s) {
         s.settings.problems = {u"Unbekannter Schlüssel \"Adresbuch\""_s};
         s.anmelden();
     },
     err::MapiFailure, src::Session, u"Adresbuch"_s},
    {"SenderThatIsNoAddress",
     [](Steuerelemente& s) {
         s.settings.sender = u"kein@"_s;
         s.anmelden();
     },
     err::MapiFailure, src::Session, u"Absender"_s},
    {"SmtpWithoutSender",
     [](Steuerelemente& s) {
         s.settings.transport = mailsystem::TransportKind::Smtp;
         s.settings.sender.clear();
         s.anmelden();
     },
     err::MapiFailure, src::Session, u"Kein Absender"_s},
    {"OutboxThatCannotBeMade",
     [](Steuerelemente& s) {
         // A plain file stands where the path needs a folder, so the outbox below it cannot be
         // created, whatever rights the user running the tests has.
         s.dir.write(u"datei"_s, "x");
         s.settings.outbox = s.dir.file(u"datei/Postausgang"_s);
         s.anmelden();
     },
     err::MapiFailure, src::Session, u"Postausgang"_s},
    {"SignOffWithoutSession", [](Steuerelemente& s) { s.sess.SignOff(); }, err::MapiInvalidSession,
     src::Session, QString()},
    {"ComposeWithoutSession", [](Steuerelemente& s) { s.mess.Compose(); }, err::MapiInvalidSession,
     src::Messages, QString()},
    {"RecipIndexPastTheNext",
     [](Steuerelemente& s) {
         s.anmelden();
         // Compose has left the draft without recipients, so 0 is the one index that would add
         // one; 1 would leave a gap.
         s.mess.setRecipIndex(1);
     },
     err::MapiInvalidRecips, src::Messages, u"Empfängerindex 1"_s},
    {"NegativeRecipIndex",
     [](Steuerelemente& s) {
         s.anmelden();
         s.mess.setRecipIndex(-1);
     },
     err::MapiInvalidRecips, src::Messages, u"Empfängerindex -1"_s},
    {"RecipTypeThree",
     [](Steuerelemente& s) {
         s.anmelden();
         // Adds the recipient first, so that the error comes from the type and not from a missing
         // recipient.
         s.mess.setRecipIndex(0);
         s.mess.setRecipType(3);
     },
     err::MapiInvalidRecips, src::Messages, u"Empfängertyp 3"_s},
    {"NameWithoutRecipient",
     [](Steuerelemente& s) {
         s.anmelden();
         s.mess.setRecipDisplayName(u"a@example.org"_s);
     },
     err::MapiInvalidRecips, src::Messages, u"Kein Empfänger"_s},
    {"UnknownName",
     [](Steuerelemente& s) {
         s.anmelden();
         s.empfaenger(u"Niemand"_s);
         s.mess.ResolveName();
     },
     err::MapiUnknownRecipient, src::Messages, u"Niemand"_s},
    {"AmbiguousName",
     [](Steuerelemente& s) {
         s.anmelden();
         s.empfaenger(u"Schulz"_s);
         s.mess.ResolveName();
     },
     err::MapiAmbiguousRecipient, src::Messages, u"Schulz"_s},
    {"SendWithoutRecipients",
     [](Steuerelemente& s) {
         s.anmelden();
         s.mess.Send(false);
     },
     err::MapiInvalidRecips, src::Messages, u"keinen Empfänger"_s},
    {"SendDialogWithoutAScreen",
     [](Steuerelemente& s) {
         s.anmelden();
         // With a recipient in the draft, the dialog is the only thing left to refuse.
         s.empfaenger(u"a@example.org"_s);
         s.mess.Send(true);
     },
     err::MapiNotSupported, src::Messages, u"Anzeige"_s},
    {"OutboxGoneAfterSignOn",
     [](Steuerelemente& s) {
         s.anmelden();
         // The folder was there at sign-on and disappears afterwards. The file written in its
         // place keeps it from simply being created again when the message is sent.
         QDir(s.dir.file(u"Postausgang/new"_s)).removeRecursively();
         s.dir.write(u"Postausgang/new"_s, "kein Ordner");
         s.empfaenger(u"a@example.org"_s);
         s.mess.Send(false);
     },
     err::MapiFailure, src::Messages, u"Postausgang"_s},
    {"SendAfterSignOff",
     [](Steuerelemente& s) {
         s.anmelden();
         s.empfaenger(u"a@example.org"_s);
         // The message control still holds the number of the ended session and a complete draft;
         // Send must refuse all the same.
         s.sess.SignOff();
         s.mess.Send(false);
     },
     err::MapiInvalidSession, src::Messages, QString()},
};

INSTANTIATE_TEST_SUITE_P(Members, ControlErrors, testing::ValuesIn(fehlerFaelle),
                         quelvor::test::RowName());

// The sender of a session: the setting, else a login user that is an address, else
// quelvor@ and the host name for the local transports (smtp has no such default: above).
struct AbsenderFall
{
    const char* name;
    QString absender;
    QString user;
    // The bare address: the row SettingWins gives a display name as well, and only the part
    // between the angle brackets is expected.
    QString erwartet;
};
QUELVOR_ROW_PRINTER(AbsenderFall)

class SenderRule : public ::testing::TestWithParam<AbsenderFall>
{
};

TEST_P(SenderRule, GivesTheFromAddress)
{
    Steuerelemente s;
    s.settings.sender = GetParam().absender;
    s.anmelden(GetParam().user);
    s.empfaenger(u"a@example.org"_s);
    s.mess.Send(false);
    const QList<QByteArray> messages = s.outbox();
    // An ASSERT, because messages[0] below needs an element.
    ASSERT_EQ(messages.size(), 1);
    // The line feed put in front lets the header match on the first line too. The one behind makes
    // the address end the line, so a longer address does not pass.
    EXPECT_TRUE(("\n" + messages[0]).contains("\nFrom: " + GetParam().erwartet.toUtf8() + "\n"))
        << messages[0].left(300).toStdString();
}

// The host name is asked for at run time, so the rows hold on whichever machine runs them.
const AbsenderFall absenderFaelle[] = {
    {"SettingWins", u"Büro <buero@example.org>"_s, u"hans@example.org"_s, u"buero@example.org"_s},
    {"LoginUserThatIsAnAddress", QString(), u"hans@example.org"_s, u"hans@example.org"_s},
    {"LoginUserThatIsNoAddress", QString(), u"hans"_s, u"quelvor@"_s + QSysInfo::machineHostName()},
    {"NoLogin", QString(), u"?"_s, u"quelvor@"_s + QSysInfo::machineHostName()},
};

INSTANTIATE_TEST_SUITE_P(Sessions, SenderRule, testing::ValuesIn(absenderFaelle),
                         quelvor::test::RowName());

} // namespace
